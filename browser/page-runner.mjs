// The page runner: the library's page in headless Chromium against reelkeep-headless.exe
// under Wine. Chromium plays the WebView2 control: every new document gets a
// window.chrome.webview stand-in first, then the glue of each bound function (the bytes
// Reelkeep.exe injects) and the start-up scripts the program announces, in the order announced;
// page calls go to the program as call lines and its replies come back as the host's messages.
// The program's navigations load in Chromium; its questions go to the caller's answer function.
import { spawn, spawnSync } from 'node:child_process';
import { readFileSync, realpathSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

import { injectedGlue } from './injected-glue.mjs';
import { programs, repo, win } from './layout.mjs';

const wineRun = join(repo, 'scripts', 'wine-run');
const chromiumPath = '/usr/bin/chromium';

// Headless, without a display, without a sandbox (we run as root) and without talking to
// any server of its own.
const chromiumArguments = [
    '--headless',
    '--no-sandbox',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
];

// Variables the program reads; each start clears the ones the caller does not set.
const programVariables = [
    'REELKEEP_HOME',
    'REELKEEP_TEST_PICK',
    'REELKEEP_TEST_LIBRARY',
    'WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS',
];

// How long the program may take to start, answer or end before the runner gives up.
export const timeout = 120_000;

const binding = '__reelkeepHostPost';
const standIn = readFileSync(new URL('./webview-standin.js', import.meta.url), 'utf8');

// The start-up script that makes name a page function: the bytes Reelkeep.exe injects, which
// binds the same name as the headless program.
async function glueScript(build, name) {
    const injected = await injectedGlue(build);
    if (injected.name !== name) {
        throw new Error(`Reelkeep.exe binds ${injected.name}, the headless program ${name}`);
    }
    return injected.script;
}

// The Linux file: URL of a Windows file: URL, through the prefix's drive links.
function linuxURL(build, url) {
    const path = fileURLToPath(url).replace(/^\//, '');
    const drive = /^([A-Za-z]):/.exec(path);
    if (!drive) {
        throw new Error(`not a drive path: ${url}`);
    }
    const dosdevices = join(build, 'wine', 'prefix', 'dosdevices');
    const root = realpathSync(join(dosdevices, `${drive[1].toLowerCase()}:`));
    return pathToFileURL(join(root, path.slice(2))).href;
}

// Stops the build tree's Wine server; whoever ran sessions calls it once at the end.
export function stopWine(build) {
    spawnSync(wineRun, [build, '--stop'], { stdio: 'ignore' });
}

// A promise with its settle functions, for events still to come.
function later() {
    let resolve;
    let reject;
    const promise = new Promise((yes, no) => {
        resolve = yes;
        reject = no;
    });
    return { promise, resolve, reject };
}

// Rejects after ms unless promise settles first.
function bounded(promise, ms, what) {
    let timer;
    const expiry = new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error(`${what}: nothing within ${ms} ms`)), ms);
    });
    return Promise.race([promise, expiry]).finally(() => clearTimeout(timer));
}

// The reply streams, one per document: the stand-in fetches its own on loopback, and each
// message is a frame of four bytes of length, then the JSON.
class Streams {
    constructor() {
        this.open = new Map(); // doc -> response
        this.waiting = new Map(); // doc -> what was sent before it connected
        this.gone = new Set();
        this.server = createServer((request, response) => this.connect(request, response));
    }

    async listen() {
        await new Promise((resolve) => this.server.listen(0, '127.0.0.1', resolve));
        return `http://127.0.0.1:${this.server.address().port}/replies`;
    }

    connect(request, response) {
        const doc = decodeURIComponent(request.url.split('/').pop());
        // A file: document's origin is opaque; it may read this stream all the same.
        response.writeHead(200, {
            'content-type': 'application/octet-stream',
            'cache-control': 'no-store',
            'access-control-allow-origin': '*',
        });
        response.flushHeaders();
        this.open.set(doc, response);
        for (const piece of this.waiting.get(doc) ?? []) {
            response.write(piece);
        }
        this.waiting.delete(doc);
        response.on('close', () => {
            this.open.delete(doc);
            this.gone.add(doc);
        });
    }

    opened(doc) {
        return this.open.has(doc) || this.gone.has(doc);
    }

