// The WebView2 host's page glue, exactly as Reelkeep.exe injects it (taken from the built
// program), against a stand-in for window.chrome.webview.
// Run with: REELKEEP_BUILD=build node --test tests/host/webview2_glue.test.mjs
import assert from 'node:assert/strict';
import { join, resolve } from 'node:path';
import test from 'node:test';
import vm from 'node:vm';

import { injectedGlue } from '../../browser/injected-glue.mjs';
import { repo } from '../../browser/layout.mjs';

const build = resolve(process.env.REELKEEP_BUILD ?? join(repo, 'build'));
const injected = await injectedGlue(build);
const call = `(${JSON.stringify(injected.name)});`;

// The glue script for name: the injected bytes for the name the program binds; for another
// name, the same function expression called with that name.
function glueScript(name) {
    if (name === injected.name) {
        return injected.script;
    }
    return `${injected.script.slice(0, -call.length)}(${JSON.stringify(name)});`;
}

test('the program binds the page function with a script that calls the glue with its name', () => {
    assert.equal(injected.name, '__rkfsCall');
    assert.ok(injected.script.endsWith(call), injected.script.slice(-80));
});

// A document with chrome.webview that records posted messages, as the runtime sends them: as
// JSON, so that a value JSON cannot encode makes postMessage throw; and lets the test deliver
// replies.
function page({ top = true, webview = true } = {}) {
    const posted = [];
    const listeners = [];
    const window = {};
    window.top = top ? window : {};
    if (webview) {
        window.chrome = {
            webview: {
                postMessage: (message) => posted.push(JSON.parse(JSON.stringify(message))),
                addEventListener: (type, fn) => type === 'message' && listeners.push(fn),
            },
        };
    }
    const context = vm.createContext({ window });
    const install = (name) => vm.runInContext(glueScript(name), context);
    // A message exactly as given, and a reply of the host to this document: with its token.
    const deliver = (data) => listeners.forEach((fn) => fn({ data }));
    const reply = (data) =>
        deliver(
            data !== null && typeof data === 'object' && !Array.isArray(data)
                ? { token: posted[0].token, ...data }
                : data,
        );
    return { window, posted, listeners, install, deliver, reply };
}

// Settles a promise into a record of how it settled, without waiting forever.
async function outcome(promise) {
    return promise.then(
        (value) => ({ value }),
        (error) => ({ error }),
    );
}

test('a call posts its id, name and arguments in one message', () => {
    const p = page();
    p.install('__rkfsCall');
    p.window.__rkfsCall({ op: 'root' });
    p.window.__rkfsCall();
    p.window.__rkfsCall(1, 'two', null);
    const token = p.posted[0].token;
    assert.match(token, /^[0-9a-f]{32}$/);
    assert.deepEqual(p.posted, [
        { id: 1, token, name: '__rkfsCall', args: [{ op: 'root' }] },
        { id: 2, token, name: '__rkfsCall', args: [] },
        { id: 3, token, name: '__rkfsCall', args: [1, 'two', null] },
    ]);
});

test('each document draws its own token and ignores answers carrying another', async () => {
    const before = page();
    before.install('__rkfsCall');
    before.window.__rkfsCall({});
    const p = page();
    p.install('__rkfsCall');
    const call = p.window.__rkfsCall({ op: 'root' });
    assert.notEqual(p.posted[0].token, before.posted[0].token);
    // The document before's answer to its call 1, arriving late, and one with no token.
    p.deliver({ id: 1, token: before.posted[0].token, value: 'old library' });
    p.deliver({ id: 1, value: 'no token' });
    p.reply({ id: 1, value: 'new library' });
    assert.deepEqual(await outcome(call), { value: 'new library' });
});

