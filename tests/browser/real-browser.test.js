'use strict';
// The browser share for real: Debian's Chromium with the unpacked extension, the built share host
// behind a native-messaging manifest of the profile, pages served from 127.0.0.1, and the share
// folders that reach the mailbox. Each share must post exactly what the page shows and wake
// Vantorix exactly once.

const assert = require('node:assert/strict');
const test = require('node:test');

const {missing, startBrowser, serve} = require('./harness');

const host = process.env.JOTFLARE_SHARE_HOST;
const extension = process.env.JOTFLARE_BROWSER_EXTENSION;
const skip = missing({host, extension});

const pages = {
    '/article': `<!doctype html><title>Fox notes</title>
        <p id="quote">The quick brown fox jumps over the lazy dog.</p>`,
    // A text area inside a shadow root. Chromium's document selection reports the selection in a
    // focused field too; the field's own range, which other browsers need, is proven by
    // page-script.test.js.
    '/shadow': `<!doctype html><title>Shadow draft</title>
        <p>Outside the editor.</p><div id="editor"></div>
        <script>
            document.getElementById('editor').attachShadow({mode: 'open'}).innerHTML =
                '<textarea id="draft">alpha beta gamma</textarea>';
        </script>`,
    // A text field in a same-origin frame: the top document's selection is empty, so the script
    // must follow the focus into the frame.
    '/framed': `<!doctype html><title>Framed form</title>
        <iframe id="form" srcdoc="<input id='field' value='north south east'>"></iframe>`,
    '/links': `<!doctype html><title>Link list</title>
        <a id="notes" href="https://example.com/fox/notes?id=7">Fox field notes</a>`,
};

test('a share from Chromium reaches the mailbox', {skip: skip ?? false}, async (t) => {
    const server = await serve(pages);
    const browser = await startBrowser({host, extension});
    t.after(async () => {
        await browser.close();
        await server.close();
    });
    const worker = browser.worker();

    // Opens `pathname`, lets `select` make the selection in the page, presses the toolbar button
    // and gives the one share it posted, once the extension has the host's answer.
    async function clickShare(pathname, select) {
        const page = await browser.context.newPage();
        t.after(() => page.close());
        await page.goto(server.url(pathname));
        await page.evaluate(select);
        const wakeUps = browser.wakeUps().length;
        await browser.click(page);
        const badge = await browser.badge(page);
        assert.deepEqual(badge, {text: '✓', title: 'Share to Vantorix: shared'});
        // The reply comes once the host has posted and woken Vantorix.
        const shares = await browser.newShares();
        assert.equal(shares.length, 1, 'one click posted more than one share');
        assert.deepEqual(browser.wakeUps().slice(wakeUps), ['kemra://jot-flare']);
        return shares[0].share;
    }

    await t.test('the toolbar button shares the page and its selected text', async () => {
        const share = await clickShare('/article', () => {
            const text = document.getElementById('quote').firstChild;
            const range = document.createRange();
            range.setStart(text, 'The quick '.length);
            range.setEnd(text, 'The quick brown fox'.length);
            getSelection().removeAllRanges();
            getSelection().addRange(range);
        });
        assert.deepEqual(share, {
            folders: 0,
            links: [{title: 'Fox notes', url: server.url('/article')}],
            text: 'brown fox',
        });
    });

    const fields = [
        {
            name: 'a text area in a shadow root',
            path: '/shadow',
            title: 'Shadow draft',
            select: () => {
                const draft = document.getElementById('editor').shadowRoot.getElementById('draft');
                draft.focus();
                draft.setSelectionRange('alpha '.length, 'alpha beta'.length);
            },
            text: 'beta',
        },
        {
            name: 'a text field in a same-origin frame',
            path: '/framed',
            title: 'Framed form',
            select: async () => {
                const frame = document.getElementById('form');
                if (frame.contentDocument?.readyState !== 'complete') {
                    await new Promise((resolve) => frame.addEventListener('load', resolve));
                }
                const field = frame.contentDocument.getElementById('field');
                field.focus();
                field.setSelectionRange('north '.length, 'north south'.length);
            },
            text: 'south',
        },
    ];
    for (const field of fields) {
        await t.test(`the selection inside ${field.name} is shared`, async () => {
            const share = await clickShare(field.path, field.select);
            assert.deepEqual(share, {
                folders: 0,
                links: [{title: field.title, url: server.url(field.path)}],
                text: field.text,
            });
        });
    }

    await t.test('a link share is titled with the link\'s text', async () => {
        const page = await browser.context.newPage();
        t.after(() => page.close());
        await page.goto(server.url('/links'));
        const wakeUps = browser.wakeUps().length;
        // A test cannot open Chromium's context menu, so it calls what the menu's click calls,
        // in the worker, with the click information that Chromium gives for the link.
        const outcome = await worker.evaluate((info) => shareLink(info, undefined), {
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
    'a share that cannot reach the host posts nothing and says why', {skip: skip ?? false},
    async (t) => {
        const server = await serve(pages);
        // The host manifest names a wrapper whose program is not there.
        const browser = await startBrowser({host: '/nonexistent/jotflare-share-host', extension});
        t.after(async () => {
            await browser.close();
            await server.close();
        });
        const page = await browser.context.newPage();
        await page.goto(server.url('/article'));
        await browser.click(page);
        // Chromium words the failure as the pipe's closing or as the host's exit, whichever it
        // sees first.
        const badge = await browser.badge(page);
        assert.equal(badge.text, '!');
        assert.match(
            badge.title,
            /^Share to Vantorix: not shared\. The share host could not be reached: (Native host has exited|Error when communicating with the native messaging host)\.$/);
        assert.deepEqual(browser.posted(), []);
        assert.deepEqual(browser.wakeUps(), []);
    });
