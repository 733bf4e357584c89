'use strict';
// Ends jotflare-share with a signal at random moments of one share, again and again, and checks
// after every run that the mailbox holds nothing torn: a folder under a final name is a complete
// share. SIGKILL may leave a ".partial" folder and the provider's temporary copies; SIGINT, SIGTERM
// and SIGHUP must leave neither, and end the program with 128 + the signal number.
//
//   node crash.js JOTFLARE-SHARE [TRIALS]
//
// TRIALS=N also sets the number of runs that are ended (100 by default), taking the signals in
// turn; TRIAL_SEED=N replays a series of delays.

const fs = require('node:fs');
const path = require('node:path');
const trial = require('./trial');

const program = trial.program('TRIALS');
const trials = Number(process.env.TRIALS || process.argv[3] || 100);
const seed = Number(process.env.TRIAL_SEED || Date.now() % 0x100000000);
// Uninterrupted runs whose median duration spreads the kills over the whole share.
const measuredRuns = 5;
// Kills land from the start up to this much past the measured duration, so that some land after
// the program has exited.
const killSpan = 1.2;

// From a few bytes to a few MiB, so that kills land in short and long copies alike.
const sharedFiles = [
    ['note.txt', 5],
    ['letter.md', 1000],
    ['photo.png', 70 * 1024 + 3],
    ['sheet.csv', 700 * 1024],
    ['scan.pdf', 2 * 1024 * 1024 + 11],
    ['backup.dat', 4 * 1024 * 1024 - 1],
];
// The signals that end a run, in turn; `status` is the exit status of a run that the signal ended,
// for a signal that the program catches.
const signals = [
    {name: 'SIGKILL', status: null},
    {name: 'SIGINT', status: 128 + 2},
    {name: 'SIGTERM', status: 128 + 15},
    {name: 'SIGHUP', status: 128 + 1},
];
const text = 'Crash trial: every word of this text must arrive whole';
const link = {
    url: 'https://example.com/crash-trial',
    title: 'The crash trial'
};

// A small seeded generator (mulberry32), so that TRIAL_SEED replays the same kill delays.
function random(state) {
    return () => {
        state = (state + 0x6d2b79f5) | 0;
        let t = Math.imul(state ^ (state >>> 15), 1 | state);
        t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
        return ((t ^ (t >>> 14)) >>> 0) / 0x100000000;
    };
}

trial.main('crash', async (root) => {
    const [shared] = trial.folders(path.join(root, 'shared'));
    const files = trial.writeFiles(
        shared, sharedFiles.map(([name, size], i) => ({name, bytes: trial.pattern(size, i + 1)})));
    const args = [
        '--text', text, '--url', link.url, '--content-text', link.title,
        ...files.flatMap((file) => ['--file', file.path])
    ];
    const expected = {record: {text, links: [link], folders: 0}, files: files.map((f) => f.copy)};

    // One share into a mailbox of its own, sent `signal` `killAfter` ms after its start when
    // given; fails on anything that the run or its mailbox must not show, else tells how it ended.
    let runs = 0;
    async function run(killAfter, signal = signals[0]) {
        const folder = path.join(root, `run-${runs++}`);
        const [container, tmp] =
            trial.folders(path.join(folder, 'container'), path.join(folder, 'tmp'));
        // In an AddressSanitizer build, the leak check at exit stops every thread; a kill landing
        // during it makes it print that it could not, which says nothing about the share. The
        // uninterrupted runs keep the check.
        const environment = killAfter === undefined ?
            {} :
            {ASAN_OPTIONS: [process.env.ASAN_OPTIONS, 'detect_leaks=0'].filter(Boolean).join(':')};
        const {child, ended} = trial.share(program, args, {container, tmp, environment});
        const timer = killAfter === undefined ?
            undefined :
            setTimeout(() => child.kill(signal.name), killAfter);
        const outcome = await ended;
        clearTimeout(timer);
        const mailbox = path.join(container, 'JotFlareShares');
        const found = trial.readMailbox(mailbox, () => expected);
        const exited = outcome.code === 0;
        const caught = signal.status !== null;
        // A caught signal ends the run with its status; before the program has set itself up to
        // catch it, it ends the run as the signal, before anything was written.
        const killed = killAfter !== undefined &&
            (outcome.signal === signal.name || (caught && outcome.code === signal.status));
        const faults = [];
        if (!exited && !killed) {
            faults.push(`the program ended with ${trial.ending(outcome)}`);
        }
        if (caught || exited) {
            const copies = fs.readdirSync(tmp);
            if (copies.length > 0) {
                faults.push(`temporary copies left: ${copies.join(', ')}`);
            }
            if (found.partial.length > 0) {
                faults.push(`${found.partial.join(', ')} left behind`);
            }
        }
        if (outcome.output !== '') {
            faults.push(`the program printed ${JSON.stringify(outcome.output)}`);
        }
        for (const {name, problems} of found.torn) {
            faults.push(`${name} is torn under its final name: ${problems.join('; ')}`);
        }
        if (found.stray.length > 0) {
            faults.push(`entries neither final nor partial: ${found.stray.join(', ')}`);
        }
        const entries = found.complete.length + found.partial.length + found.torn.length;
        if (entries > 1) {
            faults.push(`one share left ${entries} entries`);
        }
        if (exited && (found.complete.length !== 1 || found.partial.length !== 0)) {
            faults.push('the program exited on its own without leaving exactly one complete share');
        }
        if (faults.length > 0) {
            const when = killAfter === undefined ?
                'uninterrupted' :
                `${signal.name} after ${killAfter.toFixed(1)} ms`;
            throw new Error(`run ${runs - 1} (${when}, ${trial.ending(outcome)}, seed ${
                seed}):\n  ${faults.join('\n  ')}\nmailbox:\n${trial.describe(mailbox)}`);
        }
        fs.rmSync(folder, {recursive: true, force: true});
        return {
            ms: outcome.ms,
            exited,
            complete: found.complete.length,
            partial: found.partial.length
        };
    }

    const durations = [];
    for (let i = 0; i < measuredRuns; ++i) {
        durations.push((await run()).ms);
    }
    const duration = durations.sort((a, b) => a - b)[measuredRuns >> 1];
    const tally = {killed: 0, exited: 0, complete: 0, partial: 0, empty: 0};
    const bySignal = Object.fromEntries(signals.map(({name}) => [name, 0]));
    const next = random(seed);
    for (let i = 0; i < trials; ++i) {
        const signal = signals[i % signals.length];
        const {exited, complete, partial} = await run(next() * killSpan * duration, signal);
        tally[exited ? 'exited' : 'killed'] += 1;
        bySignal[signal.name] += exited ? 0 : 1;
        tally.complete += complete;
        tally.partial += partial;
        tally.empty += complete + partial === 0 ? 1 : 0;
    }
    const ended = signals.map(({name}) => `${bySignal[name]} ${name}`).join(', ');
    console.log(`crash trial: ${trials} trials, ${tally.killed} ended by the signal (${ended}), ${
        tally.exited} by the program's own exit; ${tally.complete} complete share folders, ${
        tally.partial} .partial leftovers (SIGKILL's), ${
        tally.empty} empty mailboxes (signals within ${(killSpan * duration).toFixed(1)} ms of a ${
        duration.toFixed(1)} ms share, seed ${seed})`);
});