    // Sends the message text to doc; a document that has gone gets nothing, as a page that
    // has navigated away hears nothing more.
    send(doc, text) {
        const body = Buffer.from(text, 'utf8');
        const length = Buffer.alloc(4);
        length.writeUInt32BE(body.length, 0);
        const response = this.open.get(doc);
        if (response) {
            response.write(length);
            response.write(body);
        } else if (!this.gone.has(doc)) {
            this.waiting.set(doc, [...(this.waiting.get(doc) ?? []), length, body]);
        }
    }

    close() {
        for (const response of this.open.values()) {
            response.destroy();
        }
        this.server.close();
    }
}

export class PageRunner {
    // Starts the program exe with the environment edits env (name: value, null removes) and
    // resolves once its first page has loaded. answer(event) answers its questions (ask
    // events); onEvent(event) hears every event.
    static async start({ build, exe, env = {}, answer, onEvent = () => {} }) {
        const runner = new PageRunner(build, answer, onEvent);
        try {
            await runner.launch(exe, env);
            await bounded(runner.firstPage.promise, timeout, 'the first page');
        } catch (error) {
            await runner.abandon();
            throw error;
        }
        return runner;
    }

    constructor(build, answer, onEvent) {
        this.build = build;
        this.answer = answer;
        this.onEvent = onEvent;
        this.transcript = []; // [direction, line]: 'page >' sent, 'host <' received
        this.events = [];
        this.problems = []; // what the runner or the program found wrong
        this.bound = new Set();
        this.calls = []; // by call number - 1: {doc, id} of the page's message
        this.streams = new Streams();
        this.work = Promise.resolve(); // events are taken one at a time, in order
        this.firstPage = later();
        this.exited = later();
        this.navigation = Promise.resolve();
        this.documents = 0; // documents loaded from the program's navigations
        this.watchers = new Set();
    }

    async launch(exe, env) {
        this.streamsURL = await this.streams.listen();
        const edits = programVariables.filter((name) => !(name in env)).map((n) => `-${n}`);
        for (const [name, value] of Object.entries(env)) {
            edits.push(value === null ? `-${name}` : `${name}=${value}`);
        }
        const { launcher } = programs(this.build);
        this.program = spawn(wineRun, [this.build, launcher, ...edits, '--', win(exe)], {
            stdio: ['pipe', 'pipe', 'ignore'],
        });
        this.program.on('exit', (code) => {
            this.exited.resolve(code);
            this.firstPage.reject(new Error(`the program ended with ${code} before its page`));
        });
        this.program.stdin.on('error', (error) => this.problems.push(`stdin: ${error.message}`));
        createInterface({ input: this.program.stdout, crlfDelay: Infinity }).on('line', (line) => {
            this.work = this.work.then(() => this.take(line)).catch((error) => this.fail(error));
        });
    }

    fail(error) {
        this.problems.push(error.message);
        this.firstPage.reject(error);
    }

    send(obj) {
        // Once the window is closed its page is gone: a call the page made just before (a
        // document still loading fires its own) reaches no program, as in the real window.
        if (this.program.stdin.writableEnded) {
            return;
        }
        const line = JSON.stringify(obj);
        this.transcript.push(['page >', line]);
        this.program.stdin.write(line + '\n');
    }

    async take(line) {
        this.transcript.push(['host <', line]);
        const ev = JSON.parse(line);
        this.events.push(ev);
        this.onEvent(ev);
        switch (ev.event) {
            case 'created':
                await this.openBrowser(ev.browserArguments);
                break;
            case 'bind':
                this.bound.add(ev.name);
                await this.addScript(await glueScript(this.build, ev.name));
                break;
            case 'init':
                await this.addScript(ev.script);
                break;
            case 'navigate':
                this.open(ev.url);
                break;
            case 'reply':
                this.reply(ev);
                break;
            case 'ask':
                this.ask(ev).catch((error) => this.fail(error));
                break;
            case 'protocolError':
                this.problems.push(`protocol error: ${ev.text}`);
                break;
        }
        this.notify();
    }

