'use strict';
// A real browser (Debian's Chromium or Firefox) with the unpacked extension loaded, in a scratch
// folder of its own: a HOME whose host manifests `tools/dev browser-setup` wrote, naming a wrapper
// of the share host, the host's group container, a recorder in place of the wake-up opener, and
// the arguments that the browser started the host with. Also a small web server on 127.0.0.1 and
// the shares that reach the mailbox. The tests and the benchmark share it. puppeteer-core drives
// both browsers (Chromium over its DevTools protocol, Firefox over WebDriver BiDi) and never
// downloads a browser of its own.

const childProcess = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');

const extensionId = 'pdljnfoajljfpehlcaiojeeeopjagohp';
const geckoId = 'jotflare@vantorix.ketterly.com';
const root = path.join(__dirname, '..', '..');

// Debian's real binaries: /usr/bin/chromium and /usr/bin/firefox-esr are wrapper scripts.
const binaries = {
    chromium: process.env.JOTFLARE_CHROMIUM || '/usr/lib/chromium/chromium',
    firefox: process.env.JOTFLARE_FIREFOX || '/usr/lib/firefox-esr/firefox-esr',
};
const debianPackages = {
    chromium: 'chromium',
    firefox: 'firefox-esr'
};

function loadPuppeteer() {
    try {
        return require('puppeteer-core');
    } catch {
        return null;
    }
}

// Why `browser` cannot be driven here, or null when it can.
function missing({browser, host, extension}) {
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
        fs.accessSync(binaries[browser], fs.constants.X_OK);
    } catch {
        return `no ${browser} at ${binaries[browser]} (tools/dev deps installs Debian's ${
            debianPackages[browser]})`;
    }
    const major = Number(process.versions.node.split('.')[0]);
    if (major < 18) {
        return `puppeteer-core needs Node.js 18 or later, and this is ${process.version}`;
    }
    if (loadPuppeteer() === null) {
        return 'puppeteer-core is not installed in tests/browser/node_modules (tools/dev deps installs it)';
    }
    return null;
}

const quote = (text) => `'${String(text).replace(/'/g, `'\\''`)}'`;

function script(file, body) { fs.writeFileSync(file, `#!/bin/sh\n${body}\n`, {mode: 0o755}); }

const readLines = (file) =>
    fs.existsSync(file) ? fs.readFileSync(file, 'utf8').split('\n').slice(0, -1) : [];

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

// Waits for `probe` to give something other than null or undefined.
async function until(probe, timeoutMs, describe) {
    const end = Date.now() + timeoutMs;
    for (;;) {
        const value = await probe();
        if (value !== null && value !== undefined) {
            return value;
        }
        if (Date.now() > end) {
            throw new Error(`${describe()} after ${timeoutMs} ms`);
        }
        await sleep(5);
    }
}

// The host manifests for `host`, written into `home` by `tools/dev browser-setup` as it writes
// them for a person: Chromium's into ~/.config/chromium/NativeMessagingHosts/, Firefox's into
// ~/.mozilla/native-messaging-hosts/.
function browserSetup(home, host) {
    const env = {...process.env, HOME: home, JOTFLARE_SHARE_HOST: host};
    delete env.XDG_CONFIG_HOME;
    const result = childProcess.spawnSync(
        path.join(root, 'tools', 'dev'), ['browser-setup'], {env, encoding: 'utf8'});
    if (result.status !== 0) {
        throw new Error(`tools/dev browser-setup failed: ${result.stderr}`);
    }
}

