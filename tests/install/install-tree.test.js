'use strict';
// What `cmake --install` puts in place, and that the installed tree runs on its own, also after
// it has been moved.

const {spawnSync} = require('node:child_process');
const {test} = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {elfFiles, install, readMailbox, recordingOpener, run, temporaryFolder, tool, waitFor} =
    require('../support/install');

const version = process.env.JOTFLARE_VERSION;
const entry = 'share/applications/com.ketterly.vantorix.JotFlareShare.desktop';

test('the install tree holds the program, the entry, the page and the documents', (t) => {
    const prefix = install(path.join(temporaryFolder(t), 'usr'));
    // The programs link the stand-in's code statically; only the module's package holds
    // the stand-in's libraries.
    for (const library of ['libjotflare-appkit.so', 'libjotflare-objc.so']) {
        assert.ok(
            !fs.existsSync(path.join(prefix, 'lib/jotflare', library)), `${library} is installed`);
    }
    for (const file
             of ['bin/jotflare-share',
                 'lib/jotflare/jotflare-share-host',
                 entry,
                 'share/man/man1/jotflare-share.1.gz',
                 'share/doc/jotflare/copyright',
                 'share/doc/jotflare/changelog.gz',
    ]) {
        assert.ok(fs.existsSync(path.join(prefix, file)), `${file} is not installed`);
    }
    const validate =
        run(tool('desktop-file-validate', 'desktop-file-utils'), [path.join(prefix, entry)]);
    assert.equal(validate.status, 0, validate.stdout + validate.stderr);
});

test('a moved install tree loads its libraries from itself and shares', async (t) => {
    const root = temporaryFolder(t);
    const installed = install(path.join(root, 'installed'));
    const moved = path.join(root, 'moved elsewhere');
    fs.renameSync(installed, moved);

    // The build tree still exists, so a RUNPATH into it would run as well: every library must
    // resolve, and the project's own ones inside the moved tree.
    const ldd = tool('ldd', 'libc-bin');
    const elves = elfFiles(moved);
    const ownLibraries = new Set();
    for (const file of elves) {
        const {stdout} = run(ldd, [file]);
        assert.doesNotMatch(stdout, /not found/, `${file}:\n${stdout}`);
        for (const [, library, where] of stdout.matchAll(
                 /^\s*(libjotflare-\S+) => (.+) \(0x[0-9a-f]+\)$/gm)) {
            assert.ok(where.startsWith(moved + path.sep), `${file} loads ${library} from ${where}`);
            ownLibraries.add(library);
        }
    }
    // The module's, from its package folder; the program loads none of them.
    assert.deepEqual([...ownLibraries].sort(), ['libjotflare-appkit.so', 'libjotflare-objc.so']);
    const {stdout: programLibraries} = run(ldd, [path.join(moved, 'bin', 'jotflare-share')]);
    assert.doesNotMatch(programLibraries, /libjotflare-/);

    const program = path.join(moved, 'bin', 'jotflare-share');
    const shown = run(program, ['--version']);
    assert.equal(shown.status, 0, shown.stderr);
    assert.equal(shown.stdout, `jotflare-share ${version}\n`);

    const container = path.join(root, 'container');
    const shared = path.join(root, 'notes.txt');
    fs.writeFileSync(shared, 'from the moved tree');
    const opener = recordingOpener(path.join(root, 'opener'));
    const share =
        run(program, ['--log', 'off', '--opener', opener.program, '--text', 'moved', shared], {
            env: {...process.env, JOTFLARE_GROUP_CONTAINER: container},
        });
    assert.equal(share.status, 0, share.stderr);
    const mailbox = readMailbox(path.join(container, 'JotFlareShares'));
    assert.deepEqual(mailbox.other, []);
    assert.equal(mailbox.complete.length, 1);
    assert.deepEqual(mailbox.complete[0].record, {text: 'moved', links: [], folders: 0});
    assert.deepEqual(
        mailbox.complete[0].files, {[path.join('0', 'notes.txt')]: 'from the moved tree'});
    // The program starts the opener and does not wait for it.
    await waitFor(() => opener.runs().length > 0, 'the wake-up');
    assert.deepEqual(opener.runs(), ['kemra://jot-flare']);
});

// An empty RUNPATH entry, or a relative one, makes the dynamic linker look in the current folder,
// so a library planted where a share is started would be loaded into the program.
test('no program or library searches the current folder for its libraries', (t) => {
    const readelf = tool('readelf', 'binutils');
    const build = process.env.JOTFLARE_BUILD_DIR;
    const built = [
        path.join(build, 'cli', 'jotflare-share'), path.join(build, 'cli', 'jotflare-share-host'),
        path.join(build, 'addon', 'Trellane.node'), ...elfFiles(path.join(build, 'lib', 'jotflare'))
    ];
    const installed = elfFiles(install(path.join(temporaryFolder(t), 'usr')));
    assert.ok(installed.length >= 5, installed.join('\n'));
    // The programs need no RUNPATH (they load none of the project's libraries); everything that
    // loads one of them must find it through one.
    for (const file of [...built, ...installed]) {
        const {stdout} = run(readelf, ['-d', file]);
        const [, entries] =
            stdout.match(/\((?:RUNPATH|RPATH)\)\s+Library r(?:un)?path: \[(.*)\]/) ?? [];
        if (entries === undefined) {
            assert.doesNotMatch(stdout, /NEEDED.*libjotflare-/, `${file} has no RUNPATH`);
            continue;
        }
        for (const entry of entries.split(':')) {
            assert.match(entry, /^(\/|\$ORIGIN(\/|$))/, `${file}: RUNPATH [${entries}]`);
        }
    }
});

