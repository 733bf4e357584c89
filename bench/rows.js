'use strict';
// The rows of each benchmark's table, read from the program's machine-readable output (Google
// Benchmark's JSON, or the program's own --json): each figure with the baseline measured in the
// same run and what that baseline measures. bench/table.js runs the programs and prints the rows.

const fs = require('node:fs');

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

module.exports = {rowsOf};
