'use strict';
// The time of a page share from Chromium: from the press of the extension's toolbar button to the
// moment the extension has the share host's reply, beside the time of a jotflare-share run that
// posts the same page information from the command line (start to exit), in one run. The two
// kinds of runs alternate, so that a slow spell of the machine falls on both alike.
//
//   node bench/browser/share.js --host HOST --extension DIR --share PROGRAM [--runs N] [--json OUT]
//
// It prints both medians; OUT gets {"cases": [{"key": "click" | "command", "median_ns", "runs"}]},
// or {"skipped": REASON} where no Chromium can be driven here (then the exit status is 0 all the
// same).

const childProcess = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const {missing, startBrowser, serve} = require('../../tests/browser/harness');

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

const now = () => performance.timeOrigin + performance.now();
const median = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    const middle = sorted.length >> 1;
    return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

async function main() {
    const options = parse(process.argv.slice(2));
    const write = (report) => {
        if (options.json) {
            fs.writeFileSync(options.json, `${JSON.stringify(report)}\n`);
        }
    };
    const skipped = missing({browser: 'chromium', ...options});
    if (skipped) {
        process.stdout.write(`skipped: ${skipped}\n`);
        write({skipped});
        return;
    }

    const title = 'Fox notes';
    const selection = 'brown fox';
    const server = await serve({
        '/article': `<!doctype html><title>${title}</title>
            <p id="quote">The quick brown fox jumps over the lazy dog.</p>`,
    });
    const browser = await startBrowser({browser: 'chromium', ...options});
    const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'jotflare-browser-bench-'));
    try {
        const page = await browser.newPage(server.url('/article'));
        await page.evaluate(() => {
            const text = document.getElementById('quote').firstChild;
            const range = document.createRange();
            range.setStart(text, 'The quick '.length);
            range.setEnd(text, 'The quick brown fox'.length);
            getSelection().addRange(range);
        });
        // The extension shows the outcome on its button as soon as it has the reply: that call,
        // timed on the clock that this process reads too, ends a click's run.
        const {worker} = browser;
        await worker.evaluate(() => {
            const setBadgeText = chrome.action.setBadgeText.bind(chrome.action);
            globalThis.replies = [];
            chrome.action.setBadgeText = (details, ...rest) => {
                if (details.text !== '') {
                    globalThis.replies.push({
                        at: performance.timeOrigin + performance.now(),
                        text: details.text,
                    });
                }
                return setBadgeText(details, ...rest);
            };
        });

        const container = path.join(scratch, 'container');
        const recorder = path.join(scratch, 'recorder');
        fs.writeFileSync(recorder, '#!/bin/sh\nprintf \'%s\\n\' "$*" >/dev/null\n', {mode: 0o755});
        const command = [
            '--log', 'stderr', '--opener', recorder, '--page', server.url('/article'), '--title',
            title, '--selection', selection
        ];

        const clicks = [];
        const commands = [];
        for (let run = 0; run < options.runs; run += 1) {
            const start = now();
            await browser.click(page);
            let reply;
            while (!(reply = await worker.evaluate((n) => globalThis.replies[n], run))) {
                await new Promise((resolve) => setTimeout(resolve, 1));
            }
            if (reply.text !== '✓') {
                throw new Error(`share ${run + 1} was not posted; the host's log: ${
                    fs.readFileSync(browser.hostLog, 'utf8')}`);
            }
            clicks.push(reply.at - start);

            const began = now();
            const result = childProcess.spawnSync(options.share, command, {
                env: {...process.env, JOTFLARE_GROUP_CONTAINER: container},
                stdio: ['ignore', 'ignore', 'pipe'],
            });
            commands.push(now() - began);
            if (result.status !== 0) {
                throw new Error(`jotflare-share failed: ${result.stderr}`);
            }
        }
        const shares = fs.readdirSync(path.join(container, 'JotFlareShares'));
        if (browser.posted().length !== options.runs || shares.length !== options.runs) {
            throw new Error(`${browser.posted().length} and ${shares.length} shares posted, not ${
                options.runs} each`);
        }
        const ms = (values) => `${median(values).toFixed(1)} ms`;
        process.stdout.write(
            `page share from Chromium, click to the host's reply: ${ms(clicks)}\n` +
            `jotflare-share --page of the same page, start to exit: ${ms(commands)}\n` +
            `(medians of ${options.runs} runs each)\n`);
        write({
            cases: [
                {key: 'click', median_ns: median(clicks) * 1e6, runs: options.runs},
                {key: 'command', median_ns: median(commands) * 1e6, runs: options.runs},
            ],
        });
    } finally {
        await browser.close();
        await server.close();
        fs.rmSync(scratch, {recursive: true, force: true});
    }
}

main().catch((error) => {
    process.stderr.write(`bench/browser/share.js: ${error.stack ?? error}\n`);
    process.exit(1);
});
