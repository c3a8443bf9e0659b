// window.chrome.webview as the page runner provides it, run in every new document before any
// other script, with the name of the runner's page binding and the address of its reply
// streams. postMessage hands the message's JSON to the runner; the runner's messages come
// back on a stream of this document's own, each dispatched as a message event in a task of
// its own, as WebView2 delivers them.
function (binding, streams) {
    'use strict';
    const post = window[binding];
    Reflect.deleteProperty(window, binding);
    if (typeof post !== 'function') {
        return;
    }
    const webview = new EventTarget();
    // The runner, like the host, hears only the top-level document.
    const top = window.top === window;
    const doc = `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
    webview.postMessage = (message) => {
        const text = JSON.stringify(message);
        if (top) {
            post(JSON.stringify({ doc, message: text }));
        }
    };
    window.chrome = window.chrome || {};
    Object.defineProperty(window.chrome, 'webview', { value: webview, enumerable: true });
    if (!top) {
        return;
    }

    // Each message to dispatch waits its turn in a task of its own.
    const waiting = [];
    const turns = new MessageChannel();
    turns.port1.onmessage = () => {
        webview.dispatchEvent(new MessageEvent('message', { data: JSON.parse(waiting.shift()) }));
    };
    const deliver = (text) => {
        waiting.push(text);
        turns.port2.postMessage(null);
    };

    // The stream is a run of frames: four bytes of length (big-endian), then that many bytes
    // of a message's JSON. Frames span chunks; a large one is joined only once it is whole.
    const parts = [];
    let held = 0;
    const take = (n) => {
        const out = new Uint8Array(n);
        for (let at = 0; at < n; ) {
            const part = parts[0];
            const k = Math.min(part.length, n - at);
            out.set(part.subarray(0, k), at);
            at += k;
            if (k === part.length) {
                parts.shift();
            } else {
                parts[0] = part.subarray(k);
            }
        }
        held -= n;
        return out;
    };
    const decoder = new TextDecoder();
    const read = async () => {
        const response = await fetch(`${streams}/${doc}`, { cache: 'no-store' });
        const reader = response.body.getReader();
        let size = -1;
        for (;;) {
            const { value, done } = await reader.read();
            if (done) {
                return;
            }
            parts.push(value);
            held += value.length;
            for (;;) {
                if (size < 0 && held >= 4) {
                    size = new DataView(take(4).buffer).getUint32(0);
                }
                if (size < 0 || held < size) {
                    break;
                }
                deliver(decoder.decode(take(size)));
                size = -1;
            }
        }
    };
    read().catch((error) => post(JSON.stringify({ doc, streamError: String(error) })));
}
