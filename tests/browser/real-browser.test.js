'use strict';
// The browser share for real: Debian's Chromium or Firefox with the unpacked extension, the built
// share host behind the host manifests that `tools/dev browser-setup` writes, pages served from
// 127.0.0.1, and the share folders that reach the mailbox. Each share must post exactly what the
// page shows, wake Vantorix exactly once and show its outcome on the button. JOTFLARE_BROWSER
// names the browser ('chromium' or 'firefox'); without it, both run.

const assert = require('node:assert/strict');
const path = require('node:path');
const test = require('node:test');

const {extensionId, geckoId, missing, startBrowser, serve} = require('./harness');

const host = process.env.JOTFLARE_SHARE_HOST;
const extension = process.env.JOTFLARE_BROWSER_EXTENSION;
const browsers =
    process.env.JOTFLARE_BROWSER ? [process.env.JOTFLARE_BROWSER] : ['chromium', 'firefox'];

// A password field, focused with all of it selected by the page's own script. In a closed shadow
// root the page keeps the field to itself (in a page global, which the extension's isolated
// world does not see), so only the extension's own access reaches into the root.
const password = (closed) => `<div id="box"></div><script>
    const box = document.getElementById('box');
    const root = ${closed} ? box.attachShadow({mode: 'closed'}) : document.body;
    const field = document.createElement('input');
    field.type = 'password';
    field.value = 'hunter2 hunter2';
    root.append(field);
    window.secret = field;
    </script>`;
const framed = (html) => `<iframe id="form" srcdoc="${html.replace(/"/g, '&quot;')}"></iframe>`;

const pages = {
    '/article': `<!doctype html><meta charset="utf-8"><title>Fuchs · Notizen 🦊</title>
        <p id="quote">Der schnelle braune Fuchs 🦊 springt über den faulen Hund.</p>`,
    // A text area inside a shadow root. Chromium's document selection reports the selection in a
    // focused field too, Firefox's does not: there the field's own range must be found.
    '/shadow': `<!doctype html><title>Shadow draft</title>
        <p>Outside the editor.</p><div id="editor"></div>
        <script>
            document.getElementById('editor').attachShadow({mode: 'open'}).innerHTML =
                '<textarea id="draft">alpha beta gamma</textarea>';
        </script>`,
    // A text field in a same-origin frame: the top document's selection is empty, so the script
    // must follow the focus into the frame.
    '/framed': `<!doctype html><title>Framed form</title>
        ${framed(`<input id='field' value='north south east'>`)}`,
    '/password': `<!doctype html><title>Sign in</title>${password(false)}`,
    '/closed': `<!doctype html><title>Closed sign in</title>${password(true)}`,
    '/closed-framed': `<!doctype html><title>Framed sign in</title>${framed(password(true))}`,
    '/q': `<!doctype html><title>Filtered</title><p id="quote">red shoes in size 3</p>`,
    // A selection of 65 MiB: with the page, more than one message may hold.
    '/long': `<!doctype html><title>Long read</title><p id="quote"></p><script>
        document.getElementById('quote').textContent = 'ab cd '.repeat(65 * 1024 * 1024 / 6);
        </script>`,
    '/links': `<!doctype html><title>Link list</title>
        <a id="notes" href="https://example.com/fox/notes?id=7">Fox field notes</a>`,
};

// The document of the page's frame once it has loaded, run in the page.
async function frameDocument() {
    const frame = document.getElementById('form');
    if (frame.contentDocument?.readyState !== 'complete') {
        await new Promise((resolve) => frame.addEventListener('load', resolve));
    }
    return frame.contentDocument;
}

function selectInQuote(from, to) {
    const text = document.getElementById('quote').firstChild;
    const range = document.createRange();
    range.setStart(text, text.data.indexOf(from));
    range.setEnd(text, text.data.indexOf(to) + to.length);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
}

// Focuses the page's password field (in its frame, when `inFrame`) and selects all of it.
const selectPassword = (inFrame) => `(async () => {
    const view = ${inFrame} ? (await (${frameDocument})()).defaultView : window;
    view.secret.focus();
    view.secret.select();
})()`;

// The address with `[ ]` and `|` in its query, as browsers leave them in location.href.
const bracketQuery = '/q?tags[]=red&size[min]=3&q=a|b';

