'use strict';
// The extension's share logic without a browser: the requests it sends the share host, exactly as
// the host reads them, and what it makes of the host's reply.

const assert = require('node:assert/strict');
const test = require('node:test');

const {pageRequest, linkRequest, outcome, longestRequest} = require('../../browser/share');

// The page share of a page at `url` with `info` as its page information.
const pageShare = (info, url) => ({
    request: {
        items: [{
            attachments: [
                {
                    types: ['com.apple.property-list'],
                    items: {
                        'com.apple.property-list':
                            {dictionary: {NSExtensionJavaScriptPreprocessingResultsKey: info}},
                    },
                },
                {types: ['public.url'], items: {'public.url': {url}}},
            ],
        }],
    },
});

const tab = {
    id: 4,
    url: 'https://example.com/tab',
    title: 'The tab'
};

test('a page share carries the page information and the page\'s URL', async (t) => {
    const cases = [
        {
            name: 'the page script\'s result as it is',
            args: [{url: 'https://example.com/a', title: 'A page', selection: 'words'}, tab],
            want: pageShare(
                {url: 'https://example.com/a', title: 'A page', selection: 'words'},
                'https://example.com/a'),
        },
        {
            name: 'empty and non-text values left out',
            args: [{url: 'https://example.com/a', title: '', selection: 7, extra: 'x'}, tab],
            want: pageShare({url: 'https://example.com/a'}, 'https://example.com/a'),
        },
        {
            name: 'a result without an address: the tab\'s URL stands for the page',
            args: [{title: 'A page'}, tab],
            want: pageShare({title: 'A page'}, 'https://example.com/tab'),
        },
        {
            // The extension stores, where no script may run but the click grants the tab.
            name: 'no script result: the tab\'s web address and title, and the menu\'s selection',
            args: [null, tab, 'picked words'],
            want: pageShare(
                {url: 'https://example.com/tab', title: 'The tab', selection: 'picked words'},
                'https://example.com/tab'),
        },
        ...[{name: 'a browser\'s own page', tab: {...tab, url: 'chrome://version/'}},
            {name: 'a page of no web address', tab: {id: 4, url: 'about:blank', title: ''}},
            {name: 'a tab whose address the extension is not given', tab: {id: 4}},
    ].map((c) => ({
              name: `no script result on ${c.name}: nothing to share`,
              args: [null, c.tab],
              want: {error: 'Only web pages can be shared, not the browser\'s own pages.'},
          })),
    ];
    for (const c of cases) {
        await t.test(c.name, () => assert.deepEqual(pageRequest(...c.args), c.want));
    }
});

test('a selection too large for one message is left out, and the page shared', async (t) => {
    const url = 'https://example.com/a';
    const near = longestRequest - 1024;
    const cases = [
        {name: 'just within the bound', selection: 'x'.repeat(near), kept: true},
        {name: 'just past the bound', selection: 'x'.repeat(longestRequest), kept: false},
        // The bound is on bytes: two each here, though the text is as long as the first one.
        {name: 'past it in UTF-8 only', selection: 'é'.repeat(near), kept: false},
    ];
    for (const c of cases) {
        await t.test(c.name, () => {
            const built = pageRequest({url, title: 'A page', selection: c.selection}, tab);
            const info =
                c.kept ? {url, title: 'A page', selection: c.selection} : {url, title: 'A page'};
            assert.deepEqual(built.request, pageShare(info, url).request);
            if (c.kept) {
                assert.equal(built.leftOut, undefined);
            } else {
                assert.match(
                    built.leftOut,
                    /^The selection was too large to send \(\d+\.\d MiB with the page; at most 63\.0 MiB\) and was left out\.$/);
            }
        });
    }
    await t.test('an address too large even without the selection', () => {
        const built =
            pageRequest({url: `${url}?${'q'.repeat(longestRequest)}`, selection: 'words'}, tab);
        assert.match(built.error, /^The page's address and title are too large to send/);
    });
});

test('a link share carries the link and its text as the content text', async (t) => {
    const link = 'https://example.com/notes?id=7';
    const cases = [
        {
            name: 'the link text of recent Chromium and of Firefox',
            info: {linkUrl: link, linkText: 'Field notes', selectionText: 'other'},
            contentText: 'Field notes',
        },
        {
            name: 'older Chromium: the selected text',
            info: {linkUrl: link, selectionText: 'Field notes'},
            contentText: 'Field notes',
        },
        {
            name: 'an empty link text: the selected text',
            info: {linkUrl: link, linkText: '', selectionText: 'Field notes'},
            contentText: 'Field notes',
        },
        {name: 'no text at all', info: {linkUrl: link, linkText: ''}, contentText: null},
    ];
    for (const c of cases) {
        await t.test(c.name, () => {
            const attachments = [{types: ['public.url'], items: {'public.url': {url: link}}}];
            const item =
                c.contentText === null ? {attachments} : {contentText: c.contentText, attachments};
            assert.deepEqual(linkRequest(c.info), {request: {items: [item]}});
        });
    }
    await t.test('no link address', () => {
        assert.deepEqual(
            linkRequest({linkText: 'Field notes'}), {error: 'The link has no address to share.'});
    });
});

test('the outcome of a share follows the host\'s reply', async (t) => {
    const cases = [
        {name: 'posted', reply: {ok: true, posted: true}, want: {posted: true}},
        {
            name: 'completed without a post',
            reply: {ok: true, posted: false},
            want: {
                posted: false,
                reason: 'Nothing was posted: the page held nothing to share, or the mailbox ' +
                    'could not be written (the share\'s log says which).',
            },
        },
        {
            name: 'refused, with the host\'s reason',
            reply: {ok: false, error: 'The request names a local file.'},
            want: {posted: false, reason: 'The request names a local file.'},
        },
        {
            name: 'a host that could not be reached',
            browserError: 'Specified native messaging host not found.',
            want: {
                posted: false,
                reason:
                    'The share host could not be reached: Specified native messaging host not found.',
            },
        },
        ...[null, 'ok', {ok: 'true'}, {ok: false}, {ok: false, error: ''}].map(
            (reply) => ({
                name: `a reply it does not understand: ${JSON.stringify(reply)}`,
                reply,
                want: {posted: false, reason: 'The share host gave no answer that it understood.'},
            })),
    ];
    for (const c of cases) {
        await t.test(c.name, () => assert.deepEqual(outcome(c.reply, c.browserError), c.want));
    }
});
