'use strict';
// The seam's rule: a macOS build keeps share/ and addon/ as they are and replaces only platform/,
// so these two folders include nothing but the C++ standard library, the platform's headers
// (<Foundation/...>, <AppKit/...>, one folder of platform/ each) and their own files. The module in
// addon/ is a Node-API module, so it may also include <node_api.h>, which Node.js gives it on
// every system.
//
//   node tools/check-includes.js             check share/ and addon/
//   node tools/check-includes.js --self-test check the checker against its own table of cases
//
// Exits 1, naming each breach as FILE:LINE, when one is found.

const fs = require('node:fs');
const path = require('node:path');

const {cppFiles} = require('./cpp-files.js');

const root = path.join(__dirname, '..');

// The headers of the C++20 standard library, the C library's among them in their <cname> form.
const standardHeaders = new Set(`
    algorithm any array atomic barrier bit bitset charconv chrono codecvt compare complex concepts
    condition_variable coroutine deque exception execution filesystem format forward_list fstream
    functional future initializer_list iomanip ios iosfwd iostream istream iterator latch limits
    list locale map memory memory_resource mutex new numbers numeric optional ostream queue random
    ranges ratio regex scoped_allocator semaphore set shared_mutex source_location span sstream
    stack stdexcept stop_token streambuf string string_view syncstream system_error thread tuple
    type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant vector
    version cassert cctype cerrno cfenv cfloat cinttypes climits clocale cmath csetjmp csignal
    cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype`.split(/\s+/));

// What each checked folder may include besides the standard library and the platform's headers.
const allowances = {
    share: {own: 'share/', headers: new Set()},
    addon: {own: 'addon/', headers: new Set(['node_api.h'])},
};

// The platform's header folders, as a file of share/ names them: <Foundation/String.h>.
function platformFolders() {
    return new Set(fs.readdirSync(path.join(root, 'platform'), {withFileTypes: true})
                       .filter((entry) => entry.isDirectory())
                       .map((entry) => entry.name));
}

// Each include of the text that the folder's rule refuses, with its line.
function breaches(text, allowance, platform) {
    const found = [];
    const lines = text.split('\n');
    lines.forEach((line, index) => {
        const match = /^\s*#\s*include\s*([<"])([^>"]*)[>"]/.exec(line);
        if (match === null) {
            return;
        }
        const [, open, name] = match;
        const allowed = open === '"' ? name.startsWith(allowance.own) :
                                       standardHeaders.has(name) || allowance.headers.has(name) ||
                (name.includes('/') && platform.has(name.split('/')[0]));
        if (!allowed) {
            found.push({line: index + 1, include: `${open}${name}${open === '<' ? '>' : '"'}`});
        }
    });
    return found;
}

// The checker's own cases: each kind of include that the two folders hold, and each kind that
// would tie them to this system.
const selfTestCases = [
    ['share', '#include <vector>', 0],
    ['share', '#include <cstring>', 0],
    ['share', '#include <Foundation/NSFileManager.h>', 0],
    ['share', '#include <async/AwaitCallback.h>', 0],
    ['share', '#include "share/ShareItems.h"', 0],
    ['addon', '#include <node_api.h>', 0],
    ['addon', '#  include "addon/Trellane.h"', 0],
    ['share', '#include <node_api.h>', 1],
    ['share', '#include <unistd.h>', 1],
    ['share', '#include <string.h>', 1],
    ['share', '#include <nlohmann/json.hpp>', 1],
    ['share', '#include <unicode/uchar.h>', 1],
    ['share', '#include "cli/CommandLine.h"', 1],
    ['addon', '#include "share/ShareItems.h"', 1],
    ['share', '#include <vector>\n#include <sys/stat.h>\n#include <asio.hpp>', 2],
];

function selfTest() {
    const platform = platformFolders();
    let failed = 0;
    for (const [folder, source, expected] of selfTestCases) {
        const got = breaches(source, allowances[folder], platform).length;
        if (got !== expected) {
            console.error(
                `check-includes self-test: ${expected} breach(es) expected in ${folder}/, ` +
                `${got} found in: ${source}`);
            failed += 1;
        }
    }
    if (failed === 0) {
        console.log(`check-includes self-test: ${selfTestCases.length} cases hold`);
    }
    return failed === 0;
}

function main(argv) {
    if (argv[0] === '--self-test') {
        return selfTest() ? 0 : 1;
    }
    const platform = platformFolders();
    let count = 0;
    for (const [folder, allowance] of Object.entries(allowances)) {
        for (const file of cppFiles(path.join(root, folder))) {
            const text = fs.readFileSync(file, 'utf8');
            for (const {line, include} of breaches(text, allowance, platform)) {
                console.error(
                    `${path.relative(root, file)}:${line}: ${include}: ${folder}/ includes only ` +
                    'the standard library, platform/ and its own files');
                count += 1;
            }
        }
    }
    return count === 0 ? 0 : 1;
}

process.exitCode = main(process.argv.slice(2));
