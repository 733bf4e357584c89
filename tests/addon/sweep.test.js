'use strict';
// Every function called with many random argument lists, from a fixed seed: each call answers a
// boolean and none throws, and a window function given the wrong number of arguments answers false.
// TRELLANE_SWEEP_SEED replays another seed.

const {test} = require('node:test');
const assert = require('node:assert/strict');
const util = require('node:util');
const {randomSource} = require('../support/random');
const {trellane, host, pointerOf, handleOf} = require('./modules');

const seed = Number(process.env.TRELLANE_SWEEP_SEED ?? 0x7e11a5e);
const rounds = 5000;

// The number of arguments each function reads; allowMouseEventsWhenInactive reads none.
const functionArguments = {
    allowMouseEventsWhenInactive: null,
    preventActivation: 1,
    hideButtons: 3,
    makePalette: 1,
    setMovesToActiveSpace: 2,
};
const names = Object.keys(functionArguments);

test(`random argument lists (seed ${seed}, ${rounds} calls)`, () => {
    const random = randomSource(seed);
    const pick = (list) => list[Math.floor(random() * list.length)];
    const randomBytes = (length) =>
        Buffer.from(Array.from({length}, () => Math.floor(random() * 256)));

    host.reset();
    let windows = [];
    let freed = [];
    const remake = () => {
        freed = freed.concat(windows).slice(-8);
        host.reset();
        if (random() < 0.5) {
            host.defineClass(
                'RenderWidgetHostViewCocoa', {acceptsMouseEventsWhenInactive: random() < 0.5});
        }
        windows = Array.from(
            {length: 3},
            () => host.createWindow({
                collectionBehavior: Math.floor(random() * 0x1000),
                closeButton: pick(['shown', 'hidden', 'absent']),
                miniaturizeHidden: random() < 0.5,
                zoomHidden: random() < 0.5,
                answersPreventsActivation: random() < 0.5,
            }),
        );
    };
    remake();

    const makers = [
        () => pick(windows),
        () => pick(windows),
        () => Buffer.from(pick(windows)),
        () => new Uint8Array(pick(windows)),
        () => host.createView(),
        () => (freed.length ? pick(freed) : Buffer.alloc(8)),
        () => handleOf(pointerOf(pick(windows)) + BigInt(1 + Math.floor(random() * 40))),
        () => Buffer.alloc(8),
        () => randomBytes(8),
        () => randomBytes(Math.floor(random() * 24)),
        () => new ArrayBuffer(8),
        () => new DataView(new ArrayBuffer(8)),
        () => new Float64Array(1),
        () => true,
        () => false,
        () => 0,
        () => 1,
        () => -1,
        () => NaN,
        () => 2 ** 64,
        () => 10n,
        () => '',
        () => 'RenderWidgetHostViewCocoa',
        () => null,
        () => undefined,
        () => ({}),
        () => [],
        () => [true],
        () => () => true,
        () => Symbol('handle'),
        () => new Boolean(false),  // eslint-disable-line no-new-wrappers
    ];

    for (let round = 0; round < rounds; round += 1) {
        if (round % 500 === 499) {
            remake();
        }
        const name = pick(names);
        const args = Array.from({length: Math.floor(random() * 5)}, () => pick(makers)());
        const call =
            `${name}(${args.map((arg) => util.inspect(arg, {breakLength: Infinity})).join(', ')})`;
        let result;
        assert.doesNotThrow(() => {
            result = trellane[name](...args);
        }, `round ${round}: ${call} threw`);
        assert.equal(
            typeof result, 'boolean', `round ${round}: ${call} answered ${util.inspect(result)}`);
        const expected = functionArguments[name];
        if (expected !== null && args.length !== expected) {
            assert.equal(result, false, `round ${round}: ${call} took ${args.length} arguments`);
        }
    }
});
