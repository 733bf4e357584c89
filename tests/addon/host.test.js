'use strict';
// The window-host test module itself: what its windows report, and the TypeError that each kind of
// invalid argument gets.

const {test} = require('node:test');
const assert = require('node:assert/strict');
const {host, defaultWindow} = require('./modules');

const optionRows = [
    {options: undefined, state: defaultWindow},
    {options: {}, state: defaultWindow},
    {
        options: {collectionBehavior: 0x80, miniaturizeHidden: true, zoomHidden: false},
        state: {...defaultWindow, collectionBehavior: 0x80, miniaturizeHidden: true},
    },
    {
        options: {closeButton: 'hidden', zoomHidden: true},
        state: {...defaultWindow, closeHidden: true, zoomHidden: true}
    },
    {options: {closeButton: 'absent'}, state: {...defaultWindow, closeHidden: null}},
    {
        options: {collectionBehavior: 2 ** 53 - 1},
        state: {...defaultWindow, collectionBehavior: 2 ** 53 - 1}
    },
    {options: {answersPreventsActivation: false}, state: defaultWindow},
];

for (const {options, state} of optionRows) {
    test(`createWindow(${JSON.stringify(options)}) reports ${JSON.stringify(state)}`, () => {
        host.reset();
        const handle = host.createWindow(options);
        assert.ok(Buffer.isBuffer(handle));
        assert.equal(handle.length, 8);
        assert.deepEqual(host.window(handle), state);
    });
}

test('a view from createView is in no window, and reset forgets windows and classes', () => {
    host.reset();
    assert.equal(host.window(host.createView()), null);
    const handle = host.createWindow();
    host.defineClass('Base', {acceptsMouseEventsWhenInactive: true});
    host.defineClass('Derived', {superclass: 'Base'});
    assert.equal(host.acceptsMouseEventsWhenInactive('Derived'), true);
    host.reset();
    assert.equal(host.window(handle), null);
    assert.equal(host.acceptsMouseEventsWhenInactive('Derived'), null);
    assert.equal(host.acceptsMouseEventsWhenInactive('Base'), null);
    host.defineClass('Base', {});
    assert.equal(host.acceptsMouseEventsWhenInactive('Base'), null);
});

const invalidRows = [
    ['createWindow(null)', () => host.createWindow(null), /options must be an object/],
    ['createWindow([])', () => host.createWindow([]), /options must be an object/],
    ['createWindow({}, {})', () => host.createWindow({}, {}), /at most 1 argument/],
    [
        'createWindow with an unknown option', () => host.createWindow({colectionBehavior: 1}),
        /unknown key 'colectionBehavior'/
    ],
    [
        'createWindow with a negative behaviour', () => host.createWindow({collectionBehavior: -1}),
        /collectionBehavior/
    ],
    [
        'createWindow with a fractional behaviour',
        () => host.createWindow({collectionBehavior: 1.5}), /collectionBehavior/
    ],
    [
        'createWindow with a behaviour past 2^53',
        () => host.createWindow({collectionBehavior: 2 ** 53}), /collectionBehavior/
    ],
    [
        'createWindow with a string behaviour', () => host.createWindow({collectionBehavior: '1'}),
        /collectionBehavior/
    ],
    [
        'createWindow with closeButton "gone"', () => host.createWindow({closeButton: 'gone'}),
        /closeButton must be/
    ],
    [
        'createWindow with a numeric zoomHidden', () => host.createWindow({zoomHidden: 1}),
        /zoomHidden must be a boolean/
    ],
    ['createView(1)', () => host.createView(1), /at most 0 argument/],
    ['window()', () => host.window(), /handle must be a Buffer/],
    ['window("x")', () => host.window('x'), /handle must be a Buffer/],
    ['window(Buffer of 4)', () => host.window(Buffer.alloc(4)), /8 bytes long, not 4/],
    ['defineClass()', () => host.defineClass(), /class name must be a string/],
    ['defineClass("")', () => host.defineClass(''), /must not be empty/],
    [
        'defineClass with an unknown superclass',
        () => host.defineClass('A', {superclass: 'Nowhere'}), /'Nowhere' is not a defined class/
    ],
    [
        'defineClass with a numeric answer',
        () => host.defineClass('A', {acceptsMouseEventsWhenInactive: 1}), /must be a boolean/
    ],
    [
        'defineClass with an unknown key', () => host.defineClass('A', {super: 'B'}),
        /unknown key 'super'/
    ],
    [
        'defineClass of a name already defined',
        () => {
            host.defineClass('Twice');
            host.defineClass('Twice');
        },
        /'Twice' already exists/,
    ],
    [
        'acceptsMouseEventsWhenInactive(1)', () => host.acceptsMouseEventsWhenInactive(1),
        /class name must be a string/
    ],
    ['reset(1)', () => host.reset(1), /at most 0 argument/],
];

for (const [what, call, message] of invalidRows) {
    test(`${what} throws a TypeError`, () => {
        host.reset();
        assert.throws(call, (error) => error instanceof TypeError && message.test(error.message));
    });
}

test('noop takes anything and gives undefined', () => {
    assert.equal(host.noop(), undefined);
    assert.equal(host.noop(Buffer.alloc(8), 1, 'x'), undefined);
});
