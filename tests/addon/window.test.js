'use strict';
// The four window functions, each case a row: the window it starts from, the call, the answer, and
// the window's whole state afterwards.

const {test} = require('node:test');
const assert = require('node:assert/strict');
const {trellane, host, pointerOf, handleOf, defaultWindow} = require('./modules');

// Runs one row on a fresh window: `call(handle)` gives one answer, or a list of answers for a row
// of several calls; `changes` is what the window's state must differ by from where it started.
function runRow({window = {}, call, result, changes = {}}) {
    host.reset();
    const handle = host.createWindow(window);
    const before = host.window(handle);
    assert.deepEqual(call(handle), result);
    assert.deepEqual(host.window(handle), {...before, ...changes});
}

// Each function with the flags that make it act, and what acting does to a default window.
const windowFunctions = [
    {name: 'preventActivation', flags: [], effect: {preventsActivation: true}},
    {name: 'hideButtons', flags: [true, true], effect: {miniaturizeHidden: true, zoomHidden: true}},
    {name: 'makePalette', flags: [], effect: {collectionBehavior: 0x140}},
    {name: 'setMovesToActiveSpace', flags: [true], effect: {collectionBehavior: 0x2}},
];

// What can stand where the view handle goes, made from the live view's own handle.
const handleKinds = [
    {what: 'the view\'s handle', make: (h) => h, acts: true},
    {
        what: 'a Uint8Array of the handle (Node-API reads it as a Buffer)',
        make: (h) => new Uint8Array(h),
        acts: true
    },
    {
        what: 'the handle as an 8-byte slice at an odd offset of a larger Buffer',
        make: (h) =>
            Buffer.concat([Buffer.alloc(3, 0xaa), h, Buffer.alloc(5, 0xbb)]).subarray(3, 11),
        acts: true,
    },
    {what: 'a Buffer of the first 4 bytes', make: (h) => h.subarray(0, 4), acts: false},
    {
        what: 'a Buffer of 16 bytes starting with the handle',
        make: (h) => Buffer.concat([h, h]),
        acts: false
    },
    {what: 'an empty Buffer', make: () => Buffer.alloc(0), acts: false},
    {what: 'the handle as a hex string', make: (h) => h.toString('hex'), acts: false},
    {what: 'a string of 8 characters', make: () => 'abcdefgh', acts: false},
    {what: 'an ArrayBuffer of the handle', make: (h) => new Uint8Array(h).buffer, acts: false},
    {what: 'the pointer as a BigInt', make: (h) => pointerOf(h), acts: false},
    {what: 'the pointer as a number', make: (h) => Number(pointerOf(h)), acts: false},
    {what: 'an array of the handle bytes', make: (h) => [...h], acts: false},
    {what: 'null', make: () => null, acts: false},
    {what: 'undefined', make: () => undefined, acts: false},
    {what: 'an object', make: (h) => ({handle: h}), acts: false},
    {what: 'a view in no window', make: () => host.createView(), acts: false},
    {what: '8 zero bytes', make: () => Buffer.alloc(8), acts: false},
    {what: '8 bytes of 0xff', make: () => Buffer.alloc(8, 0xff), acts: false},
    {
        what: 'a pointer 8 bytes into the view',
        make: (h) => handleOf(pointerOf(h) + 8n),
        acts: false
    },
    {what: 'a pointer 1 byte into the view', make: (h) => handleOf(pointerOf(h) + 1n), acts: false},
];

