// The extension's background: Chromium runs it as a service worker, Firefox as an event page that
// has loaded share.js before it. It shares the page of a tab (toolbar button, context menu on a
// page or a selection) or a link (context menu on a link) through the native share host, and shows
// the outcome on the toolbar button.
'use strict';

if (typeof JotflareShare === 'undefined' && typeof importScripts === 'function') {
    importScripts('share.js');
}

const menus = [
    {id: 'share-page', title: 'Share Page to Vantorix', contexts: ['page']},
    {id: 'share-selection', title: 'Share Selection to Vantorix', contexts: ['selection']},
    {id: 'share-link', title: 'Share Link to Vantorix', contexts: ['link']},
];

// How long the outcome stays on the button.
const badgeMilliseconds = 4000;

// One call of a callback-style extension function as a promise; the browser's error (lastError)
// rejects it. The callback form is the one that Chromium and Firefox both offer under `chrome`.
function call(fn, ...args) {
    return new Promise((resolve, reject) => {
        fn(...args, (value) => {
            const error = chrome.runtime.lastError;
            if (error) {
                reject(new Error(error.message));
            } else {
                resolve(value);
            }
        });
    });
}

// The callback of a call whose failure changes nothing: a change to the button of a tab that has
// been closed meanwhile, a menu entry that exists already.
const ignoreError = () => void chrome.runtime.lastError;

function createMenus() {
    chrome.contextMenus.removeAll(() => {
        for (const menu of menus) {
            chrome.contextMenus.create(menu, ignoreError);
        }
    });
}

chrome.runtime.onInstalled.addListener(createMenus);
chrome.runtime.onStartup.addListener(createMenus);

const badgeTimers = new Map();

function showOutcome(result, tabId, leftOut) {
    const badge = JotflareShare.badgeOf(result, leftOut);
    const where = tabId === undefined ? {} : {tabId};
    // The tooltip first: the browser applies the calls in order, so a badge that shows has its
    // tooltip already.
    chrome.action.setTitle({title: badge.title, ...where}, ignoreError);
    chrome.action.setBadgeBackgroundColor({color: badge.color, ...where}, ignoreError);
    chrome.action.setBadgeText({text: badge.text, ...where}, ignoreError);
    clearTimeout(badgeTimers.get(tabId));
    const clear = () => {
        badgeTimers.delete(tabId);
        chrome.action.setBadgeText({text: '', ...where}, ignoreError);
        chrome.action.setTitle({title: 'Share to Vantorix', ...where}, ignoreError);
    };
    badgeTimers.set(tabId, setTimeout(clear, badgeMilliseconds));
}

async function send(built, tabId) {
    let result;
    if (built.error) {
        result = {posted: false, reason: built.error};
    } else {
        try {
            const reply =
                await call(chrome.runtime.sendNativeMessage, JotflareShare.hostName, built.request);
            result = JotflareShare.outcome(reply);
        } catch (error) {
            result = JotflareShare.outcome(undefined, error.message);
        }
    }
    showOutcome(result, tabId, built.leftOut);
    return result;
}

// Waits between the tries of the page script, in milliseconds.
const scriptRetries = [50, 100, 200];

// The page script's result in the tab's top frame, or null where no script may run (the browser's
// own pages, the extension stores) or it failed. The tab access that a click grants can reach the
// page's process a moment after the click's event reaches the worker, and until then an injection
// is refused as if the extension had no access: so a refusal is tried again a few times.
async function runPageScript(tabId) {
    for (let attempt = 0;; attempt += 1) {
        try {
            const results = await call(
                chrome.scripting.executeScript.bind(chrome.scripting),
                {target: {tabId}, files: ['page-script.js']});
            const result = results?.[0]?.result;
            return result !== null && typeof result === 'object' ? result : null;
        } catch {
            if (attempt === scriptRetries.length) {
                return null;
            }
            await new Promise((resolve) => setTimeout(resolve, scriptRetries[attempt]));
        }
    }
}

// A page share of `tab`; `selectionText` is what a context menu reports, used only where the page
// script cannot run. Resolves to the outcome.
async function sharePage(tab, selectionText) {
    const result = tab?.id === undefined ? null : await runPageScript(tab.id);
    return send(JotflareShare.pageRequest(result, tab, selectionText), tab?.id);
}

// A link share from a context menu's click information. Resolves to the outcome.
function shareLink(info, tab) { return send(JotflareShare.linkRequest(info), tab?.id); }

chrome.action.onClicked.addListener((tab) => void sharePage(tab));

chrome.contextMenus.onClicked.addListener((info, tab) => {
    if (info.menuItemId === 'share-link') {
        void shareLink(info, tab);
    } else if (info.menuItemId === 'share-page' || info.menuItemId === 'share-selection') {
        void sharePage(tab, info.selectionText);
    }
});
