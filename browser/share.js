// What the extension sends the share host and what it makes of the reply, as functions of plain
// values, so that they run the same in the browser's background and under node.
//
// A request is the share program's manifest, {"items": [ITEM]}: a page share is one item whose
// attachments are the page information (the page script's results in a property-list item) and
// the page's URL; a link share is one item with the link's URL and the link's text as the item's
// content text.
(function(global) {
'use strict';

const hostName = 'com.ketterly.vantorix.jotflare';
const resultsKey = 'NSExtensionJavaScriptPreprocessingResultsKey';

function text(value) { return typeof value === 'string' && value !== '' ? value : null; }

function urlAttachment(url) { return {types: ['public.url'], items: {'public.url': {url}}}; }

// The page information to send: the page script's result where it ran, else what the tab
// tells (pages where no script may run, such as the browser's own), with the selection that a
// context menu reports. Only present, non-empty texts are kept.
function pageInfoOf(scriptResult, tab, selectionText) {
    const from = scriptResult !== null && typeof scriptResult === 'object' ?
        scriptResult :
        {url: tab?.url, title: tab?.title, selection: selectionText};
    const info = {};
    for (const key of ['url', 'title', 'selection']) {
        const value = text(from[key]);
        if (value !== null) {
            info[key] = value;
        }
    }
    return info;
}

// The request of a page share, or {error} when there is no page address to share.
function pageRequest(scriptResult, tab, selectionText) {
    const info = pageInfoOf(scriptResult, tab, selectionText);
    const url = info.url ?? text(tab?.url);
    if (url === null) {
        return {error: 'This tab has no address to share.'};
    }
    const pageInformation = {
        types: ['com.apple.property-list'],
        items: {'com.apple.property-list': {dictionary: {[resultsKey]: info}}},
    };
    return {request: {items: [{attachments: [pageInformation, urlAttachment(url)]}]}};
}

// The request of a link share from a context menu's click information. Chromium gives the
// link's text as linkText in recent versions; older ones give only the selection, if any.
function linkRequest(info) {
    const url = text(info?.linkUrl);
    if (url === null) {
        return {error: 'The link has no address to share.'};
    }
    const item = {attachments: [urlAttachment(url)]};
    const title = text(info.linkText) ?? text(info.selectionText);
    if (title !== null) {
        return {request: {items: [{contentText: title, ...item}]}};
    }
    return {request: {items: [item]}};
}

// The outcome of one share: the host's reply, or the browser's error when the host could not
// be reached (then reply is undefined). {posted: true} or {posted: false, reason}.
function outcome(reply, browserError) {
    if (browserError) {
        return {posted: false, reason: `The share host could not be reached: ${browserError}`};
    }
    // A completed request that posted nothing: the page held nothing the share keeps (only
    // web links are), or the mailbox could not be written.
    if (reply !== null && typeof reply === 'object' && reply.ok === true &&
        reply.posted === false) {
        return {
            posted: false,
            reason: 'Nothing was posted: the page held nothing to share, or the mailbox could ' +
                'not be written (the share\'s log says which).',
        };
    }
    if (reply !== null && typeof reply === 'object' && reply.ok === true) {
        return {posted: true};
    }
    if (reply !== null && typeof reply === 'object' && typeof reply.error === 'string' &&
        reply.error !== '') {
        return {posted: false, reason: reply.error};
    }
    return {posted: false, reason: 'The share host gave no answer that it understood.'};
}

// What the toolbar button shows for an outcome.
function badgeOf(result) {
    return result.posted ?
        {text: '✓', color: '#1a7f37', title: 'Share to Vantorix: shared'} :
        {text: '!', color: '#cf222e', title: `Share to Vantorix: not shared. ${result.reason}`};
}

const api = {
    hostName,
    pageInfoOf,
    pageRequest,
    linkRequest,
    outcome,
    badgeOf
};
if (typeof module === 'object' && module.exports) {
    module.exports = api;
} else {
    global.JotflareShare = api;
}
})(typeof globalThis === 'object' ? globalThis : this);