// The part of the harness that differs between the browsers: start, the toolbar button, the
// badge, and the context menu's click.
const drivers = {
    // Chromium with the profile in ~/.config/chromium, where browser-setup's manifest lies.
    async chromium(puppeteer, {extension, home, env}) {
        const browser = await puppeteer.launch({
            executablePath: binaries.chromium,
            headless: true,
            userDataDir: path.join(home, '.config', 'chromium'),
            ignoreDefaultArgs: ['--disable-extensions'],
            args: [
                `--disable-extensions-except=${extension}`,
                `--load-extension=${extension}`,
                // Chromium refuses to start its sandbox as root.
                ...(process.getuid() === 0 ? ['--no-sandbox'] : []),
            ],
            env,
        });
        try {
            const session = await browser.target().createCDPSession();
            // A click on the button before the worker's script has registered its listeners is
            // lost, so nothing is clicked before the worker has run that far.
            const target = await browser.waitForTarget(
                (target) => target.type() === 'service_worker' &&
                    target.url().startsWith(`chrome-extension://${extensionId}/`));
            const worker = await target.worker();
            await until(
                async () => await worker.evaluate(() => typeof shareLink === 'function') || null,
                10000, () => 'the extension\'s worker did not start');
            return {
                browser,
                worker,
                // Presses the toolbar button on the tab of `page`: Extensions.triggerAction runs
                // the button's click with the tab's activeTab grant, as a person's click does.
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
                badge(page) {
                    return worker.evaluate(async (url) => {
                        // Without the tabs permission a tab's address shows only where the
                        // extension was granted the tab, as a click grants it. A browser's own
                        // page is never granted: it is the tab without an address that shows
                        // a badge.
                        const tabs = await chrome.tabs.query({});
                        const badges = await Promise.all(
                            tabs.map(async (tab) => ({
                                         url: tab.url,
                                         text: await chrome.action.getBadgeText({tabId: tab.id}),
                                         title: await chrome.action.getTitle({tabId: tab.id}),
                                     })));
                        const badge = badges.find((badge) => badge.url === url) ??
                            (/^https?:/.test(url) ?
                                 undefined :
                                 badges.find((badge) => !badge.url && badge.text !== ''));
                        return badge ? {text: badge.text, title: badge.title} : null;
                    }, page.url());
                },
                // From now on, records the moment of each outcome the button is given, on the
                // clock that node reads too: the worker has the host's reply then.
                watchReplies: () => worker.evaluate(() => {
                    const setBadgeText = chrome.action.setBadgeText.bind(chrome.action);
                    globalThis.replies = [];
                    chrome.action.setBadgeText = (details, ...rest) => {
                        if (details.text !== '') {
                            globalThis.replies.push({
                                at: performance.timeOrigin + performance.now(),
                                text: details.text
                            });
                        }
                        return setBadgeText(details, ...rest);
                    };
                }),
                // The `n`th outcome recorded, {at, text}, or null.
                reply: (n) => worker.evaluate((n) => globalThis.replies[n] ?? null, n),
                ownPage: () => browser.newPage().then(async (page) => {
                    await page.goto('chrome://version/');
                    return page;
                }),
                // A test cannot open Chromium's context menu, so this calls what the menu's
                // click calls, in the worker, with the click information of `info` and no tab.
                // It gives the outcome that the button then shows.
                shareLink: (page, info) =>
                    worker.evaluate((info) => shareLink(info, undefined), info),
            };
        } catch (error) {
            await browser.close();
            throw error;
        }
    },

    // Firefox with the extension installed as a temporary add-on; the browser's own window is
    // reached through chrome-scope script, which -remote-allow-system-access allows.
    async firefox(puppeteer, {extension, dir, env}) {
        const browser = await puppeteer.launch({
            browser: 'firefox',
            executablePath: binaries.firefox,
            headless: true,
            userDataDir: path.join(dir, 'firefox-profile'),
            args: ['-remote-allow-system-access'],
            env,
        });
        try {
            const id = await browser.installExtension(extension);
            if (id !== geckoId) {
                throw new Error(`the extension was installed as ${id}, not ${geckoId}`);
            }
            // The connection's raw commands answer with the whole message: its result is in
            // `result`.
            const bidi = browser.connection;
            const {result: {contexts}} =
                await bidi.send('browsingContext.getTree', {'moz:scope': 'chrome'});
            const window = contexts.find((context) => context.url.endsWith('/browser.xhtml'));
            if (!window) {
                throw new Error('no browser window among the chrome contexts');
            }
            // Runs `body`, a function's text called with `widget` (the button's id) and `arg`,
            // in the browser window and gives its value.
            const chrome = async (body, arg) => {
                const widget =
                    `${geckoId.toLowerCase().replace(/[^a-z0-9_-]/g, '_')}-browser-action`;
                const {result: evaluated} = await bidi.send('script.evaluate', {
                    expression: `(${body})(${JSON.stringify(widget)}, ${JSON.stringify(arg)})`,
                    target: {context: window.context},
                    awaitPromise: true,
                });
                if (evaluated.type === 'exception') {
                    throw new Error(
                        `chrome script failed: ${JSON.stringify(evaluated.exceptionDetails)}`);
                }
                const {result} = evaluated;
                return result.type === 'null' || result.type === 'undefined' ?
                    null :
                    JSON.parse(result.value);
            };
            await chrome((widget) => {
                CustomizableUI.addWidgetToArea(widget, CustomizableUI.AREA_NAVBAR);
                return '0';
            });
            // The button acts on the window's selected tab, so the tab of `page` comes to the
            // front first.
            let front = null;
            const selected = async (page) => {
                if (front === page) {
                    return;
                }
                front = null;
                await page.bringToFront();
                await until(
                    () => chrome(
                        (widget, url) => gBrowser.currentURI.asciiSpec === url ? '1' : null,
                        page.url()),
                    5000, () => `the tab of ${page.url()} was not selected`);
                front = page;
            };
            return {
                browser,
                // From now on, records the moment of each outcome the button is given, on the
                // clock that node reads too: the browser sets it as the extension's call
                // arrives, before the window paints it.
                watchReplies: () => chrome(
                    (widget, id) => {
                        const {ExtensionParent} = ChromeUtils.importESModule(
                            'resource://gre/modules/ExtensionParent.sys.mjs');
                        const {action} = ExtensionParent.apiManager.global.browserActionFor(
                            WebExtensionPolicy.getByID(id).extension);
                        const setProperty = action.setProperty.bind(action);
                        window.jotflareReplies = [];
                        action.setProperty = (target, property, value) => {
                            if (property === 'badgeText' && value !== '') {
                                window.jotflareReplies.push(
                                    {at: performance.timeOrigin + performance.now(), text: value});
                            }
                            return setProperty(target, property, value);
                        };
                        return '0';
                    },
                    geckoId),
                reply: (n) => chrome(
                    (widget, n) => {
                        const reply = window.jotflareReplies[n];
                        return reply ? JSON.stringify(reply) : null;
                    },
                    n),
                // The driver cannot wait for a privileged page to load, so it opens about:robots
                // from the browser's window, in a tab that stands in for a page.
                async ownPage() {
                    const url = 'about:robots';
                    const show = () => chrome((widget, url) => {
                        const tab = gBrowser.tabs.find(
                            (tab) => tab.linkedBrowser.currentURI.asciiSpec === url);
                        if (!tab) {
                            return null;
                        }
                        gBrowser.selectedTab = tab;
                        return '1';
                    }, url);
                    await chrome((widget, url) => {
                        gBrowser.selectedTab = gBrowser.addTrustedTab(url);
                        return '0';
                    }, url);
                    await until(show, 5000, () => `${url} did not open`);
                    return {
                        url: () => url,
                        bringToFront: show,
                        close: () => chrome(
                            (widget, url) => {
                                gBrowser.removeTab(gBrowser.tabs.find(
                                    (tab) => tab.linkedBrowser.currentURI.asciiSpec === url));
                                return '0';
                            },
                            url),
                    };
                },
                // Presses the toolbar button on the tab of `page`, as a person's click does: it
                // runs the button's click with the tab's activeTab grant.
                async click(page) {
                    await selected(page);
                    await chrome((widget) => {
                        document.getElementById(widget)
                            .querySelector('.unified-extensions-item-action-button')
                            .click();
                        return '0';
                    });
                },
                // The button shows the badge and tooltip of the selected tab.
                async badge(page) {
                    await selected(page);
                    return chrome(async (widget) => {
                        const button = document.getElementById(widget).querySelector(
                            '.unified-extensions-item-action-button');
                        // The tooltip is localised from the title later: it is made now.
                        await document.l10n.translateElements([button]);
                        return JSON.stringify({
                            text: button.getAttribute('badge') ?? '',
                            title: button.getAttribute('tooltiptext') ?? '',
                        });
                    });
                },
                // A test cannot open Firefox's context menu either. Its entry's click emits the
                // extension's menu-click event with the click information and the tab, which
                // menus.onClicked hands to the background; this emits the same, on the tab of
                // `page`. It gives the outcome that the button then shows on that tab.
                async shareLink(page, info) {
                    await selected(page);
                    await chrome((widget, [id, info]) => {
                        WebExtensionPolicy.getByID(id).extension.emit(
                            'webext-menu-menuitem-click', info, gBrowser.selectedTab);
                        return '0';
                    }, [geckoId, info]);
                    const badge = await until(async () => {
                        const badge = await this.badge(page);
                        return badge.text === '' ? null : badge;
                    }, 10000, () => 'no outcome on the button');
                    return badge.text === '✓' ? {posted: true} : {posted: false, badge};
                },
            };
        } catch (error) {
            await browser.close();
            throw error;
        }
    },
};

