'use strict';
// The npm package as a user gets it: packed from the build, installed from its tarball into a fresh
// npm project in a temporary folder (offline), loaded there with require and with import, and its
// types compiled with tsc --strict. Each step is one ctest test, named by the first argument:
// "install" makes the project, whose folder it leaves in TRELLANE_PACKAGE_PROJECT (a file), for
// "require", "import" and "tsc"; "clean" removes it.

const {test} = require('node:test');
const assert = require('node:assert/strict');
const {spawnSync} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const step = process.argv[2];
const platform = `${process.platform}-${process.arch}`;
const projectFile = required('TRELLANE_PACKAGE_PROJECT');

function required(variable) {
    const value = process.env[variable];
    if (!value) {
        throw new Error(`${variable} must be set (ctest sets it)`);
    }
    return value;
}

// Runs a program to its end; fails the test with its output when it fails.
function run(command, args, options = {}) {
    const result = spawnSync(command, args, {encoding: 'utf8', ...options});
    assert.equal(result.error, undefined, `${command}: ${result.error}`);
    assert.equal(
        result.status, 0, `${command} ${args.join(' ')}\n${result.stdout}${result.stderr}`);
    return result;
}

// Removes the project that an earlier run left, if any.
function removeProject() {
    if (fs.existsSync(projectFile)) {
        fs.rmSync(fs.readFileSync(projectFile, 'utf8'), {recursive: true, force: true});
        fs.rmSync(projectFile);
    }
}

function project() {
    assert.ok(fs.existsSync(projectFile), 'the install step did not run');
    return fs.readFileSync(projectFile, 'utf8');
}

// The environment of a consumer: no TRELLANE_NODE, so that the package loads its own binary.
function consumerEnvironment() {
    const env = {...process.env};
    delete env.TRELLANE_NODE;
    required('APPKIT_HOST_NODE');
    return env;
}

// What the exercise prints: every function acted on the host's window, so the installed module
// shares the host's stand-in; a zero handle answers false.
const exercised = {
    answers: {
        allowMouseEventsWhenInactive: true,
        preventActivation: true,
        hideButtons: true,
        makePalette: true,
        setMovesToActiveSpace: true,
        zeroHandle: false,
    },
    window: {
        collectionBehavior: 0x142,
        closeHidden: false,
        miniaturizeHidden: true,
        zoomHidden: true,
        preventsActivation: true,
    },
    acceptsMouseEventsWhenInactive: true,
};

function consume(script) {
    const dir = project();
    for (const file of [script, 'exercise.js']) {
        fs.copyFileSync(path.join(__dirname, file), path.join(dir, file));
    }
    const result = run(process.execPath, [script], {cwd: dir, env: consumerEnvironment()});
    assert.deepEqual(JSON.parse(result.stdout), exercised);
}

