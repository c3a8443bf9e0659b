// The page glue in Chromium against reelkeep-headless.exe under Wine, through the page runner.
// Run with: REELKEEP_BUILD=build node --test browser/test/
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { pageFrom, pocketLayout, profile, repo, studioLayout, win } from '../layout.mjs';
import { PageRunner, stopWine } from '../page-runner.mjs';

const build = resolve(process.env.REELKEEP_BUILD ?? join(repo, 'build'));
const scratch = mkdtempSync(join(tmpdir(), 'reelkeep-browser-'));
let folders = 0;
// A bound for each test: a page waiting on a reply that never comes fails instead of hanging.
const bound = { timeout: 600_000 };

after(() => {
    stopWine(build);
    rmSync(scratch, { recursive: true, force: true });
});

// A fresh folder and Windows user for one session.
function place() {
    const root = join(scratch, String(++folders));
    return { root, user: profile(join(root, 'user')) };
}

// A page whose first script calls before the document has loaded.
function testPage(folder) {
    mkdirSync(folder, { recursive: true });
    writeFileSync(
        join(folder, 'index.html'),
        `<!doctype html><title>test page</title>
<script>
window.early = { state: document.readyState, outcome: __rkfsCall({ op: 'root' }).then(
    (value) => ({ value }), (error) => ({ error })) };
</script>
<p>test page</p>
`,
    );
}

// Ends a session and checks that neither the runner nor the program saw anything wrong.
async function finish(runner) {
    await runner.close();
    assert.deepEqual(runner.problems, []);
}

// The program's reply to call n as the page should have seen it settle.
function replyOf(runner, n) {
    const ev = runner.events.find((e) => e.event === 'reply' && e.call === n);
    return 'error' in ev ? { error: ev.error } : { value: ev.value };
}

describe('a pocket library', bound, () => {
    let runner;
    let library;

    before(async () => {
        const { root, user } = place();
        const exe = pocketLayout(build, root, testPage, ['ffmpeg']);
        library = dirname(exe);
        runner = await PageRunner.start({ build, exe, env: user.environment() });
    });
    after(() => finish(runner));

    test('a call made while the document is still loading is answered', async () => {
        const early = await runner.page.evaluate(async () => ({
            state: window.early.state,
            outcome: await window.early.outcome,
        }));
        assert.equal(early.state, 'loading');
        assert.equal(early.outcome.value.path, win(library));
        assert.equal(early.outcome.value.edition, 'pocket');
    });

    test('a thousand calls sent at once settle in call order with their own answers', async () => {
        const first = runner.calls.length + 1;
        const { order, outcomes } = await runner.page.evaluate(async () => {
            const requests = [
                () => ({ op: 'stat', path: 'app/index.html' }),
                () => ({ op: 'list', path: 'app' }),
                (i) => ({ op: 'read', path: `missing ${i}.txt` }),
            ];
            const order = [];
            const outcomes = await Promise.all(
                Array.from({ length: 1000 }, (_, i) =>
                    __rkfsCall(requests[i % 3](i)).then(
                        (value) => (order.push(i), { value }),
                        (error) => (order.push(i), { error }),
                    ),
                ),
            );
            return { order, outcomes };
        });
        assert.deepEqual(order, [...order].sort((a, b) => a - b));
        assert.equal(order.length, 1000);
        outcomes.forEach((outcome, i) => assert.deepEqual(outcome, replyOf(runner, first + i)));
        assert.match(outcomes[2].error, /missing 2\.txt/);
        assert.equal(outcomes[0].value.kind, 'file');
    });

    test('a rejection carries the program\'s error text as a string', async () => {
        const first = runner.calls.length + 1;
        const errors = await runner.page.evaluate(() =>
            Promise.all(
                [__rkfsCall({ op: 'nope' }), __rkfsCall({ op: 'root' }, 2), __rkfsCall('root')].map(
                    (call) => call.then((value) => ({ value }), (error) => ({ error })),
                ),
            ),
        );
        const texts = [
            'Error: unknown operation nope',
            'function arguments mismatch',
            '[json.exception.type_error.302] type must be object, but is string',
        ];
        errors.forEach((outcome, i) => {
            assert.deepEqual(outcome, { error: texts[i] });
            assert.deepEqual(outcome, replyOf(runner, first + i));
        });
    });

    test('bytes that are not UTF-8 reach the page as U+FFFD', async () => {
        const status = await runner.page.evaluate(async () => {
            const args = ['hex:ff41c3', 'café'];
            const id = await __rkfsCall({ op: 'run', tool: 'ffmpeg', args });
            for (;;) {
                const job = await __rkfsCall({ op: 'job', id });
                if (!job.running) {
                    return job;
                }
                await new Promise((resolve) => setTimeout(resolve, 50));
            }
        });
        assert.equal(status.stdout, 'ffmpeg (stub)\n\uFFFDA\uFFFD\ncafé\n');
    });

    test('a 64 MiB read arrives whole while the page keeps running', async (t) => {
        const bytes = randomBytes(64 << 20);
        writeFileSync(join(library, 'big.bin'), bytes);
        const seen = await runner.page.evaluate(async () => {
            let ticks = 0;
            let last = performance.now();
            let longest = 0;
            const timer = setInterval(() => {
                const now = performance.now();
                longest = Math.max(longest, now - last);
                last = now;
                ticks += 1;
            }, 10);
            const start = performance.now();
            const text = await __rkfsCall({ op: 'read', path: 'big.bin' });
            const took = performance.now() - start;
            clearInterval(timer);
            const binary = atob(text);
            const data = new Uint8Array(binary.length);
            for (let i = 0; i < binary.length; i++) {
                data[i] = binary.charCodeAt(i);
            }
            const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', data));
            return {
                took,
                ticks,
                longest,
                length: data.length,
                digest: Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join(''),
            };
        });
        t.diagnostic(
            `64 MiB read: ${seen.took.toFixed(0)} ms to the page; ${seen.ticks} timer ticks ` +
                `meanwhile, the longest gap ${seen.longest.toFixed(0)} ms`,
        );
        assert.equal(seen.length, bytes.length);
        assert.equal(seen.digest, createHash('sha256').update(bytes).digest('hex'));
        assert.ok(seen.ticks > 0, 'the page ran no timer while the read was under way');
        // Taking in the answer may hold the page for a moment (over a second was seen on a busy
        // machine), but a page held for most of the read was not kept running.
        assert.ok(
            seen.longest < seen.took / 2,
            `the page stood still for ${seen.longest.toFixed(0)} ms of the ` +
                `${seen.took.toFixed(0)} ms read`,
        );
    });
});

