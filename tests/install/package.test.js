'use strict';
// The Debian package that CPack makes of the build: what it holds and what it declares.
//
// Environment (set by ctest), beside install.js's: CPACK_COMMAND, JOTFLARE_VERSION.

const {test} = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {buildDir, run, temporaryFolder, tool} = require('./install');

test(
    'the package holds every installed file under /usr or as a conffile in /etc, and takes its Depends from the libraries',
    (t) => {
        const dpkgDeb = tool('dpkg-deb', 'dpkg');
        tool('dpkg-shlibdeps', 'dpkg-dev');
        const out = temporaryFolder(t);
        const cpack =
            run(process.env.CPACK_COMMAND || 'cpack',
                ['--config', path.join(buildDir, 'CPackConfig.cmake'), '-B', out]);
        assert.equal(cpack.status, 0, cpack.stdout + cpack.stderr);
        const debs = fs.readdirSync(out).filter((name) => name.endsWith('.deb'));
        assert.equal(debs.length, 1, `packages: ${debs.join(', ')}`);
        const deb = path.join(out, debs[0]);
        assert.match(
            debs[0],
            new RegExp(`^jotflare_${
                process.env.JOTFLARE_VERSION.replace(/\./g, '\\.')}_[a-z0-9]+\\.deb$`));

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
        assert.notEqual(field('Maintainer'), '');
        assert.notEqual(field('Section'), '');
        const [summary, ...long] = field('Description').split('\n');
        assert.ok(summary.length > 0 && summary.length <= 80, `summary: ${summary}`);
        assert.ok(long.length >= 2, 'the description has no long part');
    });
