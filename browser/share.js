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

// The longest request sent, in bytes of its JSON text: under the 64 MiB that Chromium lets one
// native message hold and that the host reads, with room for the browser's own serialisation.
const longestRequest = 63 * 1024 * 1024;

const mebibytes = (bytes) => `${(bytes / (1024 * 1024)).toFixed(1)} MiB`;

// The length of `value`'s JSON text in UTF-8, or the first length found past `longest`.
function jsonLength(value, longest) {
    const json = JSON.stringify(value);
    // A UTF-16 unit takes one to three bytes: most texts are decided without encoding them.
    if (json.length > longest || json.length * 3 <= longest) {
        return json.length;
    }
    return new TextEncoder().encode(json).length;
}

const ownPage = 'Only web pages can be shared, not the browser\'s own pages.';

// The request of a page share, or {error} when there is no page address to share. The page
// script runs on every web page; where it could not run, the tab's web address stands in, and a
// browser's own page (whose address the extension is not given, or is not a web address) cannot
// be shared. A selection that would make the request too long for one message is left out:
// then `leftOut` says so, for the button's tooltip.
function pageRequest(scriptResult, tab, selectionText) {
    const info = pageInfoOf(scriptResult, tab, selectionText);
    const url = info.url ?? text(tab?.url);
    const ran = scriptResult !== null && typeof scriptResult === 'object';
    if (url === null || (!ran && !/^https?:/i.test(url))) {
        return {error: ownPage};
    }
    const make = () => ({
        items: [{
            attachments: [
                {
                    types: ['com.apple.property-list'],
                    items: {'com.apple.property-list': {dictionary: {[resultsKey]: info}}},
                },
                urlAttachment(url),
            ],
        }],
    });
    let request = make();
    const length = jsonLength(request, longestRequest);
    if (length <= longestRequest) {
        return {request};
    }
    if (info.selection !== undefined) {
        delete info.selection;
        request = make();
        if (jsonLength(request, longestRequest) <= longestRequest) {
            return {
                request,
                leftOut: `The selection was too large to send (${mebibytes(length)} with the ` +
                    `page; at most ${mebibytes(longestRequest)}) and was left out.`,
            };
        }
    }
    return {error: `The page's address and title are too large to send (${mebibytes(length)}).`};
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

// What the toolbar button shows for an outcome; `leftOut` says what of the page was not sent.
function badgeOf(result, leftOut) {
    const after = leftOut ? ` ${leftOut}` : '';
    return result.posted ? {
        text: '✓',
        color: '#1a7f37',
        title: `Share to Vantorix: shared${after ? '.' : ''}${after}`
    } :
                           {
                               text: '!',
                               color: '#cf222e',
                               title: `Share to Vantorix: not shared. ${result.reason}${after}`
                           };
}

const api = {
    hostName,
    longestRequest,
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