for (const fn of windowFunctions) {
    for (const kind of handleKinds) {
        test(
            `${fn.name} with ${kind.what}: ${kind.acts}`,
            () => runRow({
                call: (h) => trellane[fn.name](kind.make(h), ...fn.flags),
                result: kind.acts,
                changes: kind.acts ? fn.effect : {},
            }));
    }

    test(`${fn.name} with a freed view (its window gone after reset): false`, () => {
        host.reset();
        const handle = host.createWindow();
        host.reset();
        assert.equal(trellane[fn.name](handle, ...fn.flags), false);
        assert.equal(host.window(handle), null);
    });

    const count = 1 + fn.flags.length;
    const counts = [
        {what: 'no argument', args: () => []},
        {what: `${count + 1} arguments`, args: (h) => [h, ...fn.flags, true]},
        {what: `${count + 3} arguments`, args: (h) => [h, ...fn.flags, true, true, true]},
    ];
    if (count > 1) {
        counts.push({what: 'the flags but no handle', args: () => [...fn.flags]});
        counts.push({what: `${count - 1} argument(s)`, args: (h) => [h, ...fn.flags.slice(1)]});
    }
    for (const {what, args} of counts) {
        test(
            `${fn.name} with ${what}: false, nothing changes`,
            () => runRow({call: (h) => trellane[fn.name](...args(h)), result: false}));
    }
}

const hideButtonsRows = [
    {
        what: 'true, the number 1 (counts as false)',
        args: [true, 1],
        changes: {miniaturizeHidden: true}
    },
    {what: 'true, false', args: [true, false], changes: {miniaturizeHidden: true}},
    {what: 'false, true', args: [false, true], changes: {zoomHidden: true}},
    {what: 'true, true', args: [true, true], changes: {miniaturizeHidden: true, zoomHidden: true}},
    {what: 'false, false', args: [false, false]},
    {
        what: 'false, false on hidden buttons: both show again',
        window: {miniaturizeHidden: true, zoomHidden: true},
        args: [false, false],
        changes: {miniaturizeHidden: false, zoomHidden: false},
    },
    {
        what: 'true, true on hidden buttons',
        window: {miniaturizeHidden: true, zoomHidden: true},
        args: [true, true],
    },
    {
        what: 'the strings \'true\', \'yes\' on hidden buttons (count as false)',
        window: {miniaturizeHidden: true, zoomHidden: true},
        args: ['true', 'yes'],
        changes: {miniaturizeHidden: false, zoomHidden: false},
    },
    {
        what: 'a Boolean object and 1 on hidden buttons (count as false)',
        window: {miniaturizeHidden: true, zoomHidden: true},
        args: [new Boolean(true), 1],  // eslint-disable-line no-new-wrappers
        changes: {miniaturizeHidden: false, zoomHidden: false},
    },
    {
        what: 'null, undefined on hidden buttons (count as false)',
        window: {miniaturizeHidden: true, zoomHidden: true},
        args: [null, undefined],
        changes: {miniaturizeHidden: false, zoomHidden: false},
    },
    {
        what: 'true, true with the close button hidden: nothing changes',
        window: {closeButton: 'hidden'},
        args: [true, true]
    },
    {
        what: 'false, false with the close button hidden: nothing changes',
        window: {closeButton: 'hidden', miniaturizeHidden: true, zoomHidden: true},
        args: [false, false],
    },
    {
        what: 'true, true with no close button',
        window: {closeButton: 'absent'},
        args: [true, true],
        changes: {miniaturizeHidden: true, zoomHidden: true},
    },
    {
        what: 'false, true with no close button and hidden buttons',
        window: {closeButton: 'absent', miniaturizeHidden: true, zoomHidden: true},
        args: [false, true],
        changes: {miniaturizeHidden: false},
    },
];

for (const row of hideButtonsRows) {
    test(
        `hideButtons with ${row.what}: true`, () => runRow({
                                                  window: row.window,
                                                  call: (h) => trellane.hideButtons(h, ...row.args),
                                                  result: true,
                                                  changes: row.changes
                                              }));
}

test('a window made with no close button has none, and one with a hidden one reports it', () => {
    host.reset();
    assert.equal(host.window(host.createWindow({closeButton: 'absent'})).closeHidden, null);
    assert.equal(host.window(host.createWindow({closeButton: 'hidden'})).closeHidden, true);
});

