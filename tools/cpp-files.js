'use strict';
// The C++ files that the source checkers read: every .cpp and .h file under a folder, in the order
// of their paths, or the one file named.

const fs = require('node:fs');
const path = require('node:path');

function cppFiles(root) {
    if (!fs.statSync(root).isDirectory()) {
        return [root];
    }
    return fs.readdirSync(root, {withFileTypes: true})
        .sort((a, b) => (a.name < b.name ? -1 : 1))
        .flatMap((entry) => {
            const full = path.join(root, entry.name);
            if (entry.isDirectory()) {
                return cppFiles(full);
            }
            return /\.(cpp|h)$/.test(entry.name) ? [full] : [];
        });
}

module.exports = {cppFiles};
