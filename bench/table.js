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

// Figures: {seconds} for times, {kib} for memory.

function googleBenchmarks(file) {
    const seconds = {ns: 1e-9, us: 1e-6, ms: 1e-3, s: 1};
    const byName = new Map();
    for (const b of JSON.parse(fs.readFileSync(file, 'utf8')).benchmarks) {
        // With repetitions, the median of them; without, the one run.
        if (b.run_type === 'aggregate' && b.aggregate_name !== 'median') {
            continue;
        }
        const name = b.run_name ?? b.name;
        if (b.run_type === 'iteration' && byName.has(name)) {
            continue;
        }
        const unit = seconds[b.time_unit];
        byName.set(name, {...b, seconds: b.real_time * unit, unitSeconds: unit});
    }
    return byName;
}

function benchmarkError(b) { return b.error_occurred ? (b.error_message ?? 'failed') : null; }

// Each fold against the floor of any removal. The program also times the same finds with one memmem
// search of the text per address, which checks its result but is no floor: it shows in its own
// summary, not here.
function rulesRows(file) {
    const rows = [];
    const others = [];
    for (const [name, b] of googleBenchmarks(file)) {
        const match = /^fold\/(ascii|mixed)\/(\d+)MiB/.exec(name);
        if (match) {
            rows.push({
                benchmark: 'rules',
                case: `addText+remove, ${match[2]} MiB ${
                    match[1] === 'ascii' ? 'ASCII' : 'mixed NFC'}`,
                figure: {seconds: b.seconds},
                // The counters are in milliseconds whatever the time unit.
                baseline: {seconds: b.automaton_ms * 1e-3},
                against: 'one automaton pass finding every address, and a copy without them',
                error: benchmarkError(b),
            });
            continue;
        }
        const search = /^search\/notNFC\/(\d+)MiB/.exec(name);
        if (search && search[1] === '8') {
            others.push({
                benchmark: 'rules',
                case: 'search, non-ASCII piece in a text not NFC, per MiB',
                figure: {seconds: b.ms_per_MiB * 1e-3},
                baseline: {seconds: b.memmem_ms_per_MiB * 1e-3},
                against: 'memmem of the same bytes',
                error: benchmarkError(b),
            });
            continue;
        }
        const memory = /^memory\/removal\/(long|many)/.exec(name);
        if (memory) {
            // What the removal adds over the record it works on, per byte of the addresses.
            const what = memory[1] === 'long' ? '2 links of 1M characters' : '100,000 links';
            others.push({
                benchmark: 'rules',
                case: `peak memory, removal of ${what}`,
                figure: {kib: b.figure_kib},
                baseline: {kib: b.floor_kib},
                against: `the record without the removal (adds ${
                    Math.max(0, b.removal_per_address_byte).toFixed(2)} B per address byte)`,
                error: benchmarkError(b),
            });
        }
    }
    return [...rows, ...others];
}

function mailboxRows(file) {
    const report = JSON.parse(fs.readFileSync(file, 'utf8'));
    const floor = `${(report.floor_peak_kib / 1024).toFixed(1)} MiB`;
    const rows = [];
    for (const c of report.cases) {
        if (c.name.startsWith('text')) {
            // A shared text's peak beside the text's own size, the least that holding it takes.
            const from = c.name.endsWith('manifest') ? 'from a manifest' : 'in a record';
            rows.push({
                benchmark: 'mailbox',
                case: `peak memory, share ${c.bytes / 1048576} MiB text ${from}`,
                figure: {kib: c.post_peak_kib},
                baseline: {kib: c.baseline_peak_kib},
                against: `the text's size (a child doing nothing: ${floor})`,
            });
            continue;
        }
        // The sparse file holds one 4 KiB block of data; the rest is a hole, which must stay one.
        const sparse = c.name.startsWith('sparse');
        const what = `post ${c.bytes / 1048576} MiB ${sparse ? 'sparse file' : 'file'}`;
        rows.push({
            benchmark: 'mailbox',
            case: what,
            figure: {seconds: c.post_s},
            baseline: {seconds: c.baseline_s},
            against: sparse ? 'cp --sparse=auto + sync of the copy' : 'cp + sync of the copy',
        });
        if (sparse) {
            // Allocated blocks: the post's are its copy's and share.json's.
            rows.push({
                benchmark: 'mailbox',
                case: `disk used, ${what}`,
                figure: {kib: c.post_disk_kib},
                baseline: {kib: c.baseline_disk_kib},
                against:
                    'the blocks of cp --sparse=auto\'s copy (the post\'s: its copy and share.json)',
            });
        }
        rows.push({
            benchmark: 'mailbox',
            case: `peak memory, ${what}`,
            figure: {kib: c.post_peak_kib},
            baseline: {kib: c.baseline_peak_kib},
            against: `cp's peak (a child doing nothing: ${floor})`,
        });
    }
    return rows;
}

function readerRows(file) {
    const phases = googleBenchmarks(file);
    const rows = [];
    const pairs = [
        ['read', 'fold+remove', 'read', 'fold+remove: the same rules called directly'],
        ['post', 'write direct', 'post', 'the same share.json written and flushed directly'],
    ];
    // Interleaved repetitions come in no order: the rows go by share size.
    const sizes = [...phases.keys()]
                      .map((name) => Number(name.split('/')[1]))
                      .filter((n, i, all) => n > 0 && all.indexOf(n) === i)
                      .sort((a, b) => a - b);
    for (const [phase, floor, label, against] of pairs) {
        for (const n of sizes) {
            const b = phases.get(`${phase}/${n}/manual_time`);
            if (!b) {
                continue;
            }
            const base = phases.get(`${floor}/${n}/manual_time`);
            rows.push({
                benchmark: 'reader',
                case: `${label}, ${n.toLocaleString('en')} providers`,
                figure: {seconds: b.seconds},
                baseline: base ? {seconds: base.seconds} : null,
                against,
                error: benchmarkError(b) ?? (base ? benchmarkError(base) : `no ${floor} figure`),
            });
        }
    }
    return rows;
}

