'use strict';
// The extension's share logic without a browser: the requests it sends the share host, exactly as
// the host reads them, and what it makes of the host's reply.

const assert = require('node:assert/strict');
const test = require('node:test');

const {pageRequest, linkRequest, outcome} = require('../../browser/share');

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
            // The browser's own pages and the extension stores, where no script may run.
            name: 'no script result: the tab\'s address and title, and the menu\'s selection',
            args: [null, {...tab, url: 'chrome://version/'}, 'picked words'],
            want: pageShare(
                {url: 'chrome://version/', title: 'The tab', selection: 'picked words'},
                'chrome://version/'),
        },
        {
            name: 'no script result on a tab without a title',
            args: [undefined, {id: 4, url: 'about:blank', title: ''}],
            want: pageShare({url: 'about:blank'}, 'about:blank'),
        },
        {
            name: 'no address anywhere',
            args: [null, {id: 4}],
            want: {error: 'This tab has no address to share.'},
        },
    ];
    for (const c of cases) {
        await t.test(c.name, () => assert.deepEqual(pageRequest(...c.args), c.want));
    }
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
