'use strict';
// Loads the Trellane module and exports its five functions by name, so that ES modules can import
// them by name too. The module is the file named by TRELLANE_NODE (relative to the working
// directory) when it is set; otherwise, in the source tree, the development build beside it, and in
// a package, the one prebuilt for this platform in prebuilds/<platform>-<arch>/. The module is
// built for Node-API, so one build serves every Node.js version and needs no further tags. These
// few lines, rather than a loader package, keep the package free of dependencies, so it installs
// offline.

const fs = require('node:fs');
const path = require('node:path');

const platform = `${process.platform}-${process.arch}`;
const prebuilds = path.join(__dirname, 'prebuilds');
// Only the source tree has the module's sources; a package never ships them.
const inSourceTree = fs.existsSync(path.join(__dirname, 'Trellane.cpp'));

function missing(message) {
    const error = new Error(`trellane: ${message}`);
    error.code = 'ERR_TRELLANE_NO_BINARY';
    return error;
}

function locate() {
    if (process.env.TRELLANE_NODE) {
        const file = path.resolve(process.env.TRELLANE_NODE);
        if (!fs.existsSync(file)) {
            throw missing(
                `TRELLANE_NODE names ${file}, which does not exist. ` +
                'Set it to the path of a built Trellane.node, or unset it.');
        }
        return file;
    }
    if (inSourceTree) {
        const file = path.join(__dirname, '..', 'build', 'addon', 'Trellane.node');
        if (!fs.existsSync(file)) {
            throw missing(
                `the development build ${file} does not exist. ` +
                'Build it with "tools/dev build" in the source tree, ' +
                'or set TRELLANE_NODE to the path of a built Trellane.node.');
        }
        return file;
    }
    const file = path.join(prebuilds, platform, 'Trellane.node');
    if (!fs.existsSync(file)) {
        const present = fs.existsSync(prebuilds) ? fs.readdirSync(prebuilds).join(', ') : '';
        throw missing(
            `this package holds no native module for ${platform} ` +
            `(it holds: ${present || 'none'}). Install the trellane package made for ` +
            'this platform (macOS 10.15 or later on x64, or Linux); if this is the one, ' +
            'reinstall it, since its files are incomplete.');
    }
    return file;
}

const binding = require(locate());

exports.allowMouseEventsWhenInactive = binding.allowMouseEventsWhenInactive;
exports.preventActivation = binding.preventActivation;
exports.hideButtons = binding.hideButtons;
exports.makePalette = binding.makePalette;
exports.setMovesToActiveSpace = binding.setMovesToActiveSpace;
