'use strict';
// What the tests of tools/dev and of the README share: the repository, a scratch folder with a
// home of its own, stand-in commands on PATH, and the shares that a run posted.

const childProcess = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');
const dev = path.join(root, 'tools', 'dev');

function sharedProgram() {
    const program = process.env.JOTFLARE_SHARE_PROGRAM;
    if (!program) {
        throw new Error(
            'JOTFLARE_SHARE_PROGRAM must name the built jotflare-share (ctest sets it)');
    }
    return program;
}

// A fresh folder holding home/ (the HOME of the runs) and bin/ (stand-in commands, first on PATH),
// removed when the test ends.
function scratch(t) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'jotflare-docs-'));
    t.after(() => fs.rmSync(dir, {recursive: true, force: true}));
    const home = path.join(dir, 'home');
    const bin = path.join(dir, 'bin');
    fs.mkdirSync(home);
    fs.mkdirSync(bin);
    const env = {...process.env, HOME: home, PATH: `${bin}:${process.env.PATH}`};
    delete env.XDG_DATA_HOME;
    delete env.JOTFLARE_GROUP_CONTAINER;
    return {dir, home, bin, env};
}

// A stand-in command named `name` in bin/: a bash script with `body`.
function stub(bin, name, body) {
    const file = path.join(bin, name);
    fs.writeFileSync(file, `#!/usr/bin/env bash\n${body}\n`, {mode: 0o755});
    return file;
}

// Runs `command` with `args`; its status, standard output and standard error.
function run(command, args, options) {
    const result = childProcess.spawnSync(command, args, {encoding: 'utf8', ...options});
    if (result.error) {
        throw result.error;
    }
    return {
        status: result.status,
        signal: result.signal,
        stdout: result.stdout,
        stderr: result.stderr
    };
}

// Runs a shell command line under a pseudo-terminal (standard input, output and error, and
// /dev/tty), as from a person's terminal. Its output is the terminal's, both streams in one.
function runOnTerminal(line, options) {
    return run(
        'script', ['-qec', line, '/dev/null'], {...options, stdio: ['ignore', 'pipe', 'pipe']});
}

// The share folders posted into the mailbox under `home`, each as its parsed share.json and the
// files under files/ by their relative paths.
function posts(home) {
    const mailbox =
        path.join(home, '.local', 'share', 'K3Q9TRWM2X.com.ketterly.vantorix', 'JotFlareShares');
    if (!fs.existsSync(mailbox)) {
        return [];
    }
    return fs.readdirSync(mailbox).map((name) => {
        const folder = path.join(mailbox, name);
        const files = fs.existsSync(path.join(folder, 'files')) ?
            fs.readdirSync(path.join(folder, 'files'), {recursive: true})
                .filter((file) => fs.statSync(path.join(folder, 'files', file)).isFile())
                .sort() :
            [];
        return {
            name,
            share: JSON.parse(fs.readFileSync(path.join(folder, 'share.json'), 'utf8')),
            files
        };
    });
}

module.exports = {
    root,
    dev,
    sharedProgram,
    scratch,
    stub,
    run,
    runOnTerminal,
    posts
};
