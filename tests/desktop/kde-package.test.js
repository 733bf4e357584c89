'use strict';
// The Share menu plugin's Debian package, jotflare-kde, which CPack makes beside the main one:
// the plugin where the framework looks for it, and the framework and the main package as its
// dependencies, so that the main package never depends on Qt.
//
// Environment (set by ctest), beside install.js's: CPACK_COMMAND, JOTFLARE_VERSION,
// JOTFLARE_PURPOSE_PLUGINDIR (the plugin's folder under the prefix), JOTFLARE_PURPOSE_FRAMEWORK.

const {test} = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {buildDir, run, temporaryFolder, tool} = require('../support/install');

test('the plugin is a package of its own that depends on the main one and the framework', (t) => {
    tool('dpkg-shlibdeps', 'dpkg-dev');
    tool('file', 'file');
    const dpkgDeb = tool('dpkg-deb', 'dpkg');
    const out = temporaryFolder(t);
    const cpack =
        run(process.env.CPACK_COMMAND || 'cpack',
            ['--config', path.join(buildDir, 'CPackConfig.cmake'), '-B', out]);
    assert.equal(cpack.status, 0, cpack.stdout + cpack.stderr);
    const version = process.env.JOTFLARE_VERSION;
    const debs = fs.readdirSync(out).filter((name) => name.endsWith('.deb')).sort();
    assert.equal(debs.length, 2, `packages: ${debs.join(', ')}`);
    const [kde, main] = debs.map((name) => path.join(out, name));
    assert.match(path.basename(kde), new RegExp(`^jotflare-kde_${version.replace(/\./g, '\\.')}_`));

    const field = (deb, name) => run(dpkgDeb, ['-f', deb, name]).stdout.trim();
    const files = (deb) => run(dpkgDeb, ['-c', deb])
                               .stdout.split('\n')
                               .filter((line) => line && !line.endsWith('/'))
                               .map((line) => line.slice(line.indexOf('./') + 1))
                               .sort();
    const plugin = `/usr/${process.env.JOTFLARE_PURPOSE_PLUGINDIR}/vantorix.so`;
    assert.deepEqual(files(kde), [
        plugin, '/usr/share/doc/jotflare-kde/changelog.gz', '/usr/share/doc/jotflare-kde/copyright'
    ]);
    assert.ok(!files(main).includes(plugin), 'the main package holds the plugin');
    assert.equal(field(kde, 'Package'), 'jotflare-kde');
    const depends = field(kde, 'Depends');
    const kf = process.env.JOTFLARE_PURPOSE_FRAMEWORK.toLowerCase();
    assert.ok(depends.includes(`jotflare (= ${version})`), depends);
    assert.match(depends, new RegExp(`lib${kf}purpose`));
    assert.doesNotMatch(field(main, 'Depends'), /qt|kf[56]/i);
    // No conffile, and none of the main package's own fields.
    assert.notEqual(run(dpkgDeb, ['-I', kde, 'conffiles']).status, 0);
    assert.equal(field(kde, 'Provides'), '');
    const [summary, ...long] = field(kde, 'Description').split('\n');
    assert.equal(summary, 'Send to Vantorix in the Share menu of KDE applications');
    assert.ok(long.length >= 2, 'the description has no long part');
    assert.match(field(main, 'Description'), /^share extension and window module companions/);
});
