'use strict';
// Runs the README's marked shell examples as written, from the repository's root, each in a home of
// its own, and checks what each says it posts: a "# share.json: JSON" comment is one share, and a
// "# files: PATH ..." comment under it the files copied with it ("none" for none).

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');

const {root, sharedProgram, scratch, stub, run, posts} = require('./shell');

const program = sharedProgram();

// Each fenced sh block right after a "<!-- example -->" line, with the line its text starts on.
function examples(text) {
    const lines = text.split('\n');
    const found = [];
    for (let i = 0; i < lines.length; i += 1) {
        if (lines[i].trim() !== '<!-- example -->') {
            continue;
        }
        assert.equal(
            lines[i + 1], '```sh', `README.md:${i + 2}: an example must be a fenced sh block`);
        const end = lines.indexOf('```', i + 2);
        assert.ok(end > 0, `README.md:${i + 2}: the example's block never ends`);
        found.push({line: i + 3, script: lines.slice(i + 2, end).join('\n') + '\n'});
        i = end;
    }
    return found;
}

// What an example says it posts.
function expectations(script) {
    const expected = [];
    for (const line of script.split('\n')) {
        const share = /^# share\.json: (.*)$/.exec(line);
        const files = /^# files: (.*)$/.exec(line);
        if (share) {
            expected.push({share: JSON.parse(share[1]), files: null});
        } else if (files) {
            assert.ok(expected.length > 0, `"${line}" follows no share.json`);
            expected.at(-1).files = files[1] === 'none' ? [] : files[1].split(' ');
        }
    }
    return expected;
}

const readme = fs.readFileSync(path.join(root, 'README.md'), 'utf8');
const marked = examples(readme);

test('the README marks its shell examples', () => {
    assert.ok(marked.length > 0, 'no "<!-- example -->" block in README.md');
});

for (const example of marked) {
    const title = `README.md:${example.line}: ${example.script.split('\n')[0]}`;
    test(title, (t) => {
        const {dir, home, bin, env} = scratch(t);
        // Vantorix is not here: the default opener does nothing. It writes nothing either, as the
        // program does not wait for it and the scratch folder may be going by the time it runs.
        stub(bin, 'xdg-open', 'exit 0');
        const before = fs.readdirSync(root).sort();
        const result = run('bash', ['-euo', 'pipefail', '-c', example.script], {
            cwd: root,
            env: {...env, JOTFLARE_SHARE_PROGRAM: program},
            stdio: ['ignore', 'pipe', 'pipe'],
        });
        assert.equal(result.status, 0, result.stdout + result.stderr);
        assert.deepEqual(
            fs.readdirSync(root).sort(), before, 'the example wrote into the repository');

        const expected = expectations(example.script);
        const found = posts(home);
        assert.equal(
            found.length, expected.length,
            `posted ${JSON.stringify(found.map((post) => post.share))}`);
        for (const want of expected) {
            const index = found.findIndex((post) => {
                try {
                    assert.deepEqual(post.share, want.share);
                    return true;
                } catch {
                    return false;
                }
            });
            assert.ok(
                index >= 0,
                `no share ${JSON.stringify(want.share)} among ${
                    JSON.stringify(found.map((post) => post.share))}`);
            if (want.files !== null) {
                assert.deepEqual(found[index].files, want.files);
            }
            found.splice(index, 1);
        }
    });
}
