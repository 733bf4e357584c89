'use strict';
// Ends jotflare-share with a signal again and again, and checks after every run that the mailbox
// holds nothing torn: a folder under a final name is a complete share. SIGKILL comes at a random
// moment from the start and may leave a ".partial" folder and the provider's temporary copies.
// SIGINT, SIGTERM and SIGHUP come while the share is under way, at a random moment once its
// ".partial" folder exists: before the folder takes its final name they must leave nothing and end
// the program with 128 + the signal number; after it they change nothing, and the run ends with
// status 0 and the complete share. Each of the three must end at least three fifths of its runs.
//
//   node crash.js JOTFLARE-SHARE [TRIALS]
//
// TRIALS=N also sets the number of runs that are ended (100 by default), taking the signals in
// turn; TRIAL_SEED=N replays a series of delays.

const fs = require('node:fs');
const path = require('node:path');
const {randomSource} = require('../../support/random');
const trial = require('./trial');

const program = trial.program('TRIALS');
const trials = Number(process.env.TRIALS || process.argv[3] || 100);
const seed = Number(process.env.TRIAL_SEED || Date.now() % 0x100000000);
// Uninterrupted runs whose median duration spreads the kills over the whole share.
const measuredRuns = 5;
// Kills land from the start up to this much past the measured duration, so that some land after
// the program has exited.
const killSpan = 1.2;
// Caught signals land from the ".partial" folder's appearance up to this much of its shortest
// measured lifetime, so that most come before the final rename and some, on a busy machine, after.
const partialSpan = 0.8;
// The share of its runs that each caught signal must end.
const caughtShare = 0.6;

