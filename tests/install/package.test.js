'use strict';
// The Debian package that CPack makes of the build: what it holds and what it declares.
//
// Environment (set by ctest), beside install.js's: CPACK_COMMAND, JOTFLARE_VERSION.

const {test} = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {buildDir, run, temporaryFolder, tool} = require('../support/install');

// The package that CPack makes of the build, in a folder of the test's own.
function makePackage(t) {
    tool('dpkg-shlibdeps', 'dpkg-dev');
    tool('file', 'file');
    const out = temporaryFolder(t);
    const cpack =
        run(process.env.CPACK_COMMAND || 'cpack',
            ['--config', path.join(buildDir, 'CPackConfig.cmake'), '-B', out]);
    assert.equal(cpack.status, 0, cpack.stdout + cpack.stderr);
    // The Share menu plugin's own package comes beside it where the plugin is built
    // (tests/desktop checks it).
    const debs = fs.readdirSync(out).filter(
        (name) => name.endsWith('.deb') && !name.startsWith('jotflare-kde_'));
    assert.equal(debs.length, 1, `packages: ${debs.join(', ')}`);
    assert.match(
        debs[0],
        new RegExp(
            `^jotflare_${process.env.JOTFLARE_VERSION.replace(/\./g, '\\.')}_[a-z0-9]+\\.deb$`));
    return path.join(out, debs[0]);
}

test(
    'the package holds every installed file under /usr or as a conffile in /etc, and takes its Depends from the libraries',
    (t) => {
        const dpkgDeb = tool('dpkg-deb', 'dpkg');
        const deb = makePackage(t);

        const listing = run(dpkgDeb, ['-c', deb]).stdout;
        const chromiumManifest =
            '/etc/chromium/native-messaging-hosts/com.ketterly.vantorix.jotflare.json';
        const firefoxManifest =
            '/usr/lib/mozilla/native-messaging-hosts/com.ketterly.vantorix.jotflare.json';
        const files = new Map();
        for (const line of listing.split('\n').filter(Boolean)) {
            const [mode, owner] = line.split(/\s+/);
            files.set(line.slice(line.indexOf('./') + 1).replace(/\/$/, ''), {mode, owner});
        }
        for (const file
                 of ['/usr/bin/jotflare-share',
                     '/usr/lib/jotflare/jotflare-share-host',
                     '/usr/share/applications/com.ketterly.vantorix.JotFlareShare.desktop',
                     '/usr/share/man/man1/jotflare-share.1.gz',
                     '/usr/share/doc/jotflare/copyright',
                     '/usr/share/doc/jotflare/changelog.gz',
                     chromiumManifest,
                     firefoxManifest,
        ]) {
            assert.ok(files.has(file), `${file} is not in the package:\n${listing}`);
        }
        // The one file outside /usr is Chromium's host manifest, where Chromium looks for it
        // system-wide; being in /etc, it is a configuration file that upgrades keep.
        const chromiumFolders = ['/etc', '/etc/chromium', path.dirname(chromiumManifest)];
        for (const [file, {mode, owner}] of files) {
            assert.equal(owner, 'root/root', `${file} belongs to ${owner}`);
            assert.ok(
                file.startsWith('/usr') || file === chromiumManifest ||
                    chromiumFolders.includes(file),
                `${file} lies outside /usr`);
            if (mode.startsWith('d')) {
                assert.equal(mode, 'drwxr-xr-x', `${file} is ${mode}`);
            }
        }

        assert.equal(run(dpkgDeb, ['-I', deb, 'conffiles']).stdout, `${chromiumManifest}\n`);
        // The manifests name the host where the package puts it.
        const unpacked = temporaryFolder(t);
        run(dpkgDeb, ['-x', deb, unpacked]);
        for (const manifest of [chromiumManifest, firefoxManifest]) {
            const {path: host} = JSON.parse(fs.readFileSync(path.join(unpacked, manifest), 'utf8'));
            assert.equal(host, '/usr/lib/jotflare/jotflare-share-host', manifest);
        }

        const field = (name) => run(dpkgDeb, ['-f', deb, name]).stdout.trim();
        assert.equal(field('Package'), 'jotflare');
        assert.equal(field('Version'), process.env.JOTFLARE_VERSION);
        // The libraries the program links or loads (the journal client), each as its Debian
        // package; none for its own ones.
        const depends = field('Depends');
        for (const library of ['libc6', 'libstdc++6', 'libicu', 'liburiparser1', 'libsystemd0']) {
            assert.ok(depends.includes(library), `Depends lacks ${library}: ${depends}`);
        }
        assert.doesNotMatch(depends, /jotflare/);
        // The name Debian gives a package of the Node.js module that it holds.
        assert.equal(field('Provides'), 'node-trellane');
        assert.notEqual(field('Maintainer'), '');
        assert.notEqual(field('Section'), '');
        const [summary, ...long] = field('Description').split('\n');
        assert.ok(summary.length > 0 && summary.length <= 80, `summary: ${summary}`);
        assert.ok(long.length >= 2, 'the description has no long part');
    });

