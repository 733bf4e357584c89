'use strict';
// The extension's background against a stand-in of the browser's `chrome` object: which request a
// click or a context-menu entry sends, how a refused injection is tried again, and what the button
// shows. The stand-in answers in the callback style with lastError, as Chromium and Firefox do.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');
const vm = require('node:vm');

const folder = path.join(__dirname, '..', '..', 'browser');
const sources = ['share.js', 'background.js'].map(
    (name) => ({name, text: fs.readFileSync(path.join(folder, name), 'utf8')}));

// A browser whose injections give `scripts` in turn (an Error is a refusal; the last one stays),
// whose host answers `reply` (an Error: the host cannot be reached).
function browser({scripts, reply}) {
    const seen = {injections: 0, requests: [], badge: {}, title: {}};
    const listeners = {};
    const event = (name) => ({addListener: (fn) => void (listeners[name] = fn)});
    const answer = (callback, error, value) => {
        chrome.runtime.lastError = error ? {message: error.message} : undefined;
        callback(value);
        chrome.runtime.lastError = undefined;
    };
    const chrome = {
        runtime: {
            lastError: undefined,
            onInstalled: event('installed'),
            onStartup: event('startup'),
            sendNativeMessage(host, request, callback) {
                seen.requests.push({host, request});
                setImmediate(() => answer(callback, reply instanceof Error && reply, reply));
            },
        },
        scripting: {
            executeScript(details, callback) {
                const result = scripts[Math.min(seen.injections++, scripts.length - 1)];
                assert.deepEqual([...details.files], ['page-script.js']);
                setImmediate(() => answer(callback, result instanceof Error && result, [{result}]));
            },
        },
        action: {
            onClicked: event('clicked'),
            setBadgeText: ({text, tabId}) => void (seen.badge[tabId] = text),
            setBadgeBackgroundColor: () => {},
            setTitle: ({title, tabId}) => void (seen.title[tabId] = title),
        },
        contextMenus: {
            onClicked: event('menu'),
            removeAll: (callback) => callback(),
            create: () => {},
        },
    };
    // The badge's clearing, seconds away, must not keep the test alive; the waits between the
    // tries of an injection must.
    const setTimeout = (fn, ms) => {
        const timer = globalThis.setTimeout(fn, ms);
        return ms >= 1000 ? timer.unref() : timer;
    };
    const context = vm.createContext({chrome, setTimeout, clearTimeout});
    for (const source of sources) {
        vm.runInContext(source.text, context, {filename: source.name});
    }
    return {seen, listeners, context};
}

const tab = {
    id: 7,
    url: 'https://example.com/a',
    title: 'A page'
};
const info = {
    url: 'https://example.com/a',
    title: 'A page',
    selection: 'words'
};
const refused = new Error('Cannot access contents of the page.');

// Waits until the stand-in has seen one request.
async function requested(seen) {
    const end = Date.now() + 5000;
    while (seen.requests.length === 0) {
        assert.ok(Date.now() < end, 'no request was sent');
        await new Promise((resolve) => setTimeout(resolve, 5));
    }
}

// The page information of a page share request.
const pageInfoOf = (request) => request.items[0]
                                    .attachments[0]
                                    .items['com.apple.property-list']
                                    .dictionary.NSExtensionJavaScriptPreprocessingResultsKey;

test(
    'a click shares the page script\'s result, tried again while the page refuses it',
    async (t) => {
        const cases = [
            {name: 'the script runs at once', scripts: [info], injections: 1, info},
            {
                name: 'the tab access arrives late',
                scripts: [refused, refused, info],
                injections: 3,
                info
            },
            {
                name: 'a page where no script may run: the tab\'s address and title',
                scripts: [refused],
                injections: 4,
                info: {url: 'https://example.com/a', title: 'A page'},
            },
        ];
        for (const c of cases) {
            await t.test(c.name, async () => {
                const {seen, context} = browser({scripts: c.scripts, reply: {ok: true}});
                const outcome = await context.sharePage(tab);
                assert.equal(seen.injections, c.injections);
                assert.equal(seen.requests.length, 1);
                assert.equal(seen.requests[0].host, 'com.ketterly.vantorix.jotflare');
                assert.deepEqual({...pageInfoOf(seen.requests[0].request)}, c.info);
                assert.deepEqual({...outcome}, {posted: true});
                assert.equal(seen.badge[7], '✓');
            });
        }
    });

test('the button and the menus reach the share', async (t) => {
    await t.test('the toolbar button', async () => {
        const {seen, listeners} = browser({scripts: [info], reply: {ok: true}});
        listeners.clicked(tab);
        await requested(seen);
        assert.deepEqual({...pageInfoOf(seen.requests[0].request)}, info);
    });
    await t.test('the link entry', async () => {
        const {seen, listeners} = browser({scripts: [info], reply: {ok: true}});
        listeners.menu(
            {menuItemId: 'share-link', linkUrl: 'https://example.com/b', linkText: 'B'}, tab);
        await requested(seen);
        assert.equal(seen.injections, 0);
        assert.deepEqual(JSON.parse(JSON.stringify(seen.requests[0].request)), {
            items: [{
                contentText: 'B',
                attachments: [
                    {types: ['public.url'], items: {'public.url': {url: 'https://example.com/b'}}}
                ],
            }],
        });
    });
    await t.test('the selection entry on a page where no script may run', async () => {
        const {seen, listeners} = browser({scripts: [refused], reply: {ok: true}});
        listeners.menu({menuItemId: 'share-selection', selectionText: 'picked'}, tab);
        await requested(seen);
        assert.deepEqual(
            {...pageInfoOf(seen.requests[0].request)},
            {url: 'https://example.com/a', title: 'A page', selection: 'picked'});
    });
});

test('a share that was not posted shows "!" and why', async (t) => {
    const cases = [
        {
            name: 'the host cannot be reached',
            reply: new Error('Specified native messaging host not found.'),
            title: 'Share to Vantorix: not shared. The share host could not be reached: ' +
                'Specified native messaging host not found.',
        },
        {
            name: 'the host refuses the request',
            reply: {ok: false, error: 'The request is not a share.'},
            title: 'Share to Vantorix: not shared. The request is not a share.',
        },
    ];
    for (const c of cases) {
        await t.test(c.name, async () => {
            const {seen, context} = browser({scripts: [info], reply: c.reply});
            const outcome = await context.sharePage(tab);
            assert.equal(outcome.posted, false);
            assert.equal(seen.badge[7], '!');
            assert.equal(seen.title[7], c.title);
        });
    }
});
