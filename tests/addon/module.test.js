'use strict';
// The module as script sees it: its exports, and the package that loads it.

const {test} = require('node:test');
const assert = require('node:assert/strict');
const {spawnSync} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {trellane} = require('./modules');

const moduleNames = [
    'allowMouseEventsWhenInactive',
    'preventActivation',
    'hideButtons',
    'makePalette',
    'setMovesToActiveSpace',
];
const packageDir = path.join(__dirname, '..', '..', 'addon');

test('the module exports the five functions in registration order, each under its own name', () => {
    assert.deepEqual(Object.keys(trellane), moduleNames);
    for (const name of moduleNames) {
        assert.equal(typeof trellane[name], 'function');
        assert.equal(trellane[name].name, name);
    }
});

test(
    'the package loads the module named by TRELLANE_NODE and exports its functions by name', () => {
        const pkg = JSON.parse(fs.readFileSync(path.join(packageDir, 'package.json'), 'utf8'));
        assert.equal(pkg.name, 'trellane');
        assert.ok(fs.existsSync(path.join(packageDir, pkg.main)));
        assert.ok(fs.existsSync(path.join(packageDir, pkg.types)));
        const loaded = require(packageDir);
        assert.deepEqual(Object.keys(loaded), moduleNames);
        for (const name of moduleNames) {
            assert.equal(loaded[name], trellane[name], name);
        }
    });

// Runs a script that requires the package at `dir` in a fresh Node.js, with `environment` in place
// of TRELLANE_NODE.
function requirePackage(dir, environment) {
    const env = {...process.env, ...environment};
    if (environment.TRELLANE_NODE === undefined) {
        delete env.TRELLANE_NODE;
    }
    const script = `try {
        console.log(Object.keys(require(${JSON.stringify(dir)})).join(','));
    } catch (error) {
        console.error(error.code, error.message);
        process.exitCode = 1;
    }`;
    return spawnSync(process.execPath, ['-e', script], {env, encoding: 'utf8'});
}

test('a missing TRELLANE_NODE module is an error with a code that names the path', () => {
    const missing = path.join(os.tmpdir(), 'no-such-dir', 'Trellane.node');
    const run = requirePackage(packageDir, {TRELLANE_NODE: missing});
    assert.notEqual(run.status, 0);
    assert.match(run.stderr, /^ERR_TRELLANE_NO_BINARY /);
    assert.ok(run.stderr.includes(missing), run.stderr);
});

test('without TRELLANE_NODE the source tree loads build/addon/Trellane.node beside it', (t) => {
    const root = fs.mkdtempSync(path.join(os.tmpdir(), 'trellane-package-'));
    t.after(() => fs.rmSync(root, {recursive: true, force: true}));
    const copy = path.join(root, 'addon');
    fs.mkdirSync(copy);
    fs.copyFileSync(path.join(packageDir, 'index.js'), path.join(copy, 'index.js'));
    fs.copyFileSync(path.join(packageDir, 'package.json'), path.join(copy, 'package.json'));
    // The module's source is what tells the source tree from an installed package.
    fs.writeFileSync(path.join(copy, 'Trellane.cpp'), '');

    const expected = path.join(root, 'build', 'addon', 'Trellane.node');
    const before = requirePackage(copy, {TRELLANE_NODE: undefined});
    assert.notEqual(before.status, 0);
    assert.match(before.stderr, /^ERR_TRELLANE_NO_BINARY .*tools\/dev build/);
    assert.ok(before.stderr.includes(expected), before.stderr);

    fs.mkdirSync(path.dirname(expected), {recursive: true});
    fs.symlinkSync(process.env.TRELLANE_NODE, expected);
    const after = requirePackage(copy, {TRELLANE_NODE: undefined});
    assert.equal(after.status, 0, after.stderr);
    assert.equal(after.stdout.trim(), moduleNames.join(','));
});