const cases = [
    {
        name: 'the page and its selected text, non-ASCII and an emoji',
        path: '/article',
        select: `(${selectInQuote})('braune', '🦊')`,
        title: 'Fuchs · Notizen 🦊',
        text: 'braune Fuchs 🦊',
    },
    {
        name: 'the selection inside a text area in a shadow root',
        path: '/shadow',
        select: `(() => {
            const draft = document.getElementById('editor').shadowRoot.getElementById('draft');
            draft.focus();
            draft.setSelectionRange('alpha '.length, 'alpha beta'.length);
        })()`,
        title: 'Shadow draft',
        text: 'beta',
    },
    {
        name: 'the selection inside a text field in a same-origin frame',
        path: '/framed',
        select: `(async () => {
            const field = (await (${frameDocument})()).getElementById('field');
            field.focus();
            field.setSelectionRange('north '.length, 'north south'.length);
        })()`,
        title: 'Framed form',
        text: 'south',
    },
    ...[{path: '/password', where: 'in the page', inFrame: false},
        {path: '/closed', where: 'in a closed shadow root', inFrame: false},
        {path: '/closed-framed', where: 'in a closed shadow root in a frame', inFrame: true},
].map((c) => ({
          name: `nothing of a focused password field ${c.where}`,
          path: c.path,
          select: selectPassword(c.inFrame),
          title: {'/password': 'Sign in', '/closed': 'Closed sign in'}[c.path] ?? 'Framed sign in',
          text: '',
      })),
    {
        name: 'a selection too large for one message: the page without it',
        path: '/long',
        select: `(() => {
            const range = document.createRange();
            range.selectNodeContents(document.getElementById('quote'));
            getSelection().addRange(range);
        })()`,
        title: 'Long read',
        text: '',
        badge:
            'Share to Vantorix: shared. The selection was too large to send (65.0 MiB with the ' +
            'page; at most 63.0 MiB) and was left out.',
    },
    {
        name: 'a page whose address has [ ] and | in its query',
        path: bracketQuery,
        select: `(${selectInQuote})('red', 'shoes')`,
        title: 'Filtered',
        text: 'red shoes',
        // The address as the host posts it: what may not stand in a URL, percent-encoded.
        url: (url) => url.replace(/\[/g, '%5B').replace(/\]/g, '%5D').replace(/\|/g, '%7C'),
    },
];

for (const kind of browsers) {
    const skip = missing({browser: kind, host, extension});

    test(`a share from ${kind} reaches the mailbox`, {skip: skip ?? false}, async (t) => {
        const server = await serve(pages);
        const browser = await startBrowser({browser: kind, host, extension});
        t.after(async () => {
            await browser.close();
            await server.close();
        });

        for (const c of cases) {
            await t.test(c.name, async (t) => {
                const page = await browser.newPage(server.url(c.path));
                t.after(() => page.close());
                await page.evaluate(c.select);
                const wakeUps = browser.wakeUps().length;
                await browser.click(page);
                assert.deepEqual(
                    await browser.badge(page),
                    {text: '✓', title: c.badge ?? 'Share to Vantorix: shared'});
                // The reply comes once the host has posted and woken Vantorix.
                const shares = await browser.newShares();
                assert.equal(shares.length, 1, 'one click posted more than one share');
                const url = (c.url ?? ((url) => url))(page.url());
                assert.deepEqual(
                    shares[0].share, {folders: 0, links: [{title: c.title, url}], text: c.text});
                assert.deepEqual(browser.wakeUps().slice(wakeUps), ['kemra://jot-flare']);
                // Each browser names the caller in its own way, and found the manifest that
                // browser-setup wrote.
                const manifest = path.join(
                    browser.home, '.mozilla', 'native-messaging-hosts',
                    'com.ketterly.vantorix.jotflare.json');
                assert.deepEqual(browser.hostArguments(), {
                    chromium: [`chrome-extension://${extensionId}/`],
                    firefox: [manifest, geckoId],
                }[kind]);
            });
        }

        await t.test(
            'a browser\'s own page cannot be shared, and the button says so', async (t) => {
                const page = await browser.ownPage();
                t.after(() => page.close());
                const before = browser.posted().length;
                await browser.click(page);
                assert.deepEqual(await browser.badge(page), {
                    text: '!',
                    title: 'Share to Vantorix: not shared. Only web pages can be shared, not the ' +
                        'browser\'s own pages.',
                });
                assert.equal(browser.posted().length, before);
            });

        await t.test('a link share is titled with the link\'s text', async (t) => {
            const page = await browser.newPage(server.url('/links'));
            t.after(() => page.close());
            const wakeUps = browser.wakeUps().length;
            // The click information that the browser gives its menu's listener for the link.
            const outcome = await browser.shareLink(page, {
                menuItemId: 'share-link',
                editable: false,
                frameId: 0,
                pageUrl: page.url(),
                linkUrl: 'https://example.com/fox/notes?id=7',
                linkText: 'Fox field notes',
            });
            assert.deepEqual(outcome, {posted: true});
            const shares = await browser.newShares();
            assert.equal(shares.length, 1);
            assert.deepEqual(shares[0].share, {
                folders: 0,
                links: [{title: 'Fox field notes', url: 'https://example.com/fox/notes?id=7'}],
                text: '',
            });
            assert.deepEqual(browser.wakeUps().slice(wakeUps), ['kemra://jot-flare']);
        });
    });

    test(
        `a share from ${kind} that cannot reach the host posts nothing and says why`,
        {skip: skip ?? false}, async (t) => {
            const server = await serve(pages);
            // The host manifest names a wrapper whose program is not there.
            const browser = await startBrowser(
                {browser: kind, host: '/nonexistent/jotflare-share-host', extension});
            t.after(async () => {
                await browser.close();
                await server.close();
            });
            const page = await browser.newPage(server.url('/article'));
            await browser.click(page);
            const badge = await browser.badge(page);
            assert.equal(badge.text, '!');
            // Chromium words the failure as the pipe's closing or as the host's exit, whichever
            // it sees first; Firefox as the host's exit.
            assert.match(
                badge.title,
                /^Share to Vantorix: not shared\. The share host could not be reached: (Native host has exited|Error when communicating with the native messaging host|No such native application com\.ketterly\.vantorix\.jotflare|An unexpected error occurred)\.?$/);
            assert.deepEqual(browser.posted(), []);
            assert.deepEqual(browser.wakeUps(), []);
        });
}