const preventActivationRows = [
    {what: 'a window that answers it', result: true, changes: {preventsActivation: true}},
    {
        what: 'a window that does not answer it',
        window: {answersPreventsActivation: false},
        result: false
    },
    {
        what: 'a window that answers it, twice',
        calls: 2,
        result: [true, true],
        changes: {preventsActivation: true},
    },
    {
        what: 'a window that does not answer it, twice',
        window: {answersPreventsActivation: false},
        calls: 2,
        result: [false, false],
    },
];

for (const row of preventActivationRows) {
    test(
        `preventActivation on ${row.what}: ${row.result}`,
        () => runRow({
            window: row.window,
            call: (h) => row.calls ?
                Array.from({length: row.calls}, () => trellane.preventActivation(h)) :
                trellane.preventActivation(h),
            result: row.result,
            changes: row.changes,
        }));
}

const high = 2 ** 40;
// [behaviour before, behaviour after]: bits 0x1C3 end cleared, 0x140 set, every other bit kept.
const makePaletteRows = [
    [0x0, 0x140],
    [0x1, 0x140],
    [0x2, 0x140],
    [0x80, 0x140],
    [0x4, 0x144],
    [0x40, 0x140],
    [0x100, 0x140],
    [0x140, 0x140],
    [0x1c3, 0x140],
    [0x1c7, 0x144],
    [0x220, 0x360],
    [0xffff, 0xff7c],
    [high + 0x3, high + 0x140],
    [2 ** 52 + 0x180, 2 ** 52 + 0x140],
];

const hex = (value) => `0x${value.toString(16)}`;

for (const [before, after] of makePaletteRows) {
    test(
        `makePalette on behaviour ${hex(before)}: ${hex(after)}`,
        () => runRow({
            window: {collectionBehavior: before},
            call: (h) => trellane.makePalette(h),
            result: true,
            changes: {collectionBehavior: after},
        }));
}

test(
    'makePalette twice gives what once gives',
    () => runRow({
        window: {collectionBehavior: 0x85},
        call: (h) =>
            [trellane.makePalette(h), host.window(h).collectionBehavior, trellane.makePalette(h)],
        result: [true, 0x144, true],
        changes: {collectionBehavior: 0x144},
    }));

// [behaviour before, flag, behaviour after]: only bit 0x2 changes.
const movesRows = [
    [0x140, true, 0x142],
    [0x142, false, 0x140],
    [0x142, true, 0x142],
    [0x0, false, 0x0],
    [0x1c1, true, 0x1c3],
    [0xffff, false, 0xfffd],
    [high + 0x2, false, high],
    [high, true, high + 0x2],
    [0x142, 1, 0x140],
    [0x142, 'true', 0x140],
    [0x142, null, 0x140],
    [0x140, {}, 0x140],
];

for (const [before, flag, after] of movesRows) {
    test(
        `setMovesToActiveSpace(${JSON.stringify(flag)}) on behaviour ${hex(before)}: ${hex(after)}`,
        () => runRow({
            window: {collectionBehavior: before},
            call: (h) => trellane.setMovesToActiveSpace(h, flag),
            result: true,
            changes: {collectionBehavior: after},
        }));
}

test(
    'setMovesToActiveSpace true then false after makePalette: 0x142, then 0x140',
    () => runRow({
        window: {collectionBehavior: 0x3},
        call: (h) =>
            [trellane.makePalette(h),
             trellane.setMovesToActiveSpace(h, true),
             host.window(h).collectionBehavior,
             trellane.setMovesToActiveSpace(h, false),
],
        result: [true, true, 0x142, true],
        changes: {collectionBehavior: 0x140},
    }));

test('the functions change only the window of the view they are given', () => {
    host.reset();
    const changed = host.createWindow();
    const other = host.createWindow({collectionBehavior: 0x3});
    assert.equal(trellane.makePalette(changed), true);
    assert.equal(trellane.hideButtons(changed, true, true), true);
    assert.equal(trellane.preventActivation(changed), true);
    assert.deepEqual(host.window(other), {...defaultWindow, collectionBehavior: 0x3});
});