// Each whole share against each of its floors; then, for the shares of many providers, how the
// program's time grows from the fewest to the most against how the floor's grows.
function shareRows(file) {
    const report = JSON.parse(fs.readFileSync(file, 'utf8'));
    const floors = {
        floor: {
            text: 'share_manifest_floor: RapidJSON read, the same rules, plain writes',
            files: 'share_files_floor: same layout and flushes, from 32 threads',
        },
        least: 'grep -F -o -f of every address, + cp and sync FILE of the text',
        cp: 'cp -R + one sync -f of the copy (no layout, flushes all)',
    };
    const rows = [];
    for (const c of report.cases) {
        const kind = c.key.split('/')[0];
        for (const side of ['floor', 'least', 'cp']) {
            if (c[`${side}_s`] === undefined) {
                continue;
            }
            const against =
                side === 'floor' ? floors.floor[kind === 'files' ? 'files' : 'text'] : floors[side];
            rows.push({
                benchmark: 'share',
                case: `${c.name}, start to exit (median of ${c.runs})`,
                figure: {seconds: c.program_s},
                baseline: {seconds: c[`${side}_s`]},
                against,
            });
        }
    }
    const notes = report.cases.filter((c) => c.key.startsWith('notes/'));
    if (notes.length >= 2) {
        const [low, high] = [notes[0], notes[notes.length - 1]];
        const [n, m] = [low.key, high.key].map((key) => Number(key.split('/')[1]));
        rows.push({
            benchmark: 'share',
            case: `growth from ${n.toLocaleString('en')} to ${m.toLocaleString('en')} providers`,
            figure: {times: high.program_s / low.program_s},
            baseline: {times: high.floor_s / low.floor_s},
            against: `the floor's growth (${(m / n).toFixed(0)}× the providers)`,
        });
    }
    return rows;
}

function addonRows(file) {
    const report = JSON.parse(fs.readFileSync(file, 'utf8'));
    const ns = (key) => report.cases.find((c) => c.key === key).median_ns * 1e-9;
    const baselines = [
        ['noop', 'noop(handle) of the window-host module'],
        ['readHandle', 'readHandle(handle): only the Node-API read'],
    ];
    const rows = [];
    for (const [key, against] of baselines) {
        rows.push({
            benchmark: 'addon',
            case: 'makePalette(handle), per call',
            figure: {seconds: ns('makePalette')},
            baseline: {seconds: ns(key)},
            against,
        });
    }
    return rows;
}

function browserRows(file) {
    const report = JSON.parse(fs.readFileSync(file, 'utf8'));
    for (const [browser, reason] of Object.entries(report.skipped ?? {})) {
        process.stderr.write(`bench: browser: ${browser} left out: ${reason}\n`);
    }
    const of = (key) => report.cases.find((c) => c.key === key);
    const command = of('command');
    if (!command) {
        return [];
    }
    const cases = [
        {key: 'host', name: 'the host fed the page share\'s frame, start to exit'},
        {key: 'chromium', name: 'page share from Chromium, click to the host\'s reply'},
        {key: 'firefox', name: 'page share from Firefox, click to the host\'s reply'},
    ];
    return cases.filter((c) => of(c.key))
        .map((c) => ({
                 benchmark: 'browser',
                 case: `${c.name} (median of ${of(c.key).runs})`,
                 figure: {seconds: of(c.key).median_ns * 1e-9},
                 baseline: {seconds: command.median_ns * 1e-9},
                 against: 'jotflare-share --page of the same page, start to exit',
             }));
}

function startRows(file) {
    const report = JSON.parse(fs.readFileSync(file, 'utf8'));
    const against = {
        version: 'an empty C program',
        share: 'a C program making the same system calls (same opener, not waited for)',
    };
    return report.cases.map((c) => ({
                                benchmark: 'start',
                                case: c.name,
                                figure: {seconds: c.figure_s},
                                baseline: {seconds: c.baseline_s},
                                against: against[c.key],
                            }));
}

function framesRows(file) {
    const report = JSON.parse(fs.readFileSync(file, 'utf8'));
    return report.cases.flatMap(
        (c) =>
            [{
                benchmark: 'frames',
                case: `${c.name}, peak memory`,
                figure: {kib: c.figure_kib},
                baseline: {kib: c.baseline_kib},
                against: 'the host fed a frame of that size refused at its first byte',
            },
             ...(c.floor_kib === undefined ? [] : [{
                 benchmark: 'frames',
                 case: `${c.name}, peak memory`,
                 figure: {kib: c.figure_kib},
                 baseline: {kib: c.floor_kib},
                 against: 'share_manifest_floor sharing the same request',
             }]),
    ]);
}

// Each source of a large text against a process that holds the text once.
function textRows(file) {
    const report = JSON.parse(fs.readFileSync(file, 'utf8'));
    return report.cases.map((c) => ({
                                benchmark: 'text',
                                case: `peak memory, ${report.mib} MiB text ${c.name}`,
                                figure: {kib: c.peak_kib},
                                baseline: {kib: report.floor_kib},
                                against: 'the text held once (goal: 1.5× the text + 16 MiB)',
                            }));
}

const rowsOf = {
    rules: rulesRows,
    mailbox: mailboxRows,
    reader: readerRows,
    share: shareRows,
    addon: addonRows,
    browser: browserRows,
    start: startRows,
    frames: framesRows,
    text: textRows,
};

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
