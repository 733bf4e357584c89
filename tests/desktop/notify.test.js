'use strict';
// The notification that ends a share started from the desktop: a session bus of the test's own
// (a real dbus-daemon with a session configuration that activates no service), a recording
// notification service on it, and the installed desktop entry started as a desktop starts it.
//
// Environment (set by ctest), beside install.js's: JOTFLARE_NOTIFICATION_RECORDER, the recording
// service's program.

const {test, before, after} = require('node:test');
const assert = require('node:assert/strict');
const {spawn} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {desktopSession, install, readMailbox, recordingOpener, run, tool, waitFor} =
    require('../support/install');

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'jotflare-notify-'));
const running = [];
let prefix;
let busAddress;

// Starts `program` and resolves once it has written `ready` (a line that matches it) on its
// standard output, with that line.
function startService(program, args, ready, env) {
    const child = spawn(program, args, {env, stdio: ['ignore', 'pipe', 'inherit']});
    running.push(child);
    return new Promise((resolve, reject) => {
        let output = '';
        child.stdout.on('data', (chunk) => {
            output += chunk;
            const line = output.split('\n').find((l) => ready.test(l));
            if (line !== undefined) {
                resolve(line);
            }
        });
        child.on('exit', (status) => reject(new Error(`${program} ended with ${status}`)));
    });
}

before(async () => {
    prefix = install(path.join(root, 'usr'));
    const config = path.join(root, 'bus.conf');
    fs.writeFileSync(
        config, `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=${path.join(root, 'bus')}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`);
    busAddress = await startService(
        tool('dbus-daemon', 'dbus-daemon'),
        ['--config-file', config, '--nofork', '--nopidfile', '--print-address=1'], /^unix:/,
        process.env);
});

after(() => {
    for (const child of running) {
        child.kill();
    }
    fs.rmSync(root, {recursive: true, force: true});
});

// A notification service that records each Notify call into a file of its own; stopped at the
// end of the test.
async function recorder(t, name) {
    const record = path.join(root, `${name}.notifications`);
    await startService(
        process.env.JOTFLARE_NOTIFICATION_RECORDER, [record], /^ready$/,
        {...process.env, DBUS_SESSION_BUS_ADDRESS: busAddress});
    const child = running[running.length - 1];
    t.after(() => child.kill());
    return () =>
               (fs.existsSync(record) ?
                    fs.readFileSync(record, 'utf8').split('\n').filter(Boolean).map(JSON.parse) :
                    []);
}

// A case's folder: files to share, its own home and data folders, and the environment of a
// desktop session on the test's bus.
function session(name, container) {
    const folder = path.join(root, name);
    const picked = path.join(folder, 'picked');
    fs.mkdirSync(picked, {recursive: true});
    const files = ['meeting notes.txt', 'chart#2.png'].map((file) => path.join(picked, file));
    for (const file of files) {
        fs.writeFileSync(file, `content of ${path.basename(file)}`);
    }
    const opener = recordingOpener(path.join(folder, 'opener'));
    const env = desktopSession(folder, prefix, opener, busAddress);
    const data = env.XDG_DATA_HOME;
    if (container) {
        env.JOTFLARE_GROUP_CONTAINER = container;
    }
    const mailbox = path.join(
        container || path.join(data, 'K3Q9TRWM2X.com.ketterly.vantorix'), 'JotFlareShares');
    return {files, env, opener, mailbox};
}

// No notification may name what was shared.
function assertNothingShared(notification, files) {
    for (const file of files) {
        for (const part of [path.basename(file), path.basename(file, path.extname(file))]) {
            assert.ok(
                !notification.summary.includes(part) && !notification.body.includes(part),
                `${part} in ${JSON.stringify(notification)}`);
        }
    }
}

const entry = () =>
    path.join(prefix, 'share/applications/com.ketterly.vantorix.JotFlareShare.desktop');

test('"Send to Vantorix" on two files ends with one notification of what was sent', async (t) => {
    const notifications = await recorder(t, 'sent');
    const {files, env, opener, mailbox} = session('sent');
    const launched = run(tool('gio', 'libglib2.0-bin'), ['launch', entry(), ...files], {env});
    assert.equal(launched.status, 0, launched.stderr);

    await waitFor(() => notifications().length > 0, 'the notification');
    const shares = readMailbox(mailbox);
    assert.equal(shares.complete.length, 1);
    assert.deepEqual(opener.runs(), ['kemra://jot-flare']);
    const [notification] = notifications();
    assert.deepEqual(notification, {
        app: 'Vantorix',
        icon: 'document-send',
        summary: 'Sent to Vantorix',
        body: '2 files',
        hints: ['desktop-entry'],
    });
    assertNothingShared(notification, files);
    console.log(`posted:   ${shares.complete[0].name}/share.json ${
        JSON.stringify(shares.complete[0].record)}`);
    console.log(`notified: ${JSON.stringify(notification)}`);
    await new Promise((resolve) => setTimeout(resolve, 200));
    assert.equal(notifications().length, 1, 'one notification');
});

test('a share that cannot be posted ends with "Not sent to Vantorix" and the reason', async (t) => {
    const notifications = await recorder(t, 'refused');
    // A regular file where the container's folder must be made stops the post, also for root.
    const blocker = path.join(root, 'not-a-folder');
    fs.writeFileSync(blocker, '');
    const {files, env} = session('refused', path.join(blocker, 'container'));
    const launched = run(tool('gio', 'libglib2.0-bin'), ['launch', entry(), ...files], {env});
    assert.equal(launched.status, 0, launched.stderr);

    await waitFor(() => notifications().length > 0, 'the notification');
    const [notification] = notifications();
    assert.equal(notification.summary, 'Not sent to Vantorix');
    assert.match(notification.body, /^The folder .* couldn't be created: Not a directory/);
    assertNothingShared(notification, files);
    console.log(`notified: ${JSON.stringify(notification)}`);
});

// Without a service, or without a bus, the share lands all the same and the log says why no
// notification was shown; the closing line stays the last.
for (const [where, address, reason] of [
         [
             'no notification service',
             () => busAddress, /^error: Notification not shown: org\.freedesktop\.Notifications: /m
         ],
         [
             'no session bus', () => 'unix:path=/nonexistent/bus',
                               /^error: Notification not shown: no session bus: /m
         ],
]) {
    test(`with ${where}, the share lands and the log says why nothing was shown`, () => {
        const {files, env, opener, mailbox} = session(where.replace(/ /g, '-'));
        const shared = run(
            path.join(prefix, 'bin', 'jotflare-share'), ['--notify', '--log', 'stderr', ...files],
            {env: {...env, DBUS_SESSION_BUS_ADDRESS: address()}});
        assert.equal(shared.status, 0, shared.stderr);
        assert.match(shared.stderr, reason);
        assert.match(shared.stderr, /\njotflare-share: posted the share folder \S+\n$/);
        assert.equal(readMailbox(mailbox).complete.length, 1);
        assert.equal(opener.runs().length, 1);
    });
}