test('after a library switch the new document has the function again', bound, async () => {
    const { root, user } = place();
    const chosen = join(root, 'Chosen');
    mkdirSync(chosen);
    const exe = studioLayout(build, root, testPage);
    const runner = await PageRunner.start({
        build,
        exe,
        env: user.environment(),
        answer: (ev) => {
            assert.equal(ev.kind, 'pickFolder');
            return win(chosen);
        },
    });
    try {
        await runner.page.evaluate(() => {
            __rkfsCall({ op: 'chooseLibrary' });
        });
        await runner.waitForDocument(2);
        const root2 = await runner.page.evaluate(async () => [
            typeof window.__rkfsCall,
            window.early.state,
            (await window.early.outcome).value.path,
        ]);
        const library = join(chosen, 'Reelkeep');
        assert.deepEqual(root2, ['function', 'loading', win(library)]);
        assert.equal(new URL(runner.page.url()).pathname, join(library, 'app', 'index.html'));
    } finally {
        await finish(runner);
    }
});

test('the demo page adds match files through its own buttons', bound, async () => {
    const { root, user } = place();
    const clips = join(root, 'clips');
    mkdirSync(clips);
    const video = join(clips, 'Final 2024.mp4');
    const xml = join(clips, 'Final 2024.xml');
    writeFileSync(video, randomBytes(8 << 20));
    writeFileSync(xml, '<?xml version="1.0"?>\n<timeline match="Final 2024"/>\n');
    const exe = studioLayout(build, root, pageFrom(join(repo, 'demo', 'app')));
    const runner = await PageRunner.start({
        build,
        exe,
        env: user.environment(),
        answer: (ev) => {
            assert.equal(ev.kind, 'pickFiles');
            return [win(video), win(xml)];
        },
    });
    try {
        const page = runner.page;
        await page.locator('#entries li').first().waitFor();
        // Every value and maximum the progress bar is given, in order.
        await page.evaluate(() => {
            window.progress = [];
            const bar = document.getElementById('progress');
            new MutationObserver(() => window.progress.push([bar.value, bar.max])).observe(bar, {
                attributeFilter: ['value', 'max'],
            });
        });
        await page.click('#add');
        await page.locator('#log', { hasText: 'added Final 2024.mp4, Final 2024.xml' }).waitFor();
        const total = statSync(video).size + statSync(xml).size;
        const progress = await page.evaluate(() => window.progress);
        assert.deepEqual(progress.at(-1), [total, total]);
        const values = progress.map(([value]) => value);
        assert.deepEqual(values, [...values].sort((a, b) => a - b));
        assert.ok(await page.locator('#progress').isHidden());
        await page.locator('#entries li', { hasText: 'video/' }).click();
        await page.locator('#where', { hasText: '/video' }).waitFor();
        // The folder's name shows before its listing has come.
        await page.locator('#entries li', { hasText: 'Final 2024.mp4' }).waitFor();
        assert.deepEqual(await page.locator('#entries li').allTextContents(), [
            '../',
            'Final 2024.mp4',
        ]);
    } finally {
        await finish(runner);
    }
});
