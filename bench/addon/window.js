'use strict';
// The cost of one makePalette call against one call of the window-host module's no-op function,
// measured in the same run; the goal is a ratio of at most 1.3. Rounds of every case alternate, and
// each case's median round is reported. The further makePalette cases stop earlier in the call and
// show where its time goes: after the argument count, after the Buffer read, after the window
// lookup.
//
//   TRELLANE_NODE=BUILD/addon/Trellane.node APPKIT_HOST_NODE=BUILD/tests/addon/appkit-host.node \
//       node bench/addon/window.js [--json FILE] [calls per round] [rounds]
//
// `--json FILE` also writes every case's figures to FILE, for programs that gather the figures of
// every benchmark.

const {hrtime} = require('node:process');

function load(variable) {
    const file = process.env[variable];
    if (!file) {
        throw new Error(`${variable} must name the built module`);
    }
    return require(require('node:path').resolve(file));
}

const trellane = load('TRELLANE_NODE');
const host = load('APPKIT_HOST_NODE');

const positional = [];
let jsonFile = null;
for (let i = 2; i < process.argv.length; i += 1) {
    if (process.argv[i] === '--json') {
        jsonFile = process.argv[++i];
        if (!jsonFile) {
            throw new Error('--json needs a file name');
        }
    } else {
        positional.push(process.argv[i]);
    }
}
const callsPerRound = Number(positional[0] ?? 1_000_000);
const rounds = Number(positional[1] ?? 21);
if (!(callsPerRound >= 1 && rounds >= 1)) {
    throw new Error('calls per round and rounds must be positive numbers');
}
const goal = 1.3;

// One loop per case, each passing its arguments directly (spreading them would cost more than the
// calls). V8 keeps one compiled function, and with it one set of call-site feedback, per source
// text: loops built from the same text would share the first case's feedback, and every later
// case would miss the fast call path that it reached. So each loop's source names its case.
function makeLoop(key, count) {
    const args = Array.from({length: count}, (_, index) => `args[${index}]`);
    // eslint-disable-next-line no-new-func
    return new Function(
        'fn',
        'args',
        'calls',
        'hrtime',
        `// the loop of ${JSON.stringify(key)} alone
     ${args.map((arg, index) => `const a${index} = ${arg};`).join(' ')}
     const start = hrtime.bigint();
     for (let i = 0; i < calls; i++) fn(${args.map((_, index) => `a${index}`).join(', ')});
     return Number(hrtime.bigint() - start) / calls;`,
    );
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

host.reset();
const handle = host.createWindow({collectionBehavior: 0x83});
if (trellane.makePalette(handle) !== true) {
    throw new Error(
        'makePalette does not act on the window: the figure would be of its failure path');
}

const cases = [
    {key: 'noop', name: 'noop(handle)', fn: host.noop, args: [handle]},
    {key: 'makePalette', name: 'makePalette(handle)', fn: trellane.makePalette, args: [handle]},
    {key: 'readHandle', name: 'readHandle(handle)', fn: host.readHandle, args: [handle]},
    {
        key: 'stopsAtCount',
        name: '  stops at the count: makePalette()',
        fn: trellane.makePalette,
        args: []
    },
    {
        key: 'stopsAtLength',
        name: '  stops at the length: makePalette(4 bytes)',
        fn: trellane.makePalette,
        args: [Buffer.alloc(4)]
    },
    {
        key: 'stopsAtLookup',
        name: '  stops at the lookup: makePalette(view in no window)',
        fn: trellane.makePalette,
        args: [host.createView()]
    },
].map((c) => ({...c, loop: makeLoop(c.key, c.args.length), samples: []}));

for (const c of cases) {
    c.loop(c.fn, c.args, callsPerRound, hrtime);  // warm-up
}
for (let round = 0; round < rounds; round += 1) {
    for (const c of round % 2 === 0 ? cases : [...cases].reverse()) {
        c.samples.push(c.loop(c.fn, c.args, callsPerRound, hrtime));
    }
}

const width = Math.max(...cases.map((c) => c.name.length));
console.log(`node ${process.version}: ${rounds} rounds of ${
    callsPerRound} calls; median, min and max ns per call`);
for (const c of cases) {
    const sorted = [...c.samples].sort((a, b) => a - b);
    const figure = (value) => value.toFixed(2).padStart(7);
    console.log(`  ${c.name.padEnd(width)} ${figure(median(sorted))}  ${figure(sorted[0])}  ${
        figure(sorted.at(-1))}`);
}
const byName = (name) => median(cases.find((c) => c.name === name).samples);
const ratio = byName('makePalette(handle)') / byName('noop(handle)');
console.log(`makePalette / noop = ${ratio.toFixed(2)} (goal <= ${goal}: ${
    ratio <= goal ? 'met' : 'missed'})`);
// Reading a Buffer argument through Node-API alone costs more than the whole no-op call, so the
// second ratio shows what the module adds beyond the Node-API work that every window function does.
const beyondIntake = byName('makePalette(handle)') / byName('readHandle(handle)');
console.log(`makePalette / readHandle = ${beyondIntake.toFixed(2)} (goal <= ${goal}: ${
    beyondIntake <= goal ? 'met' : 'missed'})`);
if (jsonFile) {
    const figures = cases.map((c) => {
        const sorted = [...c.samples].sort((a, b) => a - b);
        return {
            key: c.key,
            name: c.name.trim(),
            median_ns: median(sorted),
            min_ns: sorted[0],
            max_ns: sorted.at(-1)
        };
    });
    require('node:fs').writeFileSync(
        jsonFile,
        `${
            JSON.stringify(
                {node: process.version, callsPerRound, rounds, cases: figures}, null, 1)}\n`);
}
