'use strict';
// A real Chromium with the unpacked extension loaded, in a scratch folder of its own: a profile
// whose NativeMessagingHosts/ names a wrapper of the share host, the host's group container, a
// recorder in place of the wake-up opener, and a HOME for Chromium's own writes. Also a small web
// server on 127.0.0.1 and the shares that reach the mailbox. The tests and the benchmark share it.

const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');

const extensionId = 'pdljnfoajljfpehlcaiojeeeopjagohp';
const hostName = 'com.ketterly.vantorix.jotflare';
// Debian's real binary: /usr/bin/chromium is a wrapper script that adds flags of its own.
const chromiumPath = process.env.JOTFLARE_CHROMIUM || '/usr/lib/chromium/chromium';

function loadPlaywright() {
    try {
        return require('playwright-core');
    } catch {
        return null;
    }
}

// Why the browser cannot be driven here, or null when it can.
function missing({host, extension}) {
    if (process.env.JOTFLARE_BROWSER_SKIP) {
        return process.env.JOTFLARE_BROWSER_SKIP;
    }
    if (!host) {
        return 'the host program is not built';
    }
    if (!extension || !fs.existsSync(path.join(extension, 'manifest.json'))) {
        return `no built browser extension in "${extension ?? ''}"`;
    }
    try {
        fs.accessSync(chromiumPath, fs.constants.X_OK);
    } catch {
        return `no Chromium at ${chromiumPath} (tools/dev deps installs Debian's chromium)`;
    }
    if (loadPlaywright() === null) {
        return 'playwright-core is not installed in tests/browser/node_modules (tools/dev deps installs it)';
    }
    return null;
}

const quote = (text) => `'${String(text).replace(/'/g, `'\\''`)}'`;

function script(file, body) { fs.writeFileSync(file, `#!/bin/sh\n${body}\n`, {mode: 0o755}); }

