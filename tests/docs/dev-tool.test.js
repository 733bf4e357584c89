'use strict';
// tools/dev as a newcomer meets it: a share from another folder, packages behind sudo, the help
// texts, the first build's progress, and the reasons of skipped tests.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');

const {root, dev, sharedProgram, scratch, stub, run, runOnTerminal, posts} = require('./shell');

const program = sharedProgram();

test('share reads every path from the folder it is run in', async (t) => {
    const cases = [
        {name: 'a relative path on the command line', args: ['note.txt'], files: ['0/note.txt']},
        {
            name: 'relative paths in a relative manifest',
            args: ['--items', 'shares/manifest.json'],
            files: ['0/Page.pdf', '1/note.txt'],
        },
        {
            name: 'relative paths in a manifest on standard input',
            args: ['--items', '-'],
            files: ['0/Page.pdf', '1/note.txt']
        },
        // A folder removed under the caller (a shell still standing in it) must not stop a share
        // of an absolute path.
        {
            name: 'an absolute path from a folder that is gone',
            args: ['ABSOLUTE'],
            files: ['0/note.txt'],
            gone: true
        },
    ];
    const manifest = JSON.stringify({
        items: [{
            attachments: [
                {
                    types: ['com.adobe.pdf'],
                    items: {},
                    fileRepresentations: {'com.adobe.pdf': {path: 'shares/page.pdf'}},
                    suggestedName: 'Page',
                },
                {
                    types: ['public.plain-text', 'public.file-url'],
                    items: {'public.file-url': {fileURL: 'note.txt'}}
                },
            ],
        }],
    });
    for (const c of cases) {
        await t.test(c.name, (t) => {
            const {home, env} = scratch(t);
            // The caller stands in a folder of its own, far from the repository.
            const demo = path.join(home, 'demo');
            fs.mkdirSync(path.join(demo, 'shares'), {recursive: true});
            fs.writeFileSync(path.join(demo, 'note.txt'), 'a note\n');
            fs.writeFileSync(path.join(demo, 'shares', 'page.pdf'), '%PDF-1.4\n');
            fs.writeFileSync(path.join(demo, 'shares', 'manifest.json'), manifest);
            const args = [
                'share', '--log', 'stderr', '--opener', 'true',
                ...c.args.map((arg) => arg === 'ABSOLUTE' ? path.join(demo, 'note.txt') : arg)
            ];
            const options = {env: {...env, JOTFLARE_SHARE_PROGRAM: program}, input: manifest};
            const result = c.gone ?
                run('bash',
                    [
                        '-c', 'mkdir gone && cd gone && rmdir ../gone && exec "$@"', 'bash', dev,
                        ...args
                    ],
                    {...options, cwd: demo}) :
                run(dev, args, {...options, cwd: demo});
            assert.equal(result.status, 0, result.stderr);
            assert.doesNotMatch(result.stderr, /error:/);
            const found = posts(home);
            assert.equal(found.length, 1, result.stderr);
            assert.deepEqual(found[0].files, c.files);
        });
    }
});

// The subcommands that the dispatch at the end of tools/dev answers.
function subcommands() {
    const text = fs.readFileSync(dev, 'utf8');
    const dispatch = text.slice(text.lastIndexOf('case "${1:-}" in'));
    return [...dispatch.matchAll(/^ {4}([a-z][a-z-]*)\)$/gm)].map((match) => match[1]);
}

test('--help exits 0 and names every subcommand and every fuzz target with its options', (t) => {
    const {env} = scratch(t);
    const result = run(dev, ['--help'], {env});
    assert.equal(result.status, 0, result.stderr);
    const names = subcommands();
    assert.ok(names.includes('share') && names.includes('bench'), names.join(' '));
    for (const name of names) {
        assert.match(
            result.stdout, new RegExp(`^  tools/dev ${name}\\b`, 'm'),
            `${name} is not in the help`);
    }
    // Every folder of fuzz/ that holds a target's source, as the fuzz stage finds them.
    const targets = fs.readdirSync(path.join(root, 'fuzz'), {withFileTypes: true})
                        .filter((entry) => entry.isDirectory())
                        .filter(
                            (entry) => fs.readdirSync(path.join(root, 'fuzz', entry.name))
                                           .some((file) => file.endsWith('.cpp')))
                        .map((entry) => `fuzz_${entry.name}`);
    assert.ok(targets.includes('fuzz_url'), targets.join(' '));
    for (const target of targets) {
        assert.match(result.stdout, new RegExp(`^  ${target} .*-max_len=\\d+`, 'm'), target);
    }
    assert.match(result.stdout, /-dict=fuzz\/url\/url\.dict/);

    const wrong = run(dev, ['frobnicate'], {env});
    assert.equal(wrong.status, 2);
    assert.equal(wrong.stdout, '');
    assert.match(wrong.stderr, /^tools\/dev: no subcommand 'frobnicate'\n.*tools\/dev --help/s);
});

