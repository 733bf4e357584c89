// A consumer of the package's types, compiled with tsc --strict and no Node.js types: every
// function with the handles it takes, and calls that must not compile.
import {
    allowMouseEventsWhenInactive,
    hideButtons,
    makePalette,
    preventActivation,
    setMovesToActiveSpace,
    type ViewHandle,
} from 'trellane';
import * as trellane from 'trellane';

const handles: ViewHandle[] = [
    new Uint8Array(8),
    new DataView(new ArrayBuffer(8)),
    new BigUint64Array(1),
];
const answers: boolean[] = [
    allowMouseEventsWhenInactive(),
    preventActivation(handles[0]),
    hideButtons(handles[1], true, false),
    makePalette(handles[2]),
    setMovesToActiveSpace(handles[0], false),
    trellane.makePalette(handles[1]),
];

// @ts-expect-error: a handle is bytes, not a number.
makePalette(0);
// @ts-expect-error: an ArrayBuffer is no view of one.
preventActivation(new ArrayBuffer(8));
// @ts-expect-error: both button flags are needed.
hideButtons(handles[0], true);
// @ts-expect-error: the flag is a boolean.
setMovesToActiveSpace(handles[0], 1);
// @ts-expect-error: the function takes no arguments.
allowMouseEventsWhenInactive(handles[0]);
// @ts-expect-error: the answer is a boolean.
const count: number = makePalette(handles[0]);

export {answers, count};