test('replies settle their own calls by id, whatever order they come in', async () => {
    const p = page();
    p.install('__rkfsCall');
    const first = p.window.__rkfsCall({ op: 'a' });
    const second = p.window.__rkfsCall({ op: 'b' });
    const third = p.window.__rkfsCall({ op: 'c' });
    p.reply({ id: 3, value: { x: [1, 2] } });
    p.reply({ id: 1, error: 'NotFoundError: a' });
    p.reply({ id: 2, value: null });
    assert.deepEqual(await outcome(first), { error: 'NotFoundError: a' });
    assert.deepEqual(await outcome(second), { value: null });
    assert.deepEqual(await outcome(third), { value: { x: [1, 2] } });
});

test('promises settle in the order the replies arrive', async () => {
    const p = page();
    p.install('__rkfsCall');
    const order = [];
    const calls = [1, 2, 3].map((n) =>
        p.window.__rkfsCall({ n }).then(
            () => order.push(`resolved ${n}`),
            () => order.push(`rejected ${n}`),
        ),
    );
    p.reply({ id: 1, value: true });
    p.reply({ id: 2, error: 'Error: no' });
    p.reply({ id: 3, value: 'ok' });
    await Promise.all(calls);
    assert.deepEqual(order, ['resolved 1', 'rejected 2', 'resolved 3']);
});

test('a rejection carries the error text as a string, and an empty value still resolves', async () => {
    const p = page();
    p.install('__rkfsCall');
    const failing = p.window.__rkfsCall({});
    const empty = p.window.__rkfsCall({});
    p.reply({ id: 1, error: '' });
    p.reply({ id: 2, value: '' });
    const failed = await outcome(failing);
    assert.equal(typeof failed.error, 'string');
    assert.deepEqual(failed, { error: '' });
    assert.deepEqual(await outcome(empty), { value: '' });
});

test('messages that settle nothing are ignored', async () => {
    const p = page();
    p.install('__rkfsCall');
    const call = p.window.__rkfsCall({});
    for (const data of [null, 'text', 7, [], { id: 99, value: 1 }, { id: '1', value: 1 }]) {
        p.reply(data);
    }
    p.reply({ id: 1, value: 'first' });
    p.reply({ id: 1, value: 'again' });
    assert.deepEqual(await outcome(call), { value: 'first' });
});

test('several bound names share one listener and one id sequence', async () => {
    const p = page();
    p.install('one');
    p.install('two');
    assert.equal(p.listeners.length, 1);
    const a = p.window.one('x');
    const b = p.window.two('y');
    assert.deepEqual(
        p.posted.map((m) => [m.id, m.name]),
        [
            [1, 'one'],
            [2, 'two'],
        ],
    );
    p.reply({ id: 2, value: 'b' });
    p.reply({ id: 1, value: 'a' });
    assert.deepEqual([await a, await b], ['a', 'b']);
});

test('the glue state cannot be replaced by the page', () => {
    const p = page();
    p.install('__rkfsCall');
    const glue = p.window.__reelkeepGlue;
    assert.throws(() => {
        'use strict';
        Object.defineProperty(p.window, '__reelkeepGlue', { value: {} });
    });
    assert.equal(p.window.__reelkeepGlue, glue);
});

test('arguments that JSON cannot encode reject the call and post nothing', async () => {
    const p = page();
    p.install('__rkfsCall');
    const result = await outcome(p.window.__rkfsCall({ big: 1n }));
    assert.equal(result.error.name, 'TypeError'); // from another realm: no instanceof
    assert.deepEqual(p.posted, []);
});

test('a failing postMessage rejects the call', async () => {
    const p = page();
    p.install('__rkfsCall');
    p.window.chrome.webview.postMessage = () => {
        throw new Error('web messages disabled');
    };
    const result = await outcome(p.window.__rkfsCall({}));
    assert.equal(result.error.message, 'web messages disabled');
});

test('frames and documents without chrome.webview get no function', () => {
    for (const options of [{ top: false }, { webview: false }]) {
        const p = page(options);
        p.install('__rkfsCall');
        assert.equal(p.window.__rkfsCall, undefined, JSON.stringify(options));
    }
});