// Starts `browser` ('chromium' or 'firefox'). `host` is the share host program, `extension` the
// unpacked extension folder.
async function startBrowser({browser: kind, host, extension}) {
    const puppeteer = loadPuppeteer();
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), `jotflare-${kind}-`));
    const container = path.join(dir, 'container');
    const home = path.join(dir, 'home');
    const woken = path.join(dir, 'woken');
    const hostLog = path.join(dir, 'host.log');
    const hostArguments = path.join(dir, 'host-arguments');
    for (const folder of [container, home]) {
        fs.mkdirSync(folder, {recursive: true});
    }
    const recorder = path.join(dir, 'recorder');
    script(recorder, `printf '%s\\n' "$*" >>${quote(woken)}`);
    const wrapper = path.join(dir, 'host');
    script(
        wrapper,
        `printf '%s\\n' "$@" >${quote(hostArguments)}\n` +
            `JOTFLARE_GROUP_CONTAINER=${quote(container)} exec ${quote(path.resolve(host))} ` +
            `--log stderr ` +
            `--opener ${quote(recorder)} "$@" 2>>${quote(hostLog)}`);
    let driven;
    try {
        browserSetup(home, wrapper);
        // Browsers write into $HOME even with a profile of their own.
        const env = {...process.env, HOME: home};
        delete env.JOTFLARE_GROUP_CONTAINER;
        // Both browsers take the extension's folder by an absolute path only.
        driven =
            await drivers[kind](puppeteer, {extension: path.resolve(extension), dir, home, env});
    } catch (error) {
        fs.rmSync(dir, {recursive: true, force: true});
        throw error;
    }
    const hostLogText = () => fs.existsSync(hostLog) ? fs.readFileSync(hostLog, 'utf8') : '';

    const given = new Set();
    return {
        kind,
        browser: driven.browser,
        worker: driven.worker,
        home,
        container,
        hostLog,
        // The arguments that the browser started the host with, last time.
        hostArguments: () => readLines(hostArguments),
        // The arguments of each run of the wake-up opener, one line each.
        wakeUps: () => readLines(woken),
        posted: () => posted(container),
        async newPage(url) {
            const page = await driven.browser.newPage();
            // A page of 65 MiB of text takes its browser well past the driver's 30 s to load on a
            // busy machine.
            await page.goto(url, {timeout: 120000});
            return page;
        },
        // A tab showing one of the browser's own pages, where no extension may run a script.
        ownPage: () => driven.ownPage(),
        // From now on, records when the button is given each outcome: reply(n) is the nth, as
        // {at, text} on the clock of performance.timeOrigin + performance.now(), or null.
        watchReplies: () => driven.watchReplies(),
        reply: (n) => driven.reply(n),
        // Presses the extension's toolbar button on the tab that shows `page`.
        click: (page) => driven.click(page),
        // The badge and the tooltip that the extension shows on the tab of `page` once a share
        // from it has been answered.
        badge: (page, timeoutMs = 10000) => until(
            async () => {
                const badge = await driven.badge(page);
                return badge && badge.text !== '' ? badge : null;
            },
            timeoutMs,
            () => `no outcome on the button of ${page.url()}; the host's log:\n${hostLogText()}`),
        // A link share as the context menu's entry makes it, from the tab of `page`.
        shareLink: (page, info) => driven.shareLink(page, info),
        // Waits until a share has been posted that no call before gave; all such shares.
        async newShares(timeoutMs = 10000) {
            return until(() => {
                const found = posted(container).filter((share) => !given.has(share.name));
                found.forEach((share) => given.add(share.name));
                return found.length > 0 ? found : null;
            }, timeoutMs, () => `no new share posted; the host's log:\n${hostLogText()}`);
        },
        async close() {
            await driven.browser.close();
            fs.rmSync(dir, {recursive: true, force: true});
        },
    };
}

// A web server on 127.0.0.1 answering each path of `pages` with its HTML; url(path) is its
// address, which may carry a query and a fragment.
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
    geckoId,
    binaries,
    missing,
    startBrowser,
    serve
};
