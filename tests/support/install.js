'use strict';
// What the install and desktop tests share: an install of the build into a temporary prefix, the
// tools they drive, and a recording stand-in for the wake-up opener.
//
// Environment (set by ctest): JOTFLARE_BUILD_DIR, the build to install; CMAKE_COMMAND.

const {execFileSync, spawnSync} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const buildDir = process.env.JOTFLARE_BUILD_DIR;
const cmake = process.env.CMAKE_COMMAND || 'cmake';
if (!buildDir) {
    throw new Error('JOTFLARE_BUILD_DIR must name the build to install');
}

// A fresh folder, removed after the test.
function temporaryFolder(t, prefix = 'jotflare-install-') {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
    t.after(() => fs.rmSync(folder, {recursive: true, force: true}));
    return folder;
}

// Installs the build into `prefix` as `cmake --install` does for a person.
function install(prefix) {
    execFileSync(
        cmake, ['--install', buildDir, '--prefix', prefix],
        {stdio: ['ignore', 'ignore', 'inherit']});
    return prefix;
}

// The absolute path of a program on PATH; a missing one fails the test with the package to
// install, so that a test never passes by not running.
function tool(name, debianPackage) {
    for (const dir of (process.env.PATH || '').split(':')) {
        const candidate = path.join(dir || '.', name);
        try {
            fs.accessSync(candidate, fs.constants.X_OK);
            return candidate;
        } catch {
        }
    }
    throw new Error(
        `${name} is missing: install the Debian package ${debianPackage} (tools/dev deps does)`);
}

// An executable `xdg-open` in `dir` that appends its arguments, one run a line, to `dir`/opened,
// then exits with `status` (xdg-open answers 4 when no program handles the URL's scheme).
function recordingOpener(dir, status = 0) {
    fs.mkdirSync(dir, {recursive: true});
    const log = path.join(dir, 'opened');
    const script = path.join(dir, 'xdg-open');
    fs.writeFileSync(
        script, `#!/bin/sh\nprintf '%s\\n' "$*" >> '${log}'\nexit ${status}\n`, {mode: 0o755});
    return {
        program: script,
        runs: () =>
            (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean) : []),
    };
}

// The environment of a desktop session of the test's own under `root`, for the tree installed in
// `prefix`: a home with its data and configuration folders, a runtime folder, no configuration of
// the machine's, the recording `opener` first on PATH, and `bus` as the session bus ('disabled:'
// for none, so that nothing reaches the machine's desktop session).
function desktopSession(root, prefix, opener, bus) {
    const home = path.join(root, 'home');
    const data = path.join(home, '.local', 'share');
    for (const dir of [data, path.join(home, '.config'), path.join(root, 'runtime')]) {
        fs.mkdirSync(dir, {recursive: true, mode: 0o700});
    }
    return {
        PATH:
            [path.join(prefix, 'bin'), path.dirname(opener.program), '/usr/bin', '/bin'].join(':'),
        HOME: home,
        XDG_DATA_HOME: data,
        XDG_DATA_DIRS: path.join(prefix, 'share'),
        XDG_CONFIG_HOME: path.join(home, '.config'),
        XDG_CONFIG_DIRS: path.join(root, 'no-config'),
        XDG_RUNTIME_DIR: path.join(root, 'runtime'),
        DBUS_SESSION_BUS_ADDRESS: bus,
        LANG: 'C.UTF-8',
    };
}

// The share folders of a mailbox: complete ones with their share file and copied files (by their
// path under files/), and the names of any others.
function readMailbox(mailbox) {
    const found = {complete: [], other: []};
    if (!fs.existsSync(mailbox)) {
        return found;
    }
    for (const name of fs.readdirSync(mailbox).sort()) {
        const folder = path.join(mailbox, name);
        const shareFile = path.join(folder, 'share.json');
        if (!/^[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}$/.test(name) ||
            !fs.existsSync(shareFile)) {
            found.other.push(name);
            continue;
        }
        const files = {};
        const filesDir = path.join(folder, 'files');
        if (fs.existsSync(filesDir)) {
            for (const entry of fs.readdirSync(filesDir, {recursive: true})) {
                const full = path.join(filesDir, entry);
                if (fs.statSync(full).isFile()) {
                    files[entry] = fs.readFileSync(full, 'utf8');
                }
            }
        }
        found.complete.push({name, record: JSON.parse(fs.readFileSync(shareFile, 'utf8')), files});
    }
    return found;
}

// Every ELF file under `root`, by its path.
function elfFiles(root) {
    return fs.readdirSync(root, {recursive: true})
        .map((entry) => path.join(root, entry))
        .filter((file) => {
            const stat = fs.lstatSync(file);
            if (!stat.isFile()) {
                return false;
            }
            const head = Buffer.alloc(4);
            const fd = fs.openSync(file, 'r');
            try {
                fs.readSync(fd, head, 0, 4, 0);
            } finally {
                fs.closeSync(fd);
            }
            return head.equals(Buffer.from([0x7f, 0x45, 0x4c, 0x46]));
        });
}

// Runs a program to its end and answers {status, stdout, stderr}.
function run(program, args, options = {}) {
    const result = spawnSync(program, args, {encoding: 'utf8', ...options});
    if (result.error) {
        throw result.error;
    }
    return result;
}

// Resolves once `condition()` is true; fails after `seconds`.
async function waitFor(condition, what, seconds = 60) {
    const end = Date.now() + seconds * 1000;
    while (!condition()) {
        if (Date.now() > end) {
            throw new Error(`gave up waiting ${seconds} s for ${what}`);
        }
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
}

module.exports = {
    buildDir,
    desktopSession,
    elfFiles,
    install,
    readMailbox,
    recordingOpener,
    run,
    temporaryFolder,
    tool,
    waitFor,
};
