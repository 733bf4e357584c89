'use strict';
// The JavaScript tests' seeded generator (mulberry32): small, fast and good enough to pick
// arguments and delays, and the same seed replays the same series.

// A source of numbers in [0, 1), started from the 32-bit `seed`.
function randomSource(seed) {
    let state = seed;
    return () => {
        state = (state + 0x6d2b79f5) | 0;
        let t = Math.imul(state ^ (state >>> 15), 1 | state);
        t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
        return ((t ^ (t >>> 14)) >>> 0) / 0x100000000;
    };
}

module.exports = {randomSource};
