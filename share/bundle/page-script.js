// The page script: run in the page that is being shared, it gives the page information that the
// item reader takes from the property-list item, {url, title, selection}, leaving out a key whose
// value is absent or empty.
//
// Two callers load this one file:
// - the share extension's bundle, as its preprocessing script: the share sheet looks up the global
//   ExtensionPreprocessingJS and calls its run({completionFunction}) with the page loaded;
// - the browser extension, as a content script injected with scripting.executeScript({files}):
//   the value of the file's last expression is the result it gets back. It may also call the
//   global jotflarePageInfo() through executeScript({func}) once the file has been injected.
//
// The file declares nothing at the top level but what it assigns to the global object, so that
// injecting it twice into the same page is harmless.
(function(global) {
'use strict';

// Input types whose value has a selection range; for the others (email, number ...)
// selectionStart is null or throws.
const rangedInputTypes = new Set(['text', 'search', 'url', 'tel']);

function isTextField(element) {
    const name = element.localName;
    if (name === 'textarea') {
        return true;
    }
    return name === 'input' && rangedInputTypes.has((element.type || 'text').toLowerCase());
}

// The selected part of a text field's value, or null when it has no selection range.
function fieldSelection(element) {
    let start;
    let end;
    try {
        start = element.selectionStart;
        end = element.selectionEnd;
    } catch {
        return null;
    }
    if (typeof start !== 'number' || typeof end !== 'number' || end <= start) {
        return null;
    }
    return String(element.value).slice(start, end);
}

// The same-origin document inside a frame element, or null (another origin, or no frame).
function frameDocument(element) {
    if (element.localName !== 'iframe' && element.localName !== 'frame') {
        return null;
    }
    try {
        return element.contentDocument || null;
    } catch {
        return null;
    }
}

// The shadow root of an element, open or closed, or null. A page's own script sees only open
// roots; the browser extension's content script also sees closed ones, through
// chrome.dom.openOrClosedShadowRoot(element) in Chromium and the element's property
// openOrClosedShadowRoot in Firefox, so that a field inside a closed root is found as well.
function shadowRoot(element) {
    if (element.shadowRoot) {
        return element.shadowRoot;
    }
    const dom = global.chrome && global.chrome.dom;
    const ways = [
        () => dom.openOrClosedShadowRoot(element),
        () => element.openOrClosedShadowRoot,
    ];
    for (const way of ways) {
        try {
            const root = way();
            if (root) {
                return root;
            }
        } catch {
            // Not this browser's way, or not an element that can have a root.
        }
    }
    return null;
}

// The focused element, followed down through shadow roots and same-origin frames: the element
// itself and the document whose selection holds it.
function focused(document) {
    let doc = document;
    let element = doc.activeElement;
    for (;;) {
        if (!element) {
            return {doc, element: null};
        }
        const root = shadowRoot(element);
        if (root && root.activeElement) {
            element = root.activeElement;
            continue;
        }
        const inner = frameDocument(element);
        if (inner) {
            doc = inner;
            element = inner.activeElement;
            continue;
        }
        return {doc, element};
    }
}

function isPassword(element) {
    return element.localName === 'input' && String(element.type).toLowerCase() === 'password';
}

function selectionText(document) {
    const {doc, element} = focused(document);
    // Nothing of a password is shared, not even the bullets that stand for its characters in
    // the document's selection.
    if (element && isPassword(element)) {
        return '';
    }
    if (element && isTextField(element)) {
        const text = fieldSelection(element);
        if (text !== null) {
            return text;
        }
    }
    const view = doc.defaultView || global;
    const selection = view.getSelection ? view.getSelection() : null;
    return selection ? selection.toString() : '';
}

function pageInfo(document) {
    const doc = document || global.document;
    const info = {};
    const url = String(doc.location ? doc.location.href : doc.URL || '');
    if (url !== '') {
        info.url = url;
    }
    const title = String(doc.title || '');
    if (title !== '') {
        info.title = title;
    }
    const selection = selectionText(doc);
    if (selection !== '') {
        info.selection = selection;
    }
    return info;
}

global.jotflarePageInfo = pageInfo;
global.ExtensionPreprocessingJS = {
    run(parameters) { parameters.completionFunction(pageInfo()); },
    finalize() {},
};
if (typeof module === 'object' && module.exports) {
    module.exports = {pageInfo};
}
return global.document ? pageInfo() : undefined;
})(typeof globalThis === 'object' ? globalThis : this);