// The share folders posted so far, each as its name and parsed share.json. A folder still being
// written (".partial") is not one yet.
function posted(container) {
    const mailbox = path.join(container, 'JotFlareShares');
    if (!fs.existsSync(mailbox)) {
        return [];
    }
    return fs.readdirSync(mailbox)
        .filter((name) => !name.endsWith('.partial'))
        .map((name) => ({
                 name,
                 share: JSON.parse(fs.readFileSync(path.join(mailbox, name, 'share.json'), 'utf8')),
             }));
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Starts Chromium. `host` is the share host program, `extension` the unpacked extension folder.
async function startBrowser({host, extension}) {
    const {chromium} = loadPlaywright();
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'jotflare-browser-'));
    const profile = path.join(dir, 'profile');
    const container = path.join(dir, 'container');
    const home = path.join(dir, 'home');
    const woken = path.join(dir, 'woken');
    const hostLog = path.join(dir, 'host.log');
    for (const folder of [path.join(profile, 'NativeMessagingHosts'), container, home]) {
        fs.mkdirSync(folder, {recursive: true});
    }
    const recorder = path.join(dir, 'recorder');
    script(recorder, `printf '%s\\n' "$*" >>${quote(woken)}`);
    const wrapper = path.join(dir, 'host');
    script(
        wrapper,
        `JOTFLARE_GROUP_CONTAINER=${quote(container)} exec ${quote(host)} --log stderr ` +
            `--opener ${quote(recorder)} "$@" 2>>${quote(hostLog)}`);
    fs.writeFileSync(
        path.join(profile, 'NativeMessagingHosts', `${hostName}.json`), JSON.stringify({
            name: hostName,
            description: 'The share host of the tests',
            path: wrapper,
            type: 'stdio',
            allowed_origins: [`chrome-extension://${extensionId}/`],
        }));

    const env = {...process.env, HOME: home};
    delete env.JOTFLARE_GROUP_CONTAINER;
    let context;
    let session;
    let worker;
    try {
        context = await chromium.launchPersistentContext(profile, {
            executablePath: chromiumPath,
            headless: true,
            args: [`--disable-extensions-except=${extension}`, `--load-extension=${extension}`],
            env,
        });
        session = await context.browser().newBrowserCDPSession();
        // A click on the button before the worker's script has registered its listeners is lost,
        // so nothing is clicked before the worker has run that far.
        worker = context.serviceWorkers().find(
                     (worker) => worker.url().startsWith(`chrome-extension://${extensionId}/`)) ??
            await context.waitForEvent('serviceworker');
        while (!await worker.evaluate(() => typeof shareLink === 'function')) {
            await sleep(10);
        }
    } catch (error) {
        await context?.close();
        fs.rmSync(dir, {recursive: true, force: true});
        throw error;
    }

    const given = new Set();
    return {
        context,
        container,
        hostLog,
        // The arguments of each run of the wake-up opener, one line each.
        wakeUps: () =>
            fs.existsSync(woken) ? fs.readFileSync(woken, 'utf8').split('\n').slice(0, -1) : [],
        posted: () => posted(container),
        // The extension's service worker.
        worker: () => worker,
        // The badge and the tooltip that the extension shows on the tab of `page` once a share
        // from it has been answered.
        async badge(page, timeoutMs = 10000) {
            const end = Date.now() + timeoutMs;
            for (;;) {
                const badge = await worker.evaluate(async (url) => {
                    // Without the tabs permission a tab's address shows only where the extension
                    // was granted the tab, as a click grants it.
                    const tab = (await chrome.tabs.query({})).find((tab) => tab.url === url);
                    return tab ? {
                        text: await chrome.action.getBadgeText({tabId: tab.id}),
                        title: await chrome.action.getTitle({tabId: tab.id}),
                    } :
                                 null;
                }, page.url());
                if (badge && badge.text !== '') {
                    return badge;
                }
                if (Date.now() > end) {
                    throw new Error(`no outcome on the button of ${page.url()} after ${
                        timeoutMs} ms (${JSON.stringify(badge)}); the host's log:\n${
                        fs.existsSync(hostLog) ? fs.readFileSync(hostLog, 'utf8') : ''}`);
                }
                await sleep(10);
            }
        },
        // Presses the extension's toolbar button on the tab that shows `page`, as a person does:
        // the button's click runs with the tab's activeTab grant.
        async click(page) {
            const {targetInfos} =
                await session.send('Target.getTargets', {filter: [{type: 'tab'}]});
            const tab = targetInfos.find((target) => target.url === page.url());
            if (!tab) {
                throw new Error(`no tab target shows ${page.url()}`);
            }
            await session.send(
                'Extensions.triggerAction', {id: extensionId, targetId: tab.targetId});
        },
        // Waits until a share has been posted that no call before gave; all such shares.
        async newShares(timeoutMs = 10000) {
            const end = Date.now() + timeoutMs;
            for (;;) {
                const found = posted(container).filter((share) => !given.has(share.name));
                if (found.length > 0) {
                    found.forEach((share) => given.add(share.name));
                    return found;
                }
                if (Date.now() > end) {
                    const log = fs.existsSync(hostLog) ? fs.readFileSync(hostLog, 'utf8') : '';
                    throw new Error(
                        `no new share posted after ${timeoutMs} ms; the host's log:\n${log}`);
                }
                await sleep(2);
            }
        },
        async close() {
            await context.close();
            fs.rmSync(dir, {recursive: true, force: true});
        },
    };
}

// A web server on 127.0.0.1 answering each path of `pages` with its HTML; url(path) is its address.
async function serve(pages) {
    const server = http.createServer((request, response) => {
        const body = pages[new URL(request.url, 'http://x').pathname];
        response.writeHead(
            body === undefined ? 404 : 200, {'content-type': 'text/html; charset=utf-8'});
        response.end(body ?? 'not here');
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const {port} = server.address();
    return {
        url: (pathname) => `http://127.0.0.1:${port}${pathname}`,
        close: () => new Promise((resolve) => server.close(resolve)),
    };
}

module.exports = {
    extensionId,
    chromiumPath,
    missing,
    startBrowser,
    serve
};
