'use strict';
// Loads the built Trellane module: the file named by TRELLANE_NODE (relative to the working
// directory), or else the development build beside this package.

const fs = require('node:fs');
const path = require('node:path');

const modulePath = process.env.TRELLANE_NODE ?
    path.resolve(process.env.TRELLANE_NODE) :
    path.join(__dirname, '..', 'build', 'addon', 'Trellane.node');

if (!fs.existsSync(modulePath)) {
    throw new Error(
        `trellane: the native module ${modulePath} does not exist. ` +
            'Build it with "tools/dev build", or set TRELLANE_NODE to the path of a built Trellane.node.',
    );
}

module.exports = require(modulePath);