const steps = {
    install() {
        test(
            'the tarball holds the loader, its types and README, and this platform\'s binaries',
            () => {
                const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'trellane-consumer-'));
                fs.writeFileSync(projectFile, dir);
                run(required('CMAKE_COMMAND'),
                    [
                        `-DBUILD_DIR=${required('TRELLANE_BUILD_DIR')}`, `-DDESTINATION=${dir}`,
                        `-DNPM=${required('NPM')}`, '-P', required('TRELLANE_PACK_SCRIPT')
                    ],
                    {env: {...process.env, npm_config_cache: path.join(dir, '.npm')}});
                const tarballs = fs.readdirSync(dir).filter((name) => name.endsWith('.tgz'));
                assert.deepEqual(tarballs, ['trellane-0.1.0.tgz']);
                const listing = run('tar', ['-tzf', path.join(dir, tarballs[0])]).stdout;
                assert.deepEqual(listing.trim().split('\n').sort(), [
                    'package/README.md',
                    'package/index.d.ts',
                    'package/index.js',
                    'package/package.json',
                    `package/prebuilds/${platform}/Trellane.node`,
                    `package/prebuilds/${platform}/libjotflare-appkit.so`,
                    `package/prebuilds/${platform}/libjotflare-objc.so`,
                ]);
            });

        test('npm installs the tarball into a fresh project offline', () => {
            const dir = project();
            fs.writeFileSync(
                path.join(dir, 'package.json'),
                JSON.stringify({name: 'trellane-consumer', private: true}));
            run(required('NPM'),
                ['install', '--offline', '--no-audit', '--no-fund', './trellane-0.1.0.tgz'],
                {cwd: dir, env: {...process.env, npm_config_cache: path.join(dir, '.npm')}});
            const installed = JSON.parse(fs.readFileSync(
                path.join(dir, 'node_modules', 'trellane', 'package.json'), 'utf8'));
            assert.deepEqual([installed.os, installed.cpu], [[process.platform], [process.arch]]);
        });

        // A RUNPATH left pointing into the build tree would load here and nowhere else.
        test('each binary finds the libraries it links in its own folder', () => {
            const folder = path.join(project(), 'node_modules', 'trellane', 'prebuilds', platform);
            for (const binary of fs.readdirSync(folder)) {
                const lines = run('ldd', [path.join(folder, binary)]).stdout.split('\n');
                for (const line of lines.filter((text) => text.includes('libjotflare-'))) {
                    const [name, resolved] = line.trim().split(/\s+=>\s+|\s+\(/);
                    assert.equal(resolved, path.join(folder, name), `${binary}: ${line.trim()}`);
                }
            }
        });
    },

    require() {
        test('require loads the package, whose functions act on the host\'s windows', () => {
            consume('consumer.cjs');
        });

        // A package whose folder lacks this platform's binary, as a forced install elsewhere or a
        // damaged one leaves it.
        const damages = [
            {
                name: 'no prebuilds at all',
                damage: (prebuilds) => fs.rmSync(prebuilds, {recursive: true}),
                holds: 'none'
            },
            {
                name: 'another platform\'s only',
                damage: (prebuilds) => fs.renameSync(
                    path.join(prebuilds, platform), path.join(prebuilds, 'other-arch')),
                holds: 'other-arch',
            },
        ];
        for (const {name, damage, holds} of damages) {
            test(
                `a package with ${name} fails with ERR_TRELLANE_NO_BINARY and says what to do`,
                (t) => {
                    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'trellane-damaged-'));
                    t.after(() => fs.rmSync(dir, {recursive: true, force: true}));
                    const copy = path.join(dir, 'node_modules', 'trellane');
                    fs.cpSync(
                        path.join(project(), 'node_modules', 'trellane'), copy, {recursive: true});
                    damage(path.join(copy, 'prebuilds'));
                    const script = `try { require('trellane'); } catch (error) {
                    console.log(JSON.stringify({code: error.code, message: error.message}));
                }`;
                    const result = run(
                        process.execPath, ['-e', script], {cwd: dir, env: consumerEnvironment()});
                    const {code, message} = JSON.parse(result.stdout);
                    assert.equal(code, 'ERR_TRELLANE_NO_BINARY');
                    assert.ok(
                        message.includes(`no native module for ${platform} (it holds: ${holds})`),
                        message);
                    assert.match(message, /Install the trellane package made for this platform/);
                    assert.doesNotMatch(message, /tools\/dev|build\/addon/);
                });
        }
    },

    import() {
        test('import {…} from \'trellane\' finds the five functions by name', () => {
            consume('consumer.mjs');
        });
    },

    tsc() {
        // The consumer must compile in a project without Node.js types, and each of its wrong calls
        // must fail to (an unused @ts-expect-error is an error too).
        test('tsc --strict compiles the typed consumer against the installed types', () => {
            const tsc = required('TYPESCRIPT_TSC');
            assert.ok(
                fs.existsSync(tsc), `${tsc} is missing: run "tools/dev deps", which installs it`);
            const dir = project();
            fs.copyFileSync(path.join(__dirname, 'consumer.mts'), path.join(dir, 'consumer.mts'));
            assert.equal(fs.existsSync(path.join(dir, 'node_modules', '@types')), false);
            run(process.execPath,
                [
                    tsc, '--strict', '--noEmit', '--module', 'node16', '--target', 'es2022',
                    'consumer.mts'
                ],
                {cwd: dir});
        });
    },

    clean() { test('the project is removed', removeProject); },
};

if (!Object.hasOwn(steps, step)) {
    throw new Error(`the step must be one of: ${Object.keys(steps).join(', ')}`);
}
steps[step]();
