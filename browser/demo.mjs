// The program's main job, shown: the demo page in headless Chromium against
// reelkeep-headless.exe under Wine, in a demo studio installation laid out in BUILD/demo. The
// page shows its library; the user saves notes, runs ffprobe (a stub here) and adds two match
// files, picked in the file chooser, while the progress bar fills. A screenshot is saved at
// each step; their paths are printed, then every line that passed between page and program:
// "page >" what the page sent, "host <" what the program answered.
//
//     node browser/demo.mjs BUILD_DIR
import { randomBytes } from 'node:crypto';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';

import { pageFrom, profile, repo, studioLayout, win } from './layout.mjs';
import { PageRunner, stopWine } from './page-runner.mjs';

const build = resolve(process.argv[2] ?? join(repo, 'build'));
const work = join(build, 'demo');
const shown = 150; // characters of a transcript line shown; the shim script and long lines are cut

// A match video big enough for the progress to show, and its XML timeline.
function makeClips(folder) {
    mkdirSync(folder, { recursive: true });
    const video = join(folder, 'Final 2024.mp4');
    const xml = join(folder, 'Final 2024.xml');
    writeFileSync(video, randomBytes(96 << 20));
    writeFileSync(xml, '<?xml version="1.0"?>\n<timeline match="Final 2024"/>\n');
    return [video, xml];
}

// The user's side of the session: what they click and type, and the screenshot after it.
async function play(page, shoot) {
    await page.locator('#entries li').first().waitFor();
    await shoot('library', 'The page shows its library and lists its folder');

    await page.fill('#notes', 'Half-time: switch to a back four.\n');
    await page.click('#save');
    await page.locator('#log', { hasText: 'notes saved' }).waitFor();
    await shoot('notes', 'The user writes notes and saves them to notes.txt');

    await page.click('#tool');
    await page.locator('#log', { hasText: 'ffprobe exited' }).waitFor();
    await shoot('ffprobe', 'ffprobe (a stub here) runs as a background job; its output is logged');

    await page.click('#add');
    const added = page.locator('#log', { hasText: 'added Final 2024.mp4' });
    // The bar is caught part-way when the copy takes longer than a frame or two.
    await Promise.race([
        page.waitForFunction(() => {
            const bar = document.getElementById('progress');
            return !bar.hidden && bar.value > 0 && bar.value < bar.max;
        }),
        added.waitFor(),
    ]);
    await shoot('adding', 'The user picks two match files; the progress bar fills');

    await added.waitFor();
    await page.locator('#entries li', { hasText: 'video/' }).click();
    await page.locator('#entries li', { hasText: 'Final 2024.mp4' }).waitFor();
    await shoot('added', 'The match video is in the library; the user opens its folder');
}

async function main() {
    rmSync(work, { recursive: true, force: true });
    mkdirSync(work, { recursive: true });
    const exe = studioLayout(build, work, pageFrom(join(repo, 'demo', 'app')), [
        'ffmpeg',
        'ffprobe',
    ]);
    const clips = makeClips(join(work, 'clips'));
    const user = profile(join(work, 'user'));
    console.log(`Starting ${exe} (a studio installation) with its page in Chromium`);
    const runner = await PageRunner.start({
        build,
        exe,
        env: user.environment(),
        answer: (ev) => {
            if (ev.kind !== 'pickFiles') {
                throw new Error(`the demo has no answer to ${JSON.stringify(ev)}`);
            }
            return clips.map(win);
        },
    });
    const shots = [];
    const shoot = async (name, caption) => {
        const path = join(work, `${shots.length + 1}-${name}.png`);
        await runner.page.screenshot({ path, fullPage: true });
        shots.push([path, caption]);
    };
    try {
        await play(runner.page, shoot);
    } finally {
        await runner.close();
    }
    console.log('\nScreenshots:');
    for (const [path, caption] of shots) {
        console.log(`  ${path}\n      ${caption}`);
    }
    console.log('\nBetween page and program:');
    for (const [direction, line] of runner.transcript) {
        const cut = line.length <= shown ? line : `${line.slice(0, shown)} …`;
        console.log(`  ${direction} ${cut}`);
    }
    if (runner.problems.length) {
        console.log('\nProblems:', runner.problems);
        return 1;
    }
    console.log('\nThe program ended normally.');
    return 0;
}

try {
    process.exitCode = await main();
} finally {
    stopWine(build);
}
