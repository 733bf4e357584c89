'use strict';
// What the trials of the built jotflare-share have in common: a temporary folder, shared files with
// checkable contents, runs of the program, and reading a mailbox back.

const {spawn} = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {isDeepStrictEqual} = require('node:util');

const finalName = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;
const partialSuffix = '.partial';

// The program under trial, the first argument; `count` names the optional second one.
function program(count) {
    if (!process.argv[2]) {
        console.error(`usage: node ${path.basename(process.argv[1])} JOTFLARE-SHARE [${count}]`);
        process.exit(2);
    }
    return path.resolve(process.argv[2]);
}

// Runs `body(root)` with a fresh temporary folder that is removed afterwards, whatever happens. A
// failure prints its message and makes the exit status 1.
async function main(name, body) {
    const root = fs.mkdtempSync(path.join(os.tmpdir(), `jotflare-${name}-`));
    try {
        await body(root);
    } catch (error) {
        console.error(`${name} trial FAILED: ${error.message}`);
        process.exitCode = 1;
    } finally {
        fs.rmSync(root, {recursive: true, force: true});
    }
}

// Makes each folder (and its parents) and returns them.
function folders(...names) {
    for (const name of names) {
        fs.mkdirSync(name, {recursive: true});
    }
    return names;
}

// `size` pseudo-random bytes, a different sequence for each seed, so that a copy holding another
// file's bytes, or bytes at the wrong offset, shows.
function pattern(size, seed) {
    const bytes = Buffer.alloc(size);
    let x = (Math.imul(seed, 2654435761) ^ 0x9e3779b9) >>> 0 || 1;
    for (let i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >>> 17;
        x ^= x << 5;
        bytes[i] = x & 0xff;
    }
    return bytes;
}

const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

// Writes each {name, bytes} into `folder`; returns for each its path and what a copy of it must be.
function writeFiles(folder, files) {
    return files.map(({name, bytes}) => {
        const file = path.join(folder, name);
        fs.writeFileSync(file, bytes);
        return {path: file, copy: {name, sha256: sha256(bytes)}};
    });
}

// Starts one share into `container`, the provider's temporary copies going under `tmp`, with any
// further `environment`. `child` is there to kill it; `ended` resolves with its exit code or
// signal, its output, and its duration.
function share(program, args, {container, tmp, environment = {}}) {
    const env = {...process.env, JOTFLARE_GROUP_CONTAINER: container, TMPDIR: tmp, ...environment};
    const started = process.hrtime.bigint();
    const child = spawn(
        program, ['--log', 'off', '--opener', 'true', ...args],
        {env, stdio: ['ignore', 'pipe', 'pipe']});
    let output = '';
    child.stdout.setEncoding('utf8').on('data', (chunk) => output += chunk);
    child.stderr.setEncoding('utf8').on('data', (chunk) => output += chunk);
    let ms = 0;
    child.on('exit', () => ms = Number(process.hrtime.bigint() - started) / 1e6);
    const ended = new Promise((resolve, reject) => {
        child.on('error', reject);
        child.on('close', (code, signal) => resolve({code, signal, output, ms}));
    });
    return {child, ended};
}

// How a run ended, for messages.
const ending = ({code, signal}) => signal ? `signal ${signal}` : `exit status ${code}`;

// Checks one folder under a final name against what `expectedFor(record)` says its share must be
// ({record, files: [copy, ...]}, or nothing when no such share was given). Returns its share.json
// record and what keeps it from being a complete share.
function checkShare(folder, expectedFor) {
    try {
        return checkFolder(folder, expectedFor);
    } catch (error) {
        return {record: null, problems: [error.message]};
    }
}

function checkFolder(folder, expectedFor) {
    const problems = [];
    if (!fs.lstatSync(folder).isDirectory()) {
        return {record: null, problems: ['not a folder']};
    }
    const extra =
        fs.readdirSync(folder).filter((name) => name !== 'share.json' && name !== 'files');
    if (extra.length > 0) {
        problems.push(`unexpected entries ${extra.join(', ')}`);
    }
    let record = null;
    try {
        record = JSON.parse(fs.readFileSync(path.join(folder, 'share.json'), 'utf8'));
    } catch (error) {
        problems.push(`share.json unreadable: ${error.message}`);
    }
    const copies = [];
    const files = path.join(folder, 'files');
    const indexes = fs.existsSync(files) ? fs.readdirSync(files) : [];
    indexes.sort((a, b) => Number(a) - Number(b)).forEach((index, i) => {
        const names = index === String(i) ? fs.readdirSync(path.join(files, index)) : [];
        if (names.length !== 1) {
            problems.push(`files/${index} is not the folder of one copy`);
            return;
        }
        const copy = path.join(files, index, names[0]);
        const isFile = fs.lstatSync(copy).isFile();
        copies.push(
            {name: names[0], sha256: isFile ? sha256(fs.readFileSync(copy)) : 'not a file'});
    });
    const expected = record === null ? undefined : expectedFor(record);
    if (record !== null && expected === undefined) {
        problems.push(`share.json ${JSON.stringify(record)} is no share that was given`);
    } else if (expected !== undefined) {
        if (!isDeepStrictEqual(record, expected.record)) {
            problems.push(
                `share.json ${JSON.stringify(record)} is not ${JSON.stringify(expected.record)}`);
        }
        if (!isDeepStrictEqual(copies, expected.files)) {
            problems.push(`copies ${JSON.stringify(copies)} are not the shared files ${
                JSON.stringify(expected.files)}`);
        }
    }
    return {record, problems};
}

// Reads a mailbox back: its complete shares ({name, record}), its ".partial" folders, the torn
// entries under a final name ({name, problems}), and entries under any other name.
function readMailbox(mailbox, expectedFor) {
    const found = {complete: [], partial: [], torn: [], stray: []};
    for (const name of fs.existsSync(mailbox) ? fs.readdirSync(mailbox).sort() : []) {
        if (name.endsWith(partialSuffix)) {
            found.partial.push(name);
        } else if (!finalName.test(name)) {
            found.stray.push(name);
        } else {
            const {record, problems} = checkShare(path.join(mailbox, name), expectedFor);
            (problems.length === 0 ? found.complete : found.torn).push({name, record, problems});
        }
    }
    return found;
}

// The tree under `folder`, one line per entry with each file's size and the start of its digest,
// and share.json in full, for failure messages.
function describe(folder, indent = '  ') {
    if (!fs.existsSync(folder)) {
        return `${indent}(${path.basename(folder)} does not exist)\n`;
    }
    let text = '';
    for (const name of fs.readdirSync(folder).sort()) {
        const entry = path.join(folder, name);
        const stat = fs.lstatSync(entry);
        if (stat.isDirectory()) {
            text += `${indent}${name}/\n${describe(entry, indent + '  ')}`;
        } else {
            const bytes = fs.readFileSync(entry);
            const shown = name === 'share.json' ? ` ${bytes.toString('utf8')}` : '';
            text += `${indent}${name} (${stat.size} bytes, sha256 ${sha256(bytes).slice(0, 12)})${
                shown}\n`;
        }
    }
    return text;
}

module.exports = {
    program,
    main,
    folders,
    pattern,
    writeFiles,
    share,
    ending,
    readMailbox,
    describe
};
