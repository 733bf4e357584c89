'use strict';
// Runs every benchmark of the project and prints one table on standard output: each figure beside
// the baseline measured in the same run, and the ratio figure / baseline. The figures come from
// each program's machine-readable output (Google Benchmark's JSON, or the program's own --json),
// never from its text, which only shows when a program fails. Progress goes to standard error.
//
//   node bench/table.js PROGRAMS [options]
//
// PROGRAMS is the list of built programs that the bench build writes, BUILD/bench/programs.json.
//
//   --only LIST        run only these of rules,mailbox,reader,share,addon,browser,start,frames,
//                      text (comma-separated)
//   --dir DIR          the file system that the mailbox, the reader and the shares write on
//                      (default: $TMPDIR or the system's temporary folder)
//   --mib N            post one file of N MiB; repeatable (default: 64)
//   --runs R           runs of each mailbox case (default: 3)
//   --small-files N    share N files of 4 KiB; repeatable (default: 200 and 1000)
//   --providers N      share N providers, texts and links; repeatable (default: 10000 and 100000)
//   --share-runs R     runs of each whole share (default: 5; 3 from 100,000 providers)
//   --repetitions R    repetitions of each reader phase (default: 3)
//   --calls N          window-module calls per round (default: 1000000)
//   --rounds N         rounds of window-module calls (default: 21)
//   --shares N         page shares from each browser, and host and command-line shares beside them
//                      (default: 15)
//   --start-runs N     runs of each program whose start is measured (default: 201)
//   --keep DIR         keep each program's JSON in DIR
//   --from DIR         run nothing: print the table from the JSON that --keep kept in DIR
//   --help             print this text
//
// The defaults take about three and a half minutes on two cores. The mailbox's full run, as its own
// target bench_mailbox_post makes it, is `--mib 64 --mib 1024`.

const childProcess = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const util = require('node:util');

const {rowsOf} = require('./rows.js');

const benchmarks =
    ['rules', 'mailbox', 'reader', 'share', 'addon', 'browser', 'start', 'frames', 'text'];

function usage(message) {
    process.stderr.write(`bench/table.js: ${message}\n`);
    process.exit(2);
}

// The comment at the top of this file.
function help() {
    const lines = fs.readFileSync(__filename, 'utf8').split('\n').slice(1);
    const text = lines.slice(0, lines.findIndex((line) => !line.startsWith('//')));
    process.stdout.write(`${text.map((line) => line.replace(/^\/\/ ?/, '')).join('\n')}\n`);
    process.exit(0);
}

// The options as util.parseArgs reads them, each count with its default.
const optionTable = {
    'only': {type: 'string'},
    'dir': {type: 'string'},
    'mib': {type: 'string', multiple: true, default: []},
    'runs': {type: 'string', default: '3'},
    'small-files': {type: 'string', multiple: true, default: []},
    'providers': {type: 'string', multiple: true, default: []},
    'share-runs': {type: 'string'},
    'repetitions': {type: 'string', default: '3'},
    'calls': {type: 'string', default: '1000000'},
    'rounds': {type: 'string', default: '21'},
    'shares': {type: 'string', default: '15'},
    'start-runs': {type: 'string', default: '201'},
    'keep': {type: 'string'},
    'from': {type: 'string'},
    'help': {type: 'boolean', short: 'h'},
};

function parseArguments(argv) {
    let parsed;
    try {
        parsed = util.parseArgs({args: argv, options: optionTable, allowPositionals: true});
    } catch (error) {
        usage(error.message);
    }
    const {values, positionals} = parsed;
    if (values.help) {
        help();
    }
    if (positionals.length > 1) {
        usage(`unknown argument "${positionals[1]}"`);
    }
    // A count given as text, raised to `least`.
    const count = (name, text, least = 1) => {
        const value = Number(text);
        if (text.trim() === '' || !Number.isInteger(value) || value < 0) {
            usage(`--${name} needs a whole number, not "${text}"`);
        }
        return Math.max(least, value);
    };
    const resolved = (name) => (values[name] === undefined ? null : path.resolve(values[name]));
    const options = {
        only: null,
        dir: resolved('dir'),
        mib: values.mib.map((text) => count('mib', text, 0)),
        runs: count('runs', values.runs),
        smallFiles: values['small-files'].map((text) => count('small-files', text)),
        providers: values.providers.map((text) => count('providers', text, 2)),
        shareRuns: values['share-runs'] === undefined ? null :
                                                        count('share-runs', values['share-runs']),
        repetitions: count('repetitions', values.repetitions),
        calls: count('calls', values.calls),
        rounds: count('rounds', values.rounds),
        shares: count('shares', values.shares),
        startRuns: count('start-runs', values['start-runs']),
        keep: resolved('keep'),
        from: resolved('from'),
        programs: positionals[0] ?? null,
    };
    if (values.only !== undefined) {
        options.only = values.only.split(',').filter((name) => name !== '');
        for (const name of options.only) {
            if (!benchmarks.includes(name)) {
                usage(`no benchmark "${name}"; there are ${benchmarks.join(', ')}`);
            }
        }
    }
    // From kept figures, every benchmark that was kept; otherwise every benchmark.
    options.only ??= options.from === null ?
        benchmarks :
        benchmarks.filter((name) => fs.existsSync(path.join(options.from, `${name}.json`)));
    if (options.mib.length === 0) {
        options.mib = [64];
    }
    if (options.programs === null && options.from === null) {
        usage('the list of programs is missing (see --help)');
    }
    return options;
}

