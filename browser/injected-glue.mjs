// The page glue exactly as Reelkeep.exe injects it: the built program runs once with the
// stand-in WebView2 runtime, which hands back every start-up script the host adds, the glue's
// in its bind event. Tests run these bytes rather than a wrapper rebuilt from the source file.
import { spawn } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

import { profile, programs, repo, win } from './layout.mjs';

const wineRun = join(repo, 'scripts', 'wine-run');

// How long the program may take to start and end under Wine.
const timeout = 120_000;

// A pocket library holding Reelkeep.exe and a page under root; the program's command line
// through the launcher, which registers the stand-in runtime while it runs.
function layOut(build, root) {
    const library = join(root, 'Reelkeep');
    mkdirSync(join(library, 'app'), { recursive: true });
    writeFileSync(join(library, 'app', 'index.html'), '<!doctype html><title>glue</title>\n');
    const exe = join(library, 'Reelkeep.exe');
    copyFileSync(join(build, 'Reelkeep.exe'), exe);
    const user = profile(join(root, 'user')).environment();
    return [
        programs(build).launcher,
        `--desktop=reelkeep-glue-${process.pid}`,
        `--stand-in-runtime=${win(join(build, 'tests', 'fake_webview2_browser.dll'))}`,
        '-REELKEEP_HOME',
        '-REELKEEP_TEST_PICK',
        '-REELKEEP_TEST_LIBRARY',
        '-WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS',
        ...Object.entries(user).map(([name, value]) => `${name}=${value}`),
        'FAKE_WEBVIEW2_PAGE=stdio',
        'FAKE_WEBVIEW2_DIALOGS=dismiss',
        '--',
        win(exe),
    ];
}

// Runs Reelkeep.exe until it has bound its page function, then closes its window; the bind
// event: the bound name and the glue script.
async function capture(build) {
    const root = mkdtempSync(join(tmpdir(), 'reelkeep-glue-'));
    try {
        const program = spawn(wineRun, [build, ...layOut(build, root)], {
            stdio: ['pipe', 'pipe', 'ignore'],
        });
        const ended = new Promise((resolve) => program.on('exit', resolve));
        let bind = null;
        const lines = [];
        createInterface({ input: program.stdout, crlfDelay: Infinity }).on('line', (line) => {
            lines.push(line);
            const ev = JSON.parse(line);
            if (ev.event === 'bind' && bind === null) {
                bind = ev;
                program.stdin.end(JSON.stringify({ close: true }) + '\n');
            }
        });
        let timer;
        const expiry = new Promise((resolve) => {
            timer = setTimeout(() => {
                program.kill();
                resolve('timeout');
            }, timeout);
        });
        const code = await Promise.race([ended, expiry]).finally(() => clearTimeout(timer));
        if (code !== 0 || bind === null || typeof bind.script !== 'string') {
            throw new Error(`Reelkeep.exe bound nothing (exit ${code}):\n${lines.join('\n')}`);
        }
        return { name: bind.name, script: bind.script };
    } finally {
        rmSync(root, { recursive: true, force: true });
    }
}

const captured = new Map(); // build -> promise of the bind event

// The glue Reelkeep.exe in build injects, and the name it binds; the program runs once.
export function injectedGlue(build) {
    if (!captured.has(build)) {
        captured.set(build, capture(build));
    }
    return captured.get(build);
}
