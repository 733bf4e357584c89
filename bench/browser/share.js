'use strict';
// What a page share from a browser costs, and which part of it is the browser's: in one run,
// - the share host fed the page share's frame directly, as a browser writes it (start to exit);
// - jotflare-share --page of the same page from the command line (start to exit), the baseline;
// - the press of the extension's toolbar button in Chromium and in Firefox, to the moment the
//   extension has the host's reply (its button is given the outcome).
// The kinds of runs alternate, so that a slow spell of the machine falls on all alike. What a
// click costs above the host fed directly is the browser's own: injecting the page script,
// starting the native-messaging host and passing the message both ways.
//
//   node bench/browser/share.js --host HOST --extension DIR --share PROGRAM [--runs N] [--json OUT]
//
// It prints the medians; OUT gets {"cases": [{"key": "host" | "command" | "chromium" |
// "firefox", "median_ns", "runs"}], "skipped": {BROWSER: REASON}}: a browser that cannot be
// driven here is left out with its reason, and everything when the host is not built ("all"); the
// exit status is 0 all the same.

const childProcess = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const {extensionId, missing, startBrowser, serve} = require('../../tests/browser/harness');
const {pageRequest} = require('../../browser/share');

function parse(argv) {
    const options = {runs: 15};
    for (let i = 0; i < argv.length; i += 2) {
        const [name, value] = [argv[i], argv[i + 1]];
        if (value === undefined) {
            throw new Error(`${name} needs a value`);
        }
        const key = {
            '--host': 'host',
            '--extension': 'extension',
            '--share': 'share',
            '--json': 'json',
            '--runs': 'runs'
        }[name];
        if (!key) {
            throw new Error(`unknown argument "${name}"`);
        }
        options[key] = key === 'runs' ? Math.max(1, Number(value)) : value;
    }
    if (!options.share) {
        throw new Error('--share is missing');
    }
    return options;
}

const names = {
    chromium: 'Chromium',
    firefox: 'Firefox'
};

const now = () => performance.timeOrigin + performance.now();
const median = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    const middle = sorted.length >> 1;
    return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// One native-messaging frame: the length in host byte order, then the JSON.
function frame(message) {
    const body = Buffer.from(JSON.stringify(message));
    const length = Buffer.alloc(4);
    length.writeUInt32LE(body.length);
    return Buffer.concat([length, body]);
}

// Runs `program` to its exit and gives the milliseconds it took; throws unless it succeeded.
function timed(program, args, {input, env}) {
    const began = now();
    const result = childProcess.spawnSync(
        program, args, {input, env, stdio: [input ? 'pipe' : 'ignore', 'pipe', 'pipe']});
    const ms = now() - began;
    if (result.status !== 0) {
        throw new Error(`${program} failed (${result.status}): ${result.stderr}`);
    }
    return {ms, stdout: result.stdout};
}

async function main() {
    const options = parse(process.argv.slice(2));
    if (!options.host) {
        const reason = 'the host program is not built';
        process.stdout.write(`skipped: ${reason}\n`);
        if (options.json) {
            fs.writeFileSync(
                options.json, `${JSON.stringify({cases: [], skipped: {all: reason}})}\n`);
        }
        return;
    }
    const title = 'Fox notes';
    const selection = 'brown fox';
    const server = await serve({
        '/article': `<!doctype html><title>${title}</title>
            <p id="quote">The quick brown fox jumps over the lazy dog.</p>`,
    });
    const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'jotflare-browser-bench-'));
    const browsers = [];
    const skipped = {};
    try {
        for (const kind of ['chromium', 'firefox']) {
            const reason = missing({browser: kind, ...options});
            if (reason) {
                skipped[kind] = reason;
                process.stderr.write(`bench/browser: ${kind} left out: ${reason}\n`);
                continue;
            }
            const browser = await startBrowser({browser: kind, ...options});
            browsers.push(browser);
            const page = await browser.newPage(server.url('/article'));
            await page.evaluate(() => {
                const text = document.getElementById('quote').firstChild;
                const range = document.createRange();
                range.setStart(text, 'The quick '.length);
                range.setEnd(text, 'The quick brown fox'.length);
                getSelection().addRange(range);
            });
            await browser.watchReplies();
            browser.page = page;
        }

        const url = server.url('/article');
        const container = path.join(scratch, 'container');
        const recorder = path.join(scratch, 'recorder');
        fs.writeFileSync(recorder, '#!/bin/sh\n', {mode: 0o755});
        const env = {...process.env, JOTFLARE_GROUP_CONTAINER: container};
        const logAndOpener = ['--log', 'stderr', '--opener', recorder];
        const command =
            [...logAndOpener, '--page', url, '--title', title, '--selection', selection];
        // The very request that the extension sends for this page.
        const {request} = pageRequest({url, title, selection}, {url});
        const hostArguments = [...logAndOpener, `chrome-extension://${extensionId}/`];
        const hostFrame = frame(request);

        const times = {host: [], command: [], chromium: [], firefox: []};
        for (let run = 0; run < options.runs; run += 1) {
            const reply = timed(options.host, hostArguments, {input: hostFrame, env});
            if (!reply.stdout.subarray(4).toString().includes('"posted":true')) {
                throw new Error(`the host did not post: ${reply.stdout}`);
            }
            times.host.push(reply.ms);
            times.command.push(timed(options.share, command, {env}).ms);
            for (const browser of browsers) {
                const start = now();
                await browser.click(browser.page);
                let outcome;
                while (!(outcome = await browser.reply(run))) {
                    await new Promise((resolve) => setTimeout(resolve, 1));
                }
                if (outcome.text !== '✓') {
                    throw new Error(
                        `share ${run + 1} from ${browser.kind} was not posted; ` +
                        `the host's log: ${fs.readFileSync(browser.hostLog, 'utf8')}`);
                }
                times[browser.kind].push(outcome.at - start);
            }
        }
        const shares = fs.readdirSync(path.join(container, 'JotFlareShares')).length;
        if (shares !== 2 * options.runs) {
            throw new Error(`${shares} shares posted from the host and the command line, not ${
                2 * options.runs}`);
        }
        for (const browser of browsers) {
            if (browser.posted().length !== options.runs) {
                throw new Error(`${browser.posted().length} shares posted from ${
                    browser.kind}, not ${options.runs}`);
            }
        }

        const cases = Object.entries(times)
                          .filter(([, values]) => values.length > 0)
                          .map(
                              ([key, values]) =>
                                  ({key, median_ns: median(values) * 1e6, runs: values.length}));
        const ms = (key) => `${(cases.find((c) => c.key === key).median_ns / 1e6).toFixed(1)} ms`;
        const lines = [
            `the host fed the page share's frame, start to exit: ${ms('host')}`,
            `jotflare-share --page of the same page, start to exit: ${ms('command')}`,
            ...browsers.map(
                (browser) => `page share from ${browser.kind}, click to the host's reply: ${
                    ms(browser.kind)}`),
            `(medians of ${options.runs} runs each)`,
        ];
        process.stdout.write(`${lines.join('\n')}\n`);
        if (options.json) {
            fs.writeFileSync(options.json, `${JSON.stringify({cases, skipped})}\n`);
        }
    } finally {
        for (const browser of browsers) {
            await browser.close();
        }
        await server.close();
        fs.rmSync(scratch, {recursive: true, force: true});
    }
}

main().catch((error) => {
    process.stderr.write(`bench/browser/share.js: ${error.stack ?? error}\n`);
    process.exit(1);
});