// What each benchmark is run with; each writes its figures to `out`.
function commands(programs, options, out) {
    const dir = options.dir ?? os.tmpdir();
    return {
        rules: [programs.rules, `--benchmark_out=${out}`, '--benchmark_out_format=json'],
        mailbox: [
            programs.mailbox,
            '--dir',
            dir,
            ...options.mib.flatMap((mib) => ['--mib', String(mib)]),
            '--runs',
            String(options.runs),
            '--json',
            out,
        ],
        share: [
            programs.shareBench,
            '--program',
            programs.share,
            '--manifest-floor',
            programs.manifestFloor,
            '--files-floor',
            programs.filesFloor,
            '--dir',
            dir,
            ...options.smallFiles.flatMap((n) => ['--files', String(n)]),
            ...options.providers.flatMap((n) => ['--notes', String(n)]),
            ...(options.shareRuns === null ? [] : ['--runs', String(options.shareRuns)]),
            '--json',
            out,
        ],
        // Only the phases that the table shows, and their baselines. Repetitions of every phase
        // are interleaved, so that a slow spell of the machine (or of its disk) falls on a figure
        // and its baseline alike rather than on all repetitions of one of them.
        reader: [
            programs.reader,
            `--dir=${dir}`,
            '--benchmark_filter=^(read|fold\\+remove|post|write direct)/',
            `--benchmark_repetitions=${options.repetitions}`,
            '--benchmark_enable_random_interleaving=true',
            `--benchmark_out=${out}`,
            '--benchmark_out_format=json',
        ],
        addon: [
            programs.node,
            programs.window,
            '--json',
            out,
            String(options.calls),
            String(options.rounds),
        ],
        browser: [
            programs.node,
            programs.browser,
            '--host',
            programs.shareHost,
            '--extension',
            programs.browserExtension,
            '--share',
            programs.share,
            '--runs',
            String(options.shares),
            '--json',
            out,
        ],
        frames: [
            programs.frames,
            '--host',
            programs.shareHost,
            '--manifest-floor',
            programs.manifestFloor,
            '--dir',
            dir,
            '--json',
            out,
        ],
        text: [programs.textMemory, '--program', programs.share, '--dir', dir, '--json', out],
        start: [
            programs.start,
            '--program',
            programs.share,
            '--empty',
            programs.startEmpty,
            '--floor',
            programs.startFloor,
            '--dir',
            dir,
            '--runs',
            String(options.startRuns),
            '--json',
            out,
        ],
    };
}

function run(name, command, env) {
    const start = process.hrtime.bigint();
    process.stderr.write(`bench: ${name}...`);
    const result = childProcess.spawnSync(command[0], command.slice(1), {
        env: {...process.env, ...env},
        stdio: ['ignore', 'pipe', 'pipe'],
        maxBuffer: 64 << 20,
    });
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    process.stderr.write(` ${seconds.toFixed(1)} s\n`);
    if (result.error || result.status !== 0) {
        process.stderr.write(result.stdout ?? '');
        process.stderr.write(result.stderr ?? '');
        const why = result.error ? result.error.message :
            result.signal        ? `killed by ${result.signal}` :
                                   `exit status ${result.status}`;
        process.stderr.write(`bench: ${name} failed (${why}): ${command.join(' ')}\n`);
        return false;
    }
    return true;
}

// Both values of a row in one unit, the one that suits the larger.
function formatPair(figure, baseline) {
    const decimals = (value) => (value >= 100 ? 0 : value >= 10 ? 1 : 2);
    const show = (value, scale, unit) =>
        value === undefined ? '-' : `${(value / scale).toFixed(decimals(value / scale))} ${unit}`;
    if (figure.times !== undefined) {
        return [`${figure.times.toFixed(1)}×`, `${baseline.times.toFixed(1)}×`];
    }
    if (figure.kib !== undefined) {
        const [scale, unit] =
            Math.max(figure.kib, baseline?.kib ?? 0) >= 1024 ? [1024, 'MiB'] : [1, 'KiB'];
        return [show(figure.kib, scale, unit), show(baseline?.kib, scale, unit)];
    }
    const largest = Math.max(figure.seconds, baseline?.seconds ?? 0);
    const [scale, unit] = largest >= 1 ? [1, 's'] :
        largest >= 1e-3                ? [1e-3, 'ms'] :
        largest >= 1e-6                ? [1e-6, 'µs'] :
                                         [1e-9, 'ns'];
    return [show(figure.seconds, scale, unit), show(baseline?.seconds, scale, unit)];
}