    // The browser, with the arguments the program gives its web view.
    async openBrowser(extra) {
        this.browser = await chromium.launch({
            executablePath: chromiumPath,
            headless: true,
            args: [...chromiumArguments, ...extra.split(/\s+/).filter(Boolean)],
        });
        const context = await this.browser.newContext({ viewport: { width: 1024, height: 768 } });
        this.page = await context.newPage();
        this.page.setDefaultTimeout(timeout);
        this.cdp = await context.newCDPSession(this.page);
        this.cdp.on('Runtime.bindingCalled', (call) => {
            if (call.name === binding) {
                this.posted(call.payload);
            }
        });
        await this.cdp.send('Runtime.enable');
        await this.cdp.send('Runtime.addBinding', { name: binding });
        await this.cdp.send('Page.enable');
        const args = `${JSON.stringify(binding)}, ${JSON.stringify(this.streamsURL)}`;
        await this.addScript(`(\n${standIn}\n)(${args});`);
    }

    addScript(source) {
        return this.cdp.send('Page.addScriptToEvaluateOnNewDocument', { source });
    }

    // Loads url once the navigation before it has finished.
    open(url) {
        const target = linuxURL(this.build, url);
        this.navigation = this.navigation.then(async () => {
            await this.page.goto(target);
            this.documents += 1;
            this.firstPage.resolve();
            this.notify();
        });
        this.navigation.catch((error) => this.fail(error));
    }

    // A message the page posted: a call of a bound function goes to the program, anything
    // else is ignored as the host ignores it.
    posted(payload) {
        const { doc, message, streamError } = JSON.parse(payload);
        if (streamError) {
            // A stream that was open ends with its document or the session; one that never
            // opened leaves the document's calls unanswered.
            if (!this.streams.opened(doc)) {
                this.problems.push(`reply stream: ${streamError}`);
            }
            return;
        }
        let call;
        try {
            call = JSON.parse(message);
        } catch {
            return;
        }
        if (call === null || typeof call !== 'object' || !Number.isSafeInteger(call.id)) {
            return;
        }
        if (!this.bound.has(call.name) || !Array.isArray(call.args)) {
            return;
        }
        this.calls.push({ doc, id: call.id, token: call.token });
        this.send({ call: call.args });
    }

    // Settles the page's promise of call n, as the host posts its reply message.
    reply(ev) {
        const call = this.calls[ev.call - 1];
        if (!call) {
            this.problems.push(`a reply to call ${ev.call}, which the page never made`);
            return;
        }
        // The host echoes the token of the document that called, which its glue checks.
        const address = { id: call.id, token: call.token };
        const message =
            'error' in ev ? { ...address, error: ev.error } : { ...address, value: ev.value };
        this.streams.send(call.doc, JSON.stringify(message));
    }

    async ask(ev) {
        if (!this.answer) {
            this.problems.push(`an unexpected question: ${JSON.stringify(ev)}`);
            return;
        }
        this.send({ answer: await this.answer(ev) });
    }

    notify() {
        for (const watcher of this.watchers) {
            watcher();
        }
    }

    // Resolves with the first event, from the first on, for which test holds.
    waitForEvent(test, what = 'the event') {
        return this.until(() => this.events.find(test), what);
    }

    // Resolves once the program's nth document has loaded.
    waitForDocument(n) {
        return this.until(() => this.documents >= n, `document ${n}`);
    }

    until(check, what) {
        const found = check();
        if (found) {
            return Promise.resolve(found);
        }
        const done = later();
        const watcher = () => {
            const now = check();
            if (now) {
                done.resolve(now);
            }
        };
        this.watchers.add(watcher);
        return bounded(done.promise, timeout, what).finally(() => this.watchers.delete(watcher));
    }

    // Closes the window: the program must end normally.
    async close() {
        try {
            this.send({ close: true });
            this.program.stdin.end();
            await this.waitForEvent((ev) => ev.event === 'exit', 'the exit event');
            const code = await bounded(this.exited.promise, timeout, 'the program ending');
            if (code !== 0) {
                this.problems.push(`the program ended with ${code}`);
            }
        } finally {
            await this.abandon();
        }
    }

    // Ends whatever is still running of this session.
    async abandon() {
        if (this.program) {
            // End of input closes the window; a program that does not end is killed.
            this.program.stdin.end();
            await bounded(this.exited.promise, timeout, 'the program ending').catch(() => {
                this.program.kill();
            });
        }
        this.streams.close();
        await this.browser?.close();
    }
}
