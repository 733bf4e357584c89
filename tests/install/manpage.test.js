'use strict';
// The manual page writer on a help text of its own, read back through man: tables become tagged
// paragraphs, other blocks keep their lines, and nothing roff would take for a request or an
// escape is lost.

const {test} = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {run, temporaryFolder, tool} = require('../support/install');
const {manpage} = require('../../packaging/manpage');

const help = `Usage: demo [OPTION ...] FILE

Does one thing with FILE, and says so, as in
  demo --alpha 1 notes.txt

Main options; each at most once:
  --alpha A              the first
                         option, over two lines.
    [--beta B]             belongs to --alpha.
  --a-very-long-option-name VALUE
                         a description on the next line.
Values may begin with "-".

Layout:
  {"key": [1, 2]}
  .hidden    a line that roff would take for a request
  'quoted    and one for a request with no break
  back\\slash and \\fBno bold\\fR -- as written

Exit status:
  0   done.
  2   refused;
      nothing done.
`;

function render(t, page) {
    const file = path.join(temporaryFolder(t), 'demo.1');
    fs.writeFileSync(file, page);
    const shown =
        run(tool('man', 'man-db'), ['--warnings', '-l', file],
            {env: {...process.env, LC_ALL: 'C.UTF-8', MANWIDTH: '120'}});
    assert.equal(shown.status, 0, shown.stderr);
    assert.equal(shown.stderr, '', 'roff warnings');
    return shown.stdout.split('\n').map((line) => line.trimEnd());
}

test('tables become tagged paragraphs and other blocks keep their lines', (t) => {
    const lines = render(
        t,
        manpage(
            {help, version: 'demo 1.2', section: 1, summary: 'do a thing', date: '2026-01-02'}));
    const text = lines.join('\n');
    assert.match(text, /^NAME\n\s+demo - do a thing$/m);
    assert.match(text, /^SYNOPSIS\n\s+demo \[OPTION \.\.\.\] FILE$/m);
    assert.match(
        text,
        /^DESCRIPTION\n\s+Does one thing with FILE, and says so, as in\n\s+demo --alpha 1 notes\.txt$/m);
    assert.match(text, /^OPTIONS\n\s+Main options\n\s+Main options; each at most once:$/m);
    // A tag with its description joined from the continuation lines, and a tag too long for the
    // column with its description below it.
    assert.match(text, /^\s+--alpha A\n\s+the first option, over two lines\.$/m);
    assert.match(text, /^\s+\[--beta B\]\n\s+belongs to --alpha\.$/m);
    assert.match(
        text, /^\s+--a-very-long-option-name VALUE\n\s+a description on the next line\.$/m);
    assert.match(text, /^\s+Values may begin with "-"\.$/m);
    assert.match(text, /^\s+2\s+refused; nothing done\.$/m);
    // The block that is no table, line for line, with every character it holds.
    for (const line of help.split('\n').slice(help.split('\n').indexOf('Layout:') + 1, -1)) {
        if (line === '') {
            break;
        }
        assert.ok(
            lines.some((shown) => shown.trim() === line.trim()),
            `${JSON.stringify(line)} not shown:\n${text}`);
    }
    assert.match(text, /^LAYOUT$/m);
    assert.match(text, /^EXIT STATUS$/m);
    assert.match(text, /demo 1\.2\s+2026-01-02/);
});

test('a help text that does not begin with its usage is refused', () => {
    assert.throws(
        () => manpage(
            {help: 'demo: does things\n', version: 'demo 1', section: 1, summary: 's', date: 'd'}),
        /does not begin with "Usage: NAME/);
});