// Debian's Node.js looks for global modules under its own prefix: the architecture's native ones in
// lib/<multiarch>/nodejs/. A copy of that node in the unpacked package's usr/bin/ looks in the
// unpacked tree as the installed one looks in /usr.
test('the packaged module loads in Debian\'s Node.js with no environment', (t) => {
    const dpkgDeb = tool('dpkg-deb', 'dpkg');
    const multiarch =
        run(tool('dpkg-architecture', 'dpkg-dev'), ['-qDEB_HOST_MULTIARCH']).stdout.trim();
    const modules = path.join('lib', multiarch, 'nodejs');
    const ownPrefix = path.resolve(process.execPath, '..', '..');
    if (!require('node:module').globalPaths.includes(path.join(ownPrefix, modules))) {
        t.skip(`${process.execPath} is not Debian's Node.js: it does not look in ${
            path.join(ownPrefix, modules)}`);
        return;
    }
    const unpacked = temporaryFolder(t);
    run(dpkgDeb, ['-x', makePackage(t), unpacked]);
    const node = path.join(unpacked, 'usr', 'bin', 'node');
    fs.copyFileSync(process.execPath, node);
    fs.chmodSync(node, 0o755);
    const loader = path.join(unpacked, 'usr', modules, 'trellane', 'index.js');
    const functions = 'allowMouseEventsWhenInactive hideButtons makePalette preventActivation ' +
        'setMovesToActiveSpace';
    const cases = [
        {
            name: 'require',
            args: [
                '-e',
                'const t = require("trellane"); console.log(require.resolve("trellane"));' +
                    'console.log(Object.keys(t).sort().join(" "), t.makePalette())'
            ],
            stdout: `${loader}\n${functions} false\n`,
        },
        // ES modules look for a bare name in node_modules/ folders alone, so an ES module names
        // the globally installed package by its path.
        {
            name: 'named import',
            args: [
                '--input-type=module', '-e',
                `import {makePalette, setMovesToActiveSpace} from ${JSON.stringify(loader)};` +
                    'console.log(makePalette(), setMovesToActiveSpace())'
            ],
            stdout: 'false false\n',
        },
    ];
    // Nothing of the environment but a sanitizer's run time, which an instrumented module needs
    // in a node that is not (ctest names it as JOTFLARE_NODE_ENV_<NAME>).
    const prefix = 'JOTFLARE_NODE_ENV_';
    const env = Object.fromEntries(Object.entries(process.env)
                                       .filter(([name]) => name.startsWith(prefix))
                                       .map(([name, value]) => [name.slice(prefix.length), value]));
    for (const c of cases) {
        const loaded = run(node, c.args, {env, cwd: '/'});
        assert.equal(loaded.status, 0, `${c.name}: ${loaded.stderr}`);
        assert.equal(loaded.stdout, c.stdout, c.name);
    }
});
