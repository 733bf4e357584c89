'use strict';
// The page script against small stand-in documents, run the two ways its callers run it: as a
// content script whose last expression is the result, and through the share sheet's
// ExtensionPreprocessingJS.run. The documents behave as Firefox's and the share sheet's web view
// do, whose document selection leaves out the selection inside a text field, so that the field's
// own selection range is what must be found (Chromium reports it either way). real-browser.test.js
// shares from both browsers for real.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');
const vm = require('node:vm');

const source =
    fs.readFileSync(path.join(__dirname, '..', '..', 'share', 'bundle', 'page-script.js'), 'utf8');

// A document at `url` titled `title` whose own selection reads `selection`, with `active` focused.
function page({url = 'https://example.com/a', title = 'A page', selection = '', active = null}) {
    return {
        location: {href: url},
        title,
        activeElement: active,
        defaultView: {getSelection: () => ({toString: () => selection})},
    };
}

const field = (localName, value, start, end, type) =>
    ({localName, type, value, selectionStart: start, selectionEnd: end});
const draft = () => field('textarea', 'alpha beta gamma', 6, 10);

const cases = [
    {
        name: 'a page with selected text',
        doc: page({selection: 'the chosen words'}),
        info: {url: 'https://example.com/a', title: 'A page', selection: 'the chosen words'},
    },
    {
        name: 'an empty title and no selection are left out',
        doc: page({title: ''}),
        info: {url: 'https://example.com/a'},
    },
    {
        name: 'a selection of blanks is the page\'s to give',
        doc: page({selection: ' \n '}),
        info: {url: 'https://example.com/a', title: 'A page', selection: ' \n '},
    },
    {
        name: 'a focused text area gives its selected part',
        doc: page({active: draft()}),
        info: {url: 'https://example.com/a', title: 'A page', selection: 'beta'},
    },
    {
        name: 'a text area in an open shadow root',
        doc: page({active: {localName: 'div', shadowRoot: {activeElement: draft()}}}),
        info: {url: 'https://example.com/a', title: 'A page', selection: 'beta'},
    },
    {
        name: 'a text field in a same-origin frame, not the top document\'s selection',
        doc: page({
            selection: 'words outside the frame',
            active: {
                localName: 'iframe',
                contentDocument: page({
                    url: 'https://example.com/frame',
                    active: field('input', 'north south east', 6, 11, 'search'),
                }),
            },
        }),
        info: {url: 'https://example.com/a', title: 'A page', selection: 'south'},
    },
    {
        name: 'text selected in a same-origin frame\'s own document',
        doc: page({
            active: {
                localName: 'iframe',
                contentDocument: page({selection: 'framed words', active: {localName: 'body'}}),
            },
        }),
        info: {url: 'https://example.com/a', title: 'A page', selection: 'framed words'},
    },
    {
        name: 'a frame of another origin: the top document\'s selection',
        doc: page({
            selection: 'top words',
            active: {localName: 'iframe', contentDocument: null},
        }),
        info: {url: 'https://example.com/a', title: 'A page', selection: 'top words'},
    },
    {
        name: 'a field with only a caret: the document\'s selection',
        doc: page({selection: 'elsewhere', active: field('textarea', 'alpha', 3, 3)}),
        info: {url: 'https://example.com/a', title: 'A page', selection: 'elsewhere'},
    },
    {
        // Chromium's document selection shows the bullets of a selected password.
        name: 'nothing of a selected password is shared',
        doc: page({selection: '•••••••', active: field('input', 'hunter2', 0, 7, 'password')}),
        info: {url: 'https://example.com/a', title: 'A page'},
    },
    {
        name: 'an input type without a selection range (its selectionStart throws)',
        doc: page({
            selection: 'the chosen words',
            active: {
                localName: 'input',
                type: 'email',
                value: 'someone@example.com',
                get selectionStart() { throw new Error('InvalidStateError'); },
            },
        }),
        info: {url: 'https://example.com/a', title: 'A page', selection: 'the chosen words'},
    },
];

test('the page script gives what the page shows, to both of its callers', async (t) => {
    for (const c of cases) {
        await t.test(c.name, () => {
            const global = {document: c.doc, getSelection: c.doc.defaultView.getSelection};
            const result = vm.runInNewContext(source, global);
            assert.deepEqual({...result}, c.info, 'the content script\'s result');

            const given = [];
            global.ExtensionPreprocessingJS.run({completionFunction: (info) => given.push(info)});
            assert.deepEqual(
                given.map((info) => ({...info})), [c.info], 'the share sheet\'s result');
        });
    }
});

test('injecting the page script twice into one page is harmless', () => {
    const doc = page({selection: 'again'});
    const global = {document: doc, getSelection: doc.defaultView.getSelection};
    vm.runInNewContext(source, global);
    assert.deepEqual(
        {...vm.runInNewContext(source, global)},
        {url: 'https://example.com/a', title: 'A page', selection: 'again'});
});
