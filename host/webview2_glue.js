// The page side of a bound function. The host runs this function expression in every new
// document, before the page's own scripts, with the bound name as its argument. A call posts
// {id, token, name, args} (args the argument array, which the runtime sends as JSON with the
// rest of the message, in this order: the host can still answer a call whose arguments it
// cannot decode) and answers a promise; the host's reply
// {id, token, value} or {id, token, error} settles it. Ids start at 1 in every document, and an
// answer posted to the document before can still arrive after a navigation: the token, drawn
// anew by each document, keeps such an answer from settling this document's call of that id.
function (name) {
    'use strict';
    // The host hears only the top-level document, so a frame's call could never be answered.
    if (window.top !== window || !window.chrome || !window.chrome.webview) {
        return;
    }
    const webview = window.chrome.webview;
    let glue = window.__reelkeepGlue;
    if (!glue) {
        const pending = new Map();
        let nextId = 1;
        const token = drawToken();
        webview.addEventListener('message', (event) => {
            const reply = event.data;
            if (
                reply === null ||
                typeof reply !== 'object' ||
                reply.token !== token ||
                !pending.has(reply.id)
            ) {
                return;
            }
            const settle = pending.get(reply.id);
            pending.delete(reply.id);
            if ('error' in reply) {
                settle.reject(reply.error);
            } else {
                settle.resolve(reply.value);
            }
        });
        glue = {
            call(fn, args) {
                return new Promise((resolve, reject) => {
                    const message = { id: nextId++, token, name: fn, args };
                    pending.set(message.id, { resolve, reject });
                    try {
                        webview.postMessage(message);
                    } catch (e) {
                        pending.delete(message.id);
                        throw e;
                    }
                });
            },
        };
        Object.defineProperty(window, '__reelkeepGlue', { value: glue });
    }
    window[name] = (...args) => glue.call(name, args);

    function drawToken() {
        const words = new Uint32Array(4);
        if (window.crypto && window.crypto.getRandomValues) {
            window.crypto.getRandomValues(words);
        } else {
            words.forEach((_, i) => (words[i] = Math.random() * 0x100000000));
        }
        return Array.from(words, (w) => w.toString(16).padStart(8, '0')).join('');
    }
}
