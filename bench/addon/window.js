'use strict';
// The cost of one makePalette call against one call of the window-host module's no-op function,
// measured in the same run; the goal is a ratio of at most 1.3. Rounds of every case alternate, and
// each case's median round is reported. The further makePalette cases stop earlier in the call and
// show where its time goes: after the argument count, after the Buffer read, after the window
// lookup.
//
//   TRELLANE_NODE=BUILD/addon/Trellane.node APPKIT_HOST_NODE=BUILD/tests/addon/appkit-host.node \
//       node bench/addon/window.js [calls per round] [rounds]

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

const callsPerRound = Number(process.argv[2] ?? 1_000_000);
const rounds = Number(process.argv[3] ?? 21);
const goal = 1.3;

// One loop per case, each compiled on its own so that no case shares another's call-site feedback,
// and each passing its arguments directly (spreading them would cost more than the calls).
function makeLoop(count) {
    const args = Array.from({length: count}, (_, index) => `args[${index}]`);
    // eslint-disable-next-line no-new-func
    return new Function(
        'fn',
        'args',
        'calls',
        'hrtime',
        `${args.map((arg, index) => `const a${index} = ${arg};`).join(' ')}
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
    {name: 'noop(handle)', fn: host.noop, args: [handle]},
    {name: 'makePalette(handle)', fn: trellane.makePalette, args: [handle]},
    {name: 'readHandle(handle)', fn: host.readHandle, args: [handle]},
    {name: '  stops at the count: makePalette()', fn: trellane.makePalette, args: []},
    {
        name: '  stops at the length: makePalette(4 bytes)',
        fn: trellane.makePalette,
        args: [Buffer.alloc(4)]
    },
    {
        name: '  stops at the lookup: makePalette(view in no window)',
        fn: trellane.makePalette,
        args: [host.createView()]
    },
].map((c) => ({...c, loop: makeLoop(c.args.length), samples: []}));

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