function printTable(header, rows) {
    const lines = [['benchmark', 'case', 'figure', 'baseline', 'ratio', 'baseline measures']];
    for (const row of rows) {
        if (row.error) {
            lines.push([row.benchmark, row.case, 'failed', '-', '-', row.error]);
            continue;
        }
        const [figure, baseline] = formatPair(row.figure, row.baseline);
        const f = row.figure.seconds ?? row.figure.kib ?? row.figure.times;
        const b = row.baseline?.seconds ?? row.baseline?.kib ?? row.baseline?.times;
        lines.push([row.benchmark, row.case, figure, baseline, (f / b).toFixed(2), row.against]);
    }
    const widths = lines[0].map((_, i) => Math.max(...lines.map((line) => line[i].length)));
    const numeric = [false, false, true, true, true, false];
    console.log(header);
    for (const line of lines) {
        console.log(
            line.map((cell, i) => (numeric[i] ? cell.padStart(widths[i]) : cell.padEnd(widths[i])))
                .join('  ')
                .trimEnd());
    }
}

function fileSystemOf(dir) {
    // The common ones by their statfs magic numbers; tmpfs matters most, as its flushes are free.
    const names = {
        0xef53: 'ext4',
        0x01021994: 'tmpfs',
        0x9123683e: 'btrfs',
        0x58465342: 'xfs',
        0x794c7630: 'overlayfs',
        0x2fc12fc1: 'zfs',
        0x6969: 'nfs',
    };
    try {
        const type = fs.statfsSync(dir).type;
        return names[type] ?? `file system 0x${type.toString(16)}`;
    } catch {
        return 'unknown file system';
    }
}

function main() {
    const options = parseArguments(process.argv.slice(2));
    const started = process.hrtime.bigint();
    let programs = {};
    let folder = options.from;
    if (folder === null) {
        programs = JSON.parse(fs.readFileSync(options.programs, 'utf8'));
        folder = options.keep ?? fs.mkdtempSync(path.join(os.tmpdir(), 'bench-table.'));
        fs.mkdirSync(folder, {recursive: true});
    }
    const out = (name) => path.join(folder, `${name}.json`);
    const dir = options.dir ?? os.tmpdir();
    let failed = false;
    const rows = [];
    for (const name of options.only) {
        if (options.from === null) {
            const command = commands(programs, options, out(name))[name];
            const env = name === 'addon' ?
                {TRELLANE_NODE: programs.trellane, APPKIT_HOST_NODE: programs.appkitHost} :
                {};
            fs.rmSync(out(name), {force: true});
            if (!run(name, command, env)) {
                failed = true;
                continue;
            }
        }
        if (!fs.existsSync(out(name))) {
            process.stderr.write(`bench: ${name} left no figures in ${out(name)}\n`);
            failed = true;
            continue;
        }
        rows.push(...rowsOf[name](out(name)));
    }
    failed ||= rows.some((row) => row.error);

    // Where the numbers came from, kept beside them so that --from can say it again.
    const contextFile = path.join(folder, 'context.json');
    let context;
    if (options.from === null) {
        context = {
            build: `${programs.buildType} build, ${programs.compiler}`,
            nproc: os.availableParallelism ? os.availableParallelism() : os.cpus().length,
            node: process.version,
            files: `${dir} (${fileSystemOf(dir)})`,
            date: `${new Date().toISOString().slice(0, 16)}Z`,
        };
        fs.writeFileSync(contextFile, `${JSON.stringify(context)}\n`);
    } else {
        context = JSON.parse(fs.readFileSync(contextFile, 'utf8'));
    }
    printTable(
        `# ${context.build}; nproc ${context.nproc}; node ${context.node}; files on ${
            context.files}; ${context.date}`,
        rows);

    if (options.from === null && options.keep === null) {
        fs.rmSync(folder, {recursive: true, force: true});
    }
    const seconds = Number(process.hrtime.bigint() - started) / 1e9;
    process.stderr.write(
        `bench: ${failed ? 'some benchmarks failed' : 'done'} in ${seconds.toFixed(0)} s\n`);
    process.exitCode = failed ? 1 : 0;
}

main();
