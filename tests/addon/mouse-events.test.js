'use strict';
// allowMouseEventsWhenInactive against classes defined in the run-time stand-in. Each row defines
// its classes afresh, calls the function, and asks every class what its instances now answer.

const {test} = require('node:test');
const assert = require('node:assert/strict');
const {trellane, host} = require('./modules');

const target = 'RenderWidgetHostViewCocoa';

const rows = [
    {what: 'no class of that name', classes: [], result: false, answers: {[target]: null}},
    {
        what: 'only a class whose name differs in case',
        classes: [['renderWidgetHostViewCocoa', {acceptsMouseEventsWhenInactive: false}]],
        result: false,
        answers: {renderWidgetHostViewCocoa: false, [target]: null},
    },
    {
        what: 'the class with no such method',
        classes: [[target, {}]],
        result: false,
        answers: {[target]: null}
    },
    {
        what: 'the class and its superclass, neither with the method',
        classes: [['RenderWidgetHostView', {}], [target, {superclass: 'RenderWidgetHostView'}]],
        result: false,
        answers: {[target]: null, RenderWidgetHostView: null},
    },
    {
        what: 'the class with its own method answering no',
        classes: [[target, {acceptsMouseEventsWhenInactive: false}]],
        result: true,
        answers: {[target]: true},
    },
    {
        what: 'the class with its own method answering yes',
        classes: [[target, {acceptsMouseEventsWhenInactive: true}]],
        result: true,
        answers: {[target]: true},
    },
    {
        what: 'the class only inheriting the method: the superclass keeps its answer',
        classes: [
            ['RenderWidgetHostView', {acceptsMouseEventsWhenInactive: false}],
            [target, {superclass: 'RenderWidgetHostView'}],
        ],
        result: true,
        answers: {[target]: true, RenderWidgetHostView: false},
    },
    {
        what: 'the class inheriting the method from two levels up',
        classes: [
            ['BaseView', {acceptsMouseEventsWhenInactive: false}],
            ['RenderWidgetHostView', {superclass: 'BaseView'}],
            [target, {superclass: 'RenderWidgetHostView'}],
        ],
        result: true,
        answers: {[target]: true, RenderWidgetHostView: false, BaseView: false},
    },
    {
        what: 'the class and its superclass both with their own methods',
        classes: [
            ['RenderWidgetHostView', {acceptsMouseEventsWhenInactive: false}],
            [target, {superclass: 'RenderWidgetHostView', acceptsMouseEventsWhenInactive: false}],
        ],
        result: true,
        answers: {[target]: true, RenderWidgetHostView: false},
    },
    {
        what: 'the class with a subclass that inherits the method',
        classes: [
            [target, {acceptsMouseEventsWhenInactive: false}],
            ['RenderWidgetHostViewCocoaSubclass', {superclass: target}],
        ],
        result: true,
        answers: {[target]: true, RenderWidgetHostViewCocoaSubclass: true},
    },
    {
        what: 'the class with a subclass that has its own method',
        classes: [
            [target, {acceptsMouseEventsWhenInactive: false}],
            [
                'RenderWidgetHostViewCocoaSubclass',
                {superclass: target, acceptsMouseEventsWhenInactive: false}
            ],
        ],
        result: true,
        answers: {[target]: true, RenderWidgetHostViewCocoaSubclass: false},
    },
    {
        what: 'the class, called with arguments (they are ignored)',
        classes: [[target, {acceptsMouseEventsWhenInactive: false}]],
        args: [Buffer.alloc(8), 1, 'RenderWidgetHostViewCocoa', null],
        result: true,
        answers: {[target]: true},
    },
    {
        what: 'no class, called with arguments',
        classes: [],
        args: [true, {}],
        result: false,
        answers: {[target]: null}
    },
    {
        what: 'the class, called twice',
        classes: [[target, {acceptsMouseEventsWhenInactive: false}]],
        times: 2,
        result: [true, true],
        answers: {[target]: true},
    },
];

for (const row of rows) {
    test(`allowMouseEventsWhenInactive with ${row.what}: ${JSON.stringify(row.result)}`, () => {
        host.reset();
        for (const [name, options] of row.classes) {
            host.defineClass(name, options);
        }
        const args = row.args ?? [];
        const results = Array.from(
            {length: row.times ?? 1}, () => trellane.allowMouseEventsWhenInactive(...args));
        assert.deepEqual(row.times ? results : results[0], row.result);
        const answers = Object.fromEntries(
            Object.keys(row.answers)
                .map((name) => [name, host.acceptsMouseEventsWhenInactive(name)]));
        assert.deepEqual(answers, row.answers);
    });
}

test('the replacement holds for the class until it is gone', () => {
    host.reset();
    host.defineClass(target, {acceptsMouseEventsWhenInactive: false});
    assert.equal(trellane.allowMouseEventsWhenInactive(), true);
    host.reset();
    assert.equal(trellane.allowMouseEventsWhenInactive(), false);
    host.defineClass(target, {acceptsMouseEventsWhenInactive: false});
    assert.equal(host.acceptsMouseEventsWhenInactive(target), false);
});
