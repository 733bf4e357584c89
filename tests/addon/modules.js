'use strict';
// The two modules under test, loaded from the paths the build passes in: TRELLANE_NODE (the window
// module) and APPKIT_HOST_NODE (the window-host test module). Both use one AppKit and run-time
// stand-in, so windows made by the host are the windows the module changes.

const os = require('node:os');

function load(variable) {
    const file = process.env[variable];
    if (!file) {
        throw new Error(`${variable} must name the built module (ctest sets it)`);
    }
    return require(file);
}

const trellane = load('TRELLANE_NODE');
const host = load('APPKIT_HOST_NODE');

// Handles hold a pointer in the machine's byte order.
const littleEndian = os.endianness() === 'LE';

function pointerOf(handle) {
    return littleEndian ? handle.readBigUInt64LE(0) : handle.readBigUInt64BE(0);
}

function handleOf(pointer) {
    const handle = Buffer.alloc(8);
    const value = BigInt.asUintN(64, pointer);
    if (littleEndian) {
        handle.writeBigUInt64LE(value);
    } else {
        handle.writeBigUInt64BE(value);
    }
    return handle;
}

// The state of a new window made with no options.
const defaultWindow = Object.freeze({
    collectionBehavior: 0,
    closeHidden: false,
    miniaturizeHidden: false,
    zoomHidden: false,
    preventsActivation: false,
});

module.exports = {
    trellane,
    host,
    pointerOf,
    handleOf,
    defaultWindow
};
