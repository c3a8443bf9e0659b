// Installations of the program laid out in folders of our own, and the Windows user they run
// as, for the page runner's tests and the demo. The same shapes as e2e/headless.py lays out.
import { copyFileSync, cpSync, mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..');

// The build tree's programs: the headless program, the launcher that gives it an
// environment of our choosing, and the stub that stands in for ffmpeg and ffprobe.
export function programs(build) {
    return {
        headless: join(build, 'reelkeep-headless.exe'),
        launcher: join(build, 'e2e', 'e2e_launcher.exe'),
        stubTool: join(build, 'e2e', 'e2e_stub_tool.exe'),
    };
}

// The Windows form of a Linux path under Wine (drive Z: is the Linux root).
export function win(path) {
    return 'Z:' + path.replaceAll('/', '\\');
}

// A Windows user's folders under root; environment() points the program at them.
export function profile(root) {
    const folders = {
        appdata: join(root, 'AppData', 'Roaming'),
        local: join(root, 'AppData', 'Local'),
        home: join(root, 'profile'),
    };
    for (const folder of Object.values(folders)) {
        mkdirSync(folder, { recursive: true });
    }
    return {
        ...folders,
        environment: () => ({
            AppData: win(folders.appdata),
            LOCALAPPDATA: win(folders.local),
            USERPROFILE: win(folders.home),
        }),
    };
}

// Copies the page folder from into folder.
export function pageFrom(from) {
    return (folder) => cpSync(from, folder, { recursive: true });
}

// Copies the stub tool into folder under each of the tool names given.
function stubTools(build, folder, tools) {
    mkdirSync(folder, { recursive: true });
    for (const name of tools) {
        copyFileSync(programs(build).stubTool, join(folder, `${name}.exe`));
    }
}

// A library folder holding the executable next to its own app folder, and the stub tool in
// its tools folder under each of the tool names given.
export function pocketLayout(build, root, page, tools = []) {
    const library = join(root, 'Reelkeep');
    page(join(library, 'app'));
    stubTools(build, join(library, 'tools', 'bin'), tools);
    const exe = join(library, 'Reelkeep.exe');
    copyFileSync(programs(build).headless, exe);
    return exe;
}

// An installed program: the executable next to resources/app and resources/bin, which holds
// the stub tool under each of the tool names given. Its library is made under the user's
// Videos folder.
export function studioLayout(build, root, page, tools = []) {
    const program = join(root, 'Program');
    page(join(program, 'resources', 'app'));
    stubTools(build, join(program, 'resources', 'bin'), tools);
    const exe = join(program, 'Reelkeep.exe');
    copyFileSync(programs(build).headless, exe);
    return exe;
}