// From a few bytes to a few MiB, so that kills land in short and long copies alike.
const sharedFiles = [
    ['note.txt', 5],
    ['letter.md', 1000],
    ['photo.png', 70 * 1024 + 3],
    ['sheet.csv', 700 * 1024],
    ['scan.pdf', 2 * 1024 * 1024 + 11],
    ['backup.dat', 4 * 1024 * 1024 - 1],
    ['video.mov', 24 * 1024 * 1024 + 5],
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
// Resolves true once `mailbox` holds a ".partial" folder, false when `ended()` first; polls as
// fast as the event loop turns, so that a signal can land early in a short share.
function partialAppears(mailbox, ended) {
    return new Promise((resolve) => {
        const poll = () => {
            if (ended()) {
                resolve(false);
                return;
            }
            let names = [];
            try {
                names = fs.readdirSync(mailbox);
            } catch {
            }
            if (names.some((name) => name.endsWith('.partial'))) {
                resolve(true);
                return;
            }
            setImmediate(poll);
        };
        poll();
    });
}

// Resolves once `mailbox` holds no ".partial" folder, or `ended()`.
function partialGoes(mailbox, ended) {
    return new Promise((resolve) => {
        const poll = () => {
            let names = [];
            try {
                names = fs.readdirSync(mailbox);
            } catch {
            }
            if (ended() || !names.some((name) => name.endsWith('.partial'))) {
                resolve();
                return;
            }
            setImmediate(poll);
        };
        poll();
    });
}

const link = {
    url: 'https://example.com/crash-trial',
    title: 'The crash trial'
};

trial.main('crash', async (root) => {
    const [shared] = trial.folders(path.join(root, 'shared'));
    const files = trial.writeFiles(
        shared, sharedFiles.map(([name, size], i) => ({name, bytes: trial.pattern(size, i + 1)})));
    const args = [
        '--text', text, '--url', link.url, '--content-text', link.title,
        ...files.flatMap((file) => ['--file', file.path])
    ];
    const expected = {record: {text, links: [link], folders: 0}, files: files.map((f) => f.copy)};

    // One share into a mailbox of its own, sent `signal` when given: SIGKILL `delay` ms after its
    // start, a caught signal `delay` ms after its ".partial" folder appears. Fails on anything
    // that the run or its mailbox must not show, else tells how it ended.
    let runs = 0;
    async function run(delay, signal = signals[0]) {
        const folder = path.join(root, `run-${runs++}`);
        const [container, tmp] =
            trial.folders(path.join(folder, 'container'), path.join(folder, 'tmp'));
        // In an AddressSanitizer build, the leak check at exit stops every thread; a kill landing
        // during it makes it print that it could not, which says nothing about the share. The
        // uninterrupted runs keep the check.
        const environment = delay === undefined ?
            {} :
            {ASAN_OPTIONS: [process.env.ASAN_OPTIONS, 'detect_leaks=0'].filter(Boolean).join(':')};
        const mailbox = path.join(container, 'JotFlareShares');
        const {child, ended} = trial.share(program, args, {container, tmp, environment});
        let exitedYet = false;
        child.on('exit', () => exitedYet = true);
        const caught = signal.status !== null;
        const started = process.hrtime.bigint();
        const sinceStart = () => Number(process.hrtime.bigint() - started) / 1e6;
        let timer;
        let partialAt;   // ms from the start, when the ".partial" folder was seen
        let partialFor;  // ms that it was seen to exist, for an uninterrupted run
        if (delay === undefined) {
            if (await partialAppears(mailbox, () => exitedYet)) {
                partialAt = sinceStart();
                await partialGoes(mailbox, () => exitedYet);
                partialFor = sinceStart() - partialAt;
            }
        } else if (!caught) {
            timer = setTimeout(() => child.kill(signal.name), delay);
        } else if (await partialAppears(mailbox, () => exitedYet)) {
            timer = setTimeout(() => child.kill(signal.name), delay);
        }
        const outcome = await ended;
        clearTimeout(timer);
        const found = trial.readMailbox(mailbox, () => expected);
        const exited = outcome.code === 0;
        // A caught signal ends the run with its status; SIGKILL, also before the program has set
        // itself up, as the signal.
        const killed = delay !== undefined &&
            (caught ? outcome.code === signal.status : outcome.signal === signal.name);
        const faults = [];
        if (!exited && !killed) {
            faults.push(`the program ended with ${trial.ending(outcome)}`);
        }
        if (caught && killed && found.complete.length > 0) {
            faults.push('a share stopped by its signal was posted all the same');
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
            const when = delay === undefined ?
                'uninterrupted' :
                caught ?
                `${signal.name} ${delay.toFixed(1)} ms after the .partial folder appeared` :
                `${signal.name} after ${delay.toFixed(1)} ms`;
            throw new Error(`run ${runs - 1} (${when}, ${trial.ending(outcome)}, seed ${
                seed}):\n  ${faults.join('\n  ')}\nmailbox:\n${trial.describe(mailbox)}`);
        }
        fs.rmSync(folder, {recursive: true, force: true});
        return {
            ms: outcome.ms,
            partialFor,
            exited,
            complete: found.complete.length,
            partial: found.partial.length
        };
    }

    const durations = [];
    const lifetimes = [];
    for (let i = 0; i < measuredRuns; ++i) {
        const {ms, partialFor} = await run();
        durations.push(ms);
        lifetimes.push(partialFor ?? 0);
    }
    const median = (values) => values.sort((a, b) => a - b)[values.length >> 1];
    const duration = median(durations);
    const lifetime = Math.min(...lifetimes);
    const tally = {killed: 0, exited: 0, complete: 0, partial: 0, empty: 0};
    const bySignal = Object.fromEntries(signals.map(({name}) => [name, 0]));
    const runsOf = Object.fromEntries(signals.map(({name}) => [name, 0]));
    // Seeded, so that TRIAL_SEED replays the same kill delays.
    const next = randomSource(seed);
    for (let i = 0; i < trials; ++i) {
        const signal = signals[i % signals.length];
        const delay =
            signal.status === null ? next() * killSpan * duration : next() * partialSpan * lifetime;
        const {exited, complete, partial} = await run(delay, signal);
        tally[exited ? 'exited' : 'killed'] += 1;
        bySignal[signal.name] += exited ? 0 : 1;
        runsOf[signal.name] += 1;
        tally.complete += complete;
        tally.partial += partial;
        tally.empty += complete + partial === 0 ? 1 : 0;
    }
    const ended = signals.map(({name}) => `${bySignal[name]} ${name}`).join(', ');
    console.log(`crash trial: ${trials} trials, ${tally.killed} ended by the signal (${ended}), ${
        tally.exited} by the program's own exit; ${tally.complete} complete share folders, ${
        tally.partial} .partial leftovers (SIGKILL's), ${
        tally.empty} empty mailboxes (SIGKILL within ${(killSpan * duration).toFixed(1)} ms of a ${
        duration.toFixed(1)} ms share; caught signals within ${
        (partialSpan * lifetime).toFixed(1)} ms of the .partial folder's appearance, which lived ${
        lifetime.toFixed(1)} ms or more; seed ${seed})`);
    const short = signals.filter(
        ({name, status}) =>
            status !== null && bySignal[name] < Math.ceil(caughtShare * runsOf[name]));
    if (short.length > 0) {
        throw new Error(`too few runs ended by ${
            short.map(({name}) => `${name} (${bySignal[name]} of ${runsOf[name]})`)
                .join(', ')}: the signals came when the share was not under way (seed ${seed})`);
    }
});