// A browser starts the host that its manifest names, by an absolute path; any other manifest
// reads as "not found" in the extension, and one that names other callers lets them in.
test(
    'the host manifests name the installed host and only the extension, and the host runs',
    async (t) => {
        const root = temporaryFolder(t);
        const prefix = install(path.join(root, 'usr'));
        const host = path.join(prefix, 'lib', 'jotflare', 'jotflare-share-host');
        const name = 'com.ketterly.vantorix.jotflare';
        const manifests = {
            'etc/chromium/native-messaging-hosts':
                {allowed_origins: ['chrome-extension://pdljnfoajljfpehlcaiojeeeopjagohp/']},
            'lib/mozilla/native-messaging-hosts':
                {allowed_extensions: ['jotflare@vantorix.ketterly.com']},
        };
        for (const [folder, callers] of Object.entries(manifests)) {
            const file = path.join(prefix, folder, `${name}.json`);
            const manifest = JSON.parse(fs.readFileSync(file, 'utf8'));
            const {description, ...rest} = manifest;
            assert.equal(typeof description, 'string', file);
            assert.deepEqual(rest, {name, path: host, type: 'stdio', ...callers}, file);
        }

        // The installed host shares for each browser, started as that browser starts it: by
        // Chromium with the extension's origin, by Firefox with its manifest's path and the id.
        const callers = {
            chromium: ['chrome-extension://pdljnfoajljfpehlcaiojeeeopjagohp/'],
            firefox: [
                path.join(prefix, 'lib/mozilla/native-messaging-hosts', `${name}.json`),
                'jotflare@vantorix.ketterly.com',
            ],
        };
        for (const [browser, callerArguments] of Object.entries(callers)) {
            const container = path.join(root, `container-${browser}`);
            const opener = recordingOpener(path.join(root, `opener-${browser}`));
            const request = Buffer.from(JSON.stringify({
                items: [{
                    contentText: 'installed',
                    attachments: [{
                        types: ['public.url'],
                        items: {'public.url': {url: 'https://example.com/'}}
                    }],
                }],
            }));
            const length = Buffer.alloc(4);
            length.writeUInt32LE(request.length);
            const shared =
                spawnSync(host, ['--log', 'off', '--opener', opener.program, ...callerArguments], {
                    input: Buffer.concat([length, request]),
                    env: {...process.env, JOTFLARE_GROUP_CONTAINER: container},
                });
            assert.equal(shared.status, 0, `${browser}: ${shared.stderr}`);
            assert.equal(
                shared.stdout.subarray(4).toString(), '{"ok":true,"posted":true}', browser);
            const mailbox = readMailbox(path.join(container, 'JotFlareShares'));
            assert.deepEqual(
                mailbox.complete.map((post) => post.record),
                [
                    {
                        text: '',
                        links: [{url: 'https://example.com/', title: 'installed'}],
                        folders: 0
                    },
                ],
                browser);
            await waitFor(() => opener.runs().length > 0, `${browser}'s wake-up`);
            assert.deepEqual(opener.runs(), ['kemra://jot-flare'], browser);
        }
    });

test('the manual page shows every option of --help and renders without a warning', (t) => {
    const prefix = install(path.join(temporaryFolder(t), 'usr'));
    const help = run(path.join(prefix, 'bin', 'jotflare-share'), ['--help']).stdout;
    const options = [...help.matchAll(/^ {1,6}\[?(--[a-z][\w-]*)/gm)].map((match) => match[1]);
    assert.ok(options.length >= 10, `options found in --help: ${options.join(' ')}`);

    const man = tool('man', 'man-db');
    const page =
        run(man, ['--warnings', '-l', path.join(prefix, 'share/man/man1/jotflare-share.1.gz')], {
            env: {...process.env, LC_ALL: 'C.UTF-8', MANWIDTH: '100'},
        });
    assert.equal(page.status, 0, page.stderr);
    assert.equal(page.stderr, '');
    // An option must read as typed: with ASCII hyphens, not minus signs that cannot be pasted.
    const text = page.stdout;
    assert.match(text, /^NAME\n\s+jotflare-share - \S/m);
    for (const option of options) {
        assert.ok(text.includes(option), `${option} is in --help but not in the manual page`);
    }
});
