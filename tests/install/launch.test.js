'use strict';
// The installed desktop entry started the way a desktop starts it: GLib's launcher expands the
// entry's Exec line with the files a file manager hands over. Everything the launch sees lies in
// a temporary folder: its data and configuration folders, its home, and the programs on PATH.

const {test} = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {desktopSession, install, readMailbox, recordingOpener, run, temporaryFolder, tool, waitFor} =
    require('../support/install');

// True while a process runs the program at `program`.
function running(program) {
    for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
        try {
            if (fs.readlinkSync(`/proc/${pid}/exe`) === program) {
                return true;
            }
        } catch {
            // Gone, or not ours to look at.
        }
    }
    return false;
}

// Launches the installed entry with two files and a folder, the wake-up opener answering
// `openerStatus`, and checks that one complete share and one wake-up came of it.
async function sendToVantorix(t, openerStatus) {
    const gio = tool('gio', 'libglib2.0-bin');
    const root = temporaryFolder(t);
    const prefix = install(path.join(root, 'usr'));
    const program = path.join(prefix, 'bin', 'jotflare-share');
    const opener = recordingOpener(path.join(root, 'opener'), openerStatus);

    const picked = path.join(root, 'picked');
    const folder = path.join(picked, 'a folder');
    fs.mkdirSync(folder, {recursive: true});
    // A space and a "#" are escaped in the file URLs that the launcher hands over.
    const files = {'meeting notes.txt': 'agenda', 'chart#2.png': 'not really a picture'};
    for (const [name, content] of Object.entries(files)) {
        fs.writeFileSync(path.join(picked, name), content);
    }

    // No session bus: the launch must not reach the machine's desktop session.
    const env = desktopSession(root, prefix, opener, 'disabled:');
    const data = env.XDG_DATA_HOME;
    const entry =
        path.join(prefix, 'share/applications/com.ketterly.vantorix.JotFlareShare.desktop');
    const launched =
        run(gio,
            ['launch', entry, ...Object.keys(files).map((name) => path.join(picked, name)), folder],
            {env});
    assert.equal(launched.status, 0, launched.stderr);

    // The launcher does not wait for the program: wait for its wake-up, then for it to end.
    await waitFor(() => opener.runs().length > 0, 'the wake-up');
    await waitFor(() => !running(program), 'jotflare-share to end');

    const mailbox =
        readMailbox(path.join(data, 'K3Q9TRWM2X.com.ketterly.vantorix', 'JotFlareShares'));
    assert.deepEqual(mailbox.other, [], 'nothing but complete share folders');
    assert.equal(mailbox.complete.length, 1, 'one share of all three');
    const [share] = mailbox.complete;
    assert.deepEqual(share.record, {text: '', links: [], folders: 1});
    assert.deepEqual(share.files, {
        [path.join('0', 'meeting notes.txt')]: 'agenda',
        [path.join('1', 'chart#2.png')]: 'not really a picture',
    });
    assert.deepEqual(opener.runs(), ['kemra://jot-flare']);

    // Transcript for the record of a run.
    console.log(`launched: gio launch ${path.basename(entry)} ${Object.keys(files).join(' ')} ${
        path.basename(folder)}`);
    console.log(`posted:   ${share.name}/share.json ${JSON.stringify(share.record)}`);
    console.log(`copied:   ${Object.keys(share.files).join(', ')}`);
    console.log(`opener:   ${opener.runs().join(' | ')}, exit status ${openerStatus}`);
}

// xdg-open answers 4 when no program handles the URL's scheme: the share lands all the same.
for (const [wakeUp, status] of [['delivered', 0], ['not delivered', 4]]) {
    test(
        `two files and a folder sent with "Send to Vantorix" make one share, wake-up ${wakeUp}`,
        (t) => sendToVantorix(t, status));
}