test('bench --help lists the table\'s options in tools/dev terms without building', (t) => {
    const {dir, bin, env} = scratch(t);
    const calls = path.join(dir, 'cmake.calls');
    stub(bin, 'cmake', `echo "$*" >>'${calls}'; exit 1`);
    const result = run(dev, ['bench', '--only', 'rules', '--help'], {env});
    assert.equal(result.status, 0, result.stderr);
    assert.equal(fs.existsSync(calls), false, 'bench --help ran cmake');
    assert.match(result.stdout, /^Usage: tools\/dev bench \[OPTION \.\.\.\]\n/);
    assert.doesNotMatch(result.stdout, /PROGRAMS|node bench\/table\.js/);
    const table = fs.readFileSync(path.join(root, 'bench', 'table.js'), 'utf8');
    // The entries of its table of options for util.parseArgs.
    const options =
        [...table.matchAll(/^ {4}'([a-z-]+)': \{type:/gm)].map((match) => `--${match[1]}`);
    assert.ok(options.length > 5, 'the options of bench/table.js were not found');
    for (const option of options) {
        assert.match(
            result.stdout, new RegExp(`^  ${option}\\b`, 'm'), `${option} is not in the help`);
    }
});

// A stand-in sudo: `-n` fails unless it is `passwordless`; it notes every call but the probe
// `sudo -n true`, then runs the command.
function sudo(calls, passwordless) {
    return [
        'if [ "$1" = -n ] && ! ' + (passwordless ? 'true' : 'false') + '; then',
        '    echo "sudo: a password is required" >&2',
        '    exit 1',
        'fi',
        `[ "$*" = "-n true" ] || echo "sudo $*" >>'${calls}'`,
        '[ "$1" = -n ] && shift',
        'exec "$@"',
    ].join('\n');
}

// A folder of links to every program on PATH but sudo, for a machine without it.
function withoutSudo(dir) {
    const folder = path.join(dir, 'no-sudo');
    fs.mkdirSync(folder);
    for (const from of process.env.PATH.split(':').filter((entry) => entry.startsWith('/'))) {
        for (const name of fs.existsSync(from) ? fs.readdirSync(from) : []) {
            const link = path.join(folder, name);
            if (name !== 'sudo' && !fs.existsSync(link)) {
                fs.symlinkSync(path.join(from, name), link);
            }
        }
    }
    return folder;
}

test('deps goes through sudo as far as the caller can', async (t) => {
    const cases = [
        {
            name: 'sudo asks for a password, no terminal: prints the whole line to run',
            sudo: 'password',
            status: 1,
            stderr:
                'install them with: sudo apt-get update && sudo apt-get install --no-install-recommends cmake ninja-build',
            apt: [],
        },
        {
            name: 'sudo asks for a password, on a terminal: sudo prompts',
            sudo: 'password',
            terminal: true,
            status: 0,
            apt: [
                /^sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q -o APT::Status-Fd=1$/,
                /^sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold cmake /
            ],
        },
        {
            name: 'sudo without a password',
            sudo: 'passwordless',
            status: 0,
            apt: [
                /^sudo -n env DEBIAN_FRONTEND=noninteractive apt-get update -q -o APT::Status-Fd=1$/,
                /^sudo -n env DEBIAN_FRONTEND=noninteractive apt-get install .*--no-install-recommends .*cmake /
            ],
        },
        {
            name: 'no sudo at all',
            sudo: null,
            status: 1,
            stderr:
                'install them as root: apt-get update && apt-get install --no-install-recommends cmake ninja-build',
            apt: [],
        },
    ];
    for (const c of cases) {
        await t.test(c.name, (t) => {
            const {dir, bin, env} = scratch(t);
            if (c.sudo === null) {
                env.PATH = `${bin}:${withoutSudo(dir)}`;
            }
            const calls = path.join(dir, 'calls');
            const input = path.join(dir, 'apt-get.input');
            stub(bin, 'id', '[ "${1:-}" = -u ] && { echo 1000; exit 0; }; exec /usr/bin/id "$@"');
            stub(bin, 'dpkg-query', 'exit 1');
            // deps also installs the package test's npm folder in the repository, which other
            // tests read at the same time: it must not be touched here.
            stub(bin, 'npm', 'exit 0');
            // The stand-in apt-get notes its arguments and whatever it could read on standard
            // input.
            stub(bin, 'apt-get', `echo "apt-get $*" >>'${calls}'; [ -t 0 ] || cat >>'${input}'`);
            if (c.sudo !== null) {
                stub(bin, 'sudo', sudo(calls, c.sudo === 'passwordless'));
            }
            const result = c.terminal ? runOnTerminal(`'${dev}' deps`, {env}) :
                                        run(dev, ['deps'], {env, input: '{"items": []}'});
            const output = result.stdout + result.stderr;
            assert.equal(result.status, c.status, output);
            if (c.stderr) {
                assert.ok(output.includes(c.stderr), output);
            }
            const made = fs.existsSync(calls) ? fs.readFileSync(calls, 'utf8')
                                                    .split('\n')
                                                    .filter((line) => line.startsWith('sudo')) :
                                                [];
            assert.equal(made.length, c.apt.length, made.join('\n'));
            c.apt.forEach((pattern, i) => assert.match(made[i], pattern));
            assert.equal(
                fs.existsSync(input) ? fs.readFileSync(input, 'utf8') : '', '',
                'apt-get read the standard input meant for the share');
        });
    }
});

// Runs `tools/dev ARGS` as root with every Debian package missing, apt-get and cmake standing in;
// the packages that it asked apt-get to install, and its output.
// apt-cache answers as on Debian 12 unless `ownClang` and `clangs` say otherwise: its own clang is
// clang-14, and it offers clang-14, -16 and -19.
function installRun(
    t, args, aptGet,
    {terminal = false, session = false, ownClang = 14, clangs = [14, 16, 19]} = {}) {
    const {dir, bin, env} = scratch(t);
    delete env.JOTFLARE_SHARE_PROGRAM;
    const calls = path.join(dir, 'calls');
    stub(bin, 'id', '[ "${1:-}" = -u ] && { echo 0; exit 0; }; exec /usr/bin/id "$@"');
    stub(bin, 'dpkg-query', 'exit 1');
    stub(bin, 'apt-cache', `case "$1" in
        depends) printf 'clang\\n  Depends: clang-${ownClang}\\n' ;;
        pkgnames) printf '%s\\n' ${clangs.map((n) => `clang-${n}`).join(' ')} ;;
    esac`);
    stub(bin, 'npm', 'exit 0');
    // The command stops at its first build step, after installing.
    stub(bin, 'cmake', 'exit 1');
    stub(bin, 'dpkg-buildflags', 'exit 0');
    stub(bin, 'apt-get', `echo "$*" >>'${calls}'\n${aptGet}`);
    // A new session has no controlling terminal, even with its streams on one (`su -c` does so).
    const line = (session ? 'setsid -w ' : '') + [dev, ...args].map((arg) => `'${arg}'`).join(' ');
    const result = terminal ? runOnTerminal(line, {env}) : run(dev, args, {env, input: ''});
    const installs = fs.existsSync(calls) ?
        fs.readFileSync(calls, 'utf8').split('\n').filter((call) => call.startsWith('install')) :
        [];
    const installed = installs.flatMap(
        (call) => call.split(' ').filter((word) => /^[a-z0-9][a-z0-9.+-]+$/.test(word)));
    return {installed, output: (result.stdout + result.stderr).replace(/\r\n/g, '\n')};
}

test('each command installs the packages that it needs and no more', async (t) => {
    const build = ['cmake', 'ninja-build', 'g++', 'libicu-dev', 'libgtest-dev'];
    const tests = ['clang-format', 'clang', 'libclang-rt-dev', 'file', 'dpkg-dev', 'chromium'];
    const cases = [
        {args: ['share', '--text', 'hello'], wanted: build, unwanted: [...tests, 'lintian']},
        {args: ['build'], wanted: build, unwanted: tests},
        {args: ['test', 'no-such-stage'], wanted: [...build, ...tests], unwanted: ['lintian']},
        {
            args: ['package'],
            wanted: [...build, 'dpkg-dev', 'file', 'lintian'],
            unwanted: ['chromium', 'clang-format']
        },
    ];
    for (const c of cases) {
        await t.test(c.args[0], (t) => {
            const {installed, output} = installRun(t, c.args, 'exit 0');
            for (const name of c.wanted) {
                assert.ok(installed.includes(name), `${name} not installed:\n${output}`);
            }
            for (const name of c.unwanted) {
                assert.ok(!installed.includes(name), `${name} installed:\n${output}`);
            }
            // No release has every version of a package: the only versions named are those of
            // the portable stage's clang, which the release's apt offers (Debian 12's clang-16).
            assert.deepEqual(
                installed.filter((name) => /-[0-9]+(-dev)?$/.test(name)),
                c.args[0] === 'test' ? ['clang-16', 'libc++-16-dev', 'libc++abi-16-dev'] : []);
        });
    }
    await t.test('the portable clang on a release whose own clang is new enough', (t) => {
        const {installed, output} =
            installRun(t, ['test', 'no-such-stage'], 'exit 0', {ownClang: 19, clangs: [17, 19]});
        assert.deepEqual(
            installed.filter((name) => /-[0-9]+(-dev)?$/.test(name)),
            ['clang-19', 'libc++-19-dev', 'libc++abi-19-dev'], output);
    });
    // No release has every version of a package, so the lists name none by its version (a
    // version that depends on the release is looked up on it).
    const {stdout} =
        run('bash',
            ['-c', 'source "$1" && echo "${build_packages[*]} ${test_packages[*]}"', 'bash', dev]);
    const listed = stdout.trim().split(/\s+/);
    assert.ok(listed.includes('cmake') && listed.includes('chromium'), stdout);
    assert.deepEqual(listed.filter((name) => /-[0-9]+(-dev)?$/.test(name)), []);
});

test(
    'apt-get shows one updating line on a terminal, nothing else, and everything if it fails',
    async (t) => {
        const apt = (status) => `
             [ "$1" = install ] || exit 0
             echo 'Get:1 http://deb.debian.org/debian bookworm/main amd64 cmake'
             echo 'dlstatus:1:40.0:Retrieving file 1 of 3'
             echo 'Unpacking cmake (3.25.1-1) ...' >&2
             echo 'pmstatus:cmake:75.5:Installing cmake (amd64)'
             echo '0 upgraded, 3 newly installed, 0 to remove and 0 not upgraded.'
             echo 'Need to get 12.3 MB of archives.'
             echo 'After this operation, 45.6 MB of additional disk space will be used.'
             exit ${status}`;
        const cases = [
            {name: 'on a terminal', terminal: true, status: 0},
            {name: 'without a terminal', terminal: false, status: 0},
            {name: 'on a terminal of another session', terminal: true, session: true, status: 0},
            {name: 'a failure on a terminal', terminal: true, status: 100},
            {name: 'a failure without a terminal', terminal: false, status: 100},
        ];
        for (const c of cases) {
            await t.test(c.name, (t) => {
                const {output} = installRun(t, ['build'], apt(c.status), c);
                // What it took, on a line of its own after the last status line.
                assert.equal(
                    /(\n|\x1b\[K)tools\/dev: installed 3 packages, 12\.3 MB downloaded, 45\.6 MB on disk\n/
                        .test(output),
                    c.status === 0, JSON.stringify(output));
                // apt's own lines only when it failed, every one of them.
                for (const line of ['Get:1 http', 'Unpacking cmake (3.25.1-1) ...']) {
                    assert.equal(output.includes(line), c.status !== 0, JSON.stringify(output));
                }
                assert.doesNotMatch(output, /status:|No such device/);
                assert.equal(
                    output.includes('\r\x1b[Ktools/dev: installing 75%: Installing cmake (amd64)'),
                    c.terminal, JSON.stringify(output));
                assert.equal(
                    output.includes('\r\x1b[Ktools/dev: downloading 40%: Retrieving file 1 of 3'),
                    c.terminal, JSON.stringify(output));
            });
        }
    });

test(
    'share builds only the program, on a terminal on one updating line, and shows a failed build whole',
    async (t) => {
        const cases = [
            {name: 'on a terminal', terminal: true},
            {name: 'without a terminal', terminal: false},
        ];
        for (const c of cases) {
            await t.test(c.name, (t) => {
                const {dir, bin, env} = scratch(t);
                delete env.JOTFLARE_SHARE_PROGRAM;
                const calls = path.join(dir, 'cmake.calls');
                stub(bin, 'dpkg-query', 'echo \'install ok installed\'');
                stub(bin, 'cmake', `
                     echo "$*" >>'${calls}'
                     if [ "$1" != --build ]; then echo '-- Configuring done'; exit 0; fi
                     printf '%s\\n' '[1/2] Building CXX object cli/Text.cpp.o' \\
                         '[2/2] Building CXX object cli/main.cpp.o' 'main.cpp:1:1: error: it broke'
                     exit 1`);
                const result = c.terminal ? runOnTerminal(`'${dev}' share --text hello`, {env}) :
                                            run(dev, ['share', '--text', 'hello'], {env});
                assert.notEqual(result.status, 0);
                assert.deepEqual(
                    fs.readFileSync(calls, 'utf8').trim().split('\n'),
                    ['--preset dev', '--build --preset dev --target jotflare-share']);
                const output = (result.stdout + result.stderr).replace(/\r\n/g, '\n');
                const full = '[1/2] Building CXX object cli/Text.cpp.o\n' +
                    '[2/2] Building CXX object cli/main.cpp.o\nmain.cpp:1:1: error: it broke\n';
                if (c.terminal) {
                    // Each line overwrites the one before it; then the failed build's output,
                    // whole.
                    assert.ok(
                        output.includes(
                            '\r\x1b[K[1/2] Building CXX object cli/Text.cpp.o\r\x1b[K[2/2]'),
                        JSON.stringify(output));
                    assert.ok(output.endsWith(`\r\x1b[K${full}`), JSON.stringify(output));
                } else {
                    assert.equal(output, full);
                }
            });
        }
    });

test('the reasons of skipped tests come out of a ctest log', (t) => {
    const {dir} = scratch(t);
    const log = path.join(dir, 'LastTest.log');
    fs.writeFileSync(log, `Start testing: Dec 22 10:03 UTC
----------------------------------------------------------
1/3 Testing: Suite.Passes
1/3 Test: Suite.Passes
Output:
----------------------------------------------------------
[ RUN      ] Suite.Passes
[       OK ] Suite.Passes (0 ms)
<end of output>
2/3 Testing: EdgeInputTest.AnUnreadableFile
2/3 Test: EdgeInputTest.AnUnreadableFile
Output:
----------------------------------------------------------
[ RUN      ] EdgeInputTest.AnUnreadableFile
tests/cli/EdgeInputTest.cpp:706: Skipped
root reads a file
of mode 000
[  SKIPPED ] EdgeInputTest.AnUnreadableFile (0 ms)
[  SKIPPED ] 1 test, listed below:
[  SKIPPED ] EdgeInputTest.AnUnreadableFile
<end of output>
3/3 Testing: docs.dev-tool
3/3 Test: docs.dev-tool
Output:
----------------------------------------------------------
# Subtest: deps
    # Subtest: no sudo at all
    ok 4 - no sudo at all # SKIP sudo is installed on this machine
    1..4
ok 1 - deps
<end of output>
`);
    const result = run('bash', ['-c', 'source "$1" && skip_reasons "$2"', 'bash', dev, log]);
    assert.equal(result.status, 0, result.stderr);
    assert.equal(
        result.stdout,
        'skipped EdgeInputTest.AnUnreadableFile: root reads a file of mode 000\n' +
            'skipped docs.dev-tool > no sudo at all: sudo is installed on this machine\n');
});

// browser-setup writes one user's host manifests, found from HOME or XDG_CONFIG_HOME, each naming
// the built host and only the extension as its caller; a relative XDG_CONFIG_HOME counts as unset.
test('browser-setup writes this user\'s host manifests for the built host', async (t) => {
    const host = path.join(root, 'build', 'cli', 'jotflare-share-host');
    const name = 'com.ketterly.vantorix.jotflare.json';
    const cases = [
        {name: 'from HOME', config: null, chromium: '.config/chromium/NativeMessagingHosts'},
        {
            name: 'from XDG_CONFIG_HOME',
            config: 'CONFIG',
            chromium: 'config/chromium/NativeMessagingHosts'
        },
        {
            name: 'a relative XDG_CONFIG_HOME',
            config: 'config',
            chromium: '.config/chromium/NativeMessagingHosts'
        },
    ];
    for (const c of cases) {
        await t.test(c.name, (t) => {
            const {home, env} = scratch(t);
            delete env.XDG_CONFIG_HOME;
            if (c.config !== null) {
                env.XDG_CONFIG_HOME = c.config === 'CONFIG' ? path.join(home, 'config') : c.config;
            }
            const result = run('bash', ['-c', 'source "$1" && browser_setup', 'bash', dev], {env});
            assert.equal(result.status, 0, result.stderr);
            const chromium = path.join(home, c.chromium, name);
            const firefox = path.join(home, '.mozilla', 'native-messaging-hosts', name);
            assert.equal(result.stdout, `wrote ${chromium}\nwrote ${firefox}\n`);
            const read = (file) => JSON.parse(fs.readFileSync(file, 'utf8'));
            assert.equal(read(chromium).path, host);
            assert.deepEqual(
                read(chromium).allowed_origins,
                ['chrome-extension://pdljnfoajljfpehlcaiojeeeopjagohp/']);
            assert.equal(read(firefox).path, host);
            assert.deepEqual(read(firefox).allowed_extensions, ['jotflare@vantorix.ketterly.com']);
        });
    }
});
