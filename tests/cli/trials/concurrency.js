'use strict';
// Starts many runs of jotflare-share at once into one mailbox, each with a text and a file of its
// own beside a file that all of them share, and checks that every share arrives complete, once, and
// in a folder of its own.
//
//   node concurrency.js JOTFLARE-SHARE [RUNS]     (or RUNS=N; 64 by default)

const fs = require('node:fs');
const path = require('node:path');
const trial = require('./trial');

const program = trial.program('RUNS');
const runs = Number(process.env.RUNS || process.argv[3] || 64);

trial.main('concurrency', async (root) => {
    const [shared, container, tmp] = trial.folders(
        path.join(root, 'shared'), path.join(root, 'container'), path.join(root, 'tmp'));
    const [common] =
        trial.writeFiles(shared, [{name: 'common.bin', bytes: trial.pattern(65536, 1)}]);
    const shares = new Map();
    for (let i = 0; i < runs; ++i) {
        const [own] = trial.writeFiles(
            shared, [{name: `run-${i}.dat`, bytes: trial.pattern(1000 + i, i + 2)}]);
        const text = `run ${i}`;
        shares.set(text, {
            args: ['--text', text, '--file', common.path, '--file', own.path],
            record: {text, links: [], folders: 0},
            files: [common.copy, own.copy],
        });
    }

    // Every run is started before any is awaited.
    const started = Date.now();
    const children =
        [...shares.values()].map(({args}) => trial.share(program, args, {container, tmp}));
    const outcomes = await Promise.all(children.map(({ended}) => ended));
    const elapsed = Date.now() - started;

    const mailbox = path.join(container, 'JotFlareShares');
    const found = trial.readMailbox(mailbox, (record) => shares.get(record?.text));
    const faults = [];
    const texts = [...shares.keys()];
    outcomes.forEach((outcome, i) => {
        if (outcome.code !== 0 || outcome.output !== '') {
            faults.push(`${texts[i]} ended with ${trial.ending(outcome)}, printing ${
                JSON.stringify(outcome.output)}`);
        }
    });
    for (const {name, problems} of found.torn) {
        faults.push(`${name} is torn under its final name: ${problems.join('; ')}`);
    }
    if (found.partial.length + found.stray.length > 0) {
        faults.push(`leftovers: ${[...found.partial, ...found.stray].join(', ')}`);
    }
    const arrived = found.complete.map(({record}) => record.text).sort();
    if (arrived.join('\n') !== [...texts].sort().join('\n')) {
        const missing = texts.filter((text) => !arrived.includes(text));
        const twice = arrived.filter((text, i) => arrived.indexOf(text) !== i);
        faults.push(`${arrived.length} of ${runs} shares arrived; missing [${
            missing.join(', ')}], more than once [${twice.join(', ')}]`);
    }
    const leftCopies = fs.readdirSync(tmp);
    if (leftCopies.length > 0) {
        faults.push(`the provider's temporary copies are left: ${leftCopies.join(', ')}`);
    }
    if (faults.length > 0) {
        const names = fs.existsSync(mailbox) ? fs.readdirSync(mailbox).sort() : [];
        const torn = found.torn.map(
            ({name}) => `${name}/\n${trial.describe(path.join(mailbox, name), '    ')}`);
        throw new Error(
            `${faults.join('\n')}\nmailbox (${names.length} entries):\n  ${names.join('\n  ')}\n${
                torn.length > 0 ? `torn folders:\n  ${torn.join('\n  ')}` : ''}`);
    }
    console.log(`concurrency trial: ${runs} runs at once, ${
        found.complete.length} complete share folders, ${
        found.partial.length} .partial leftovers (${elapsed} ms)`);
});
