'use strict';
// Writes the manual page of a program from its own --help and --version texts, so that the page
// and the help never say different things.
//
//   node manpage.js PROGRAM SECTION SUMMARY OUTPUT
//
// The help is read as: a "Usage: NAME ARGS" line, a description, then blocks that each start with
// a line at the left margin ending in ":" (the block's title is the text before the first ";",
// " of ", " (" or ":"). A block whose indented lines are a table (a tag, two or more spaces, its
// description, and lines continuing that description further right) becomes a list of tagged
// paragraphs; any other block, and indented lines under no title, keep their lines as they stand.
// Blocks titled "... options" go together under OPTIONS. The date is $SOURCE_DATE_EPOCH's when set,
// for reproducible builds.

const childProcess = require('node:child_process');
const fs = require('node:fs');

// Text as roff shows it literally: backslashes and hyphens escaped, no line taken for a request.
function roff(text) {
    return text.replace(/\\/g, '\\e').replace(/-/g, '\\-').replace(/^([.'])/, '\\&$1');
}

// A tag in bold up to its first space when it is an option.
function tag(text) {
    if (!text.startsWith('-')) {
        return roff(text);
    }
    const space = text.indexOf(' ');
    return space < 0 ? `\\fB${roff(text)}\\fR` :
                       `\\fB${roff(text.slice(0, space))}\\fR${roff(text.slice(space))}`;
}

function indentOf(line) { return line.length - line.trimStart().length; }

// The entries of a block's indented lines when they form a table, else null.
function tableOf(lines) {
    const entries = [];
    for (let i = 0; i < lines.length; ++i) {
        const line = lines[i];
        const indent = indentOf(line);
        const current = entries[entries.length - 1];
        if (current && indent > current.indent && indent >= current.column) {
            current.description.push(line.trim());
            continue;
        }
        const withDescription = /^( +)(\S(?:.*?\S)?)( {2,})(\S.*)$/.exec(line);
        if (withDescription) {
            const column =
                withDescription[1].length + withDescription[2].length + withDescription[3].length;
            entries.push(
                {indent, column, tag: withDescription[2], description: [withDescription[4]]});
            continue;
        }
        // A tag too long for the column: its description starts on the next line.
        const next = lines[i + 1];
        if (next !== undefined && indentOf(next) >= indent + 4) {
            entries.push({indent, column: indentOf(next), tag: line.trim(), description: []});
            continue;
        }
        return null;
    }
    return entries;
}

function blockTitle(heading) {
    const cut = heading.search(/;| of | \(|:/);
    return cut < 0 ? heading : heading.slice(0, cut);
}

function manpage({help, version, section, summary, date}) {
    const lines = help.replace(/\n+$/, '').split('\n');
    const usage = /^Usage: (\S+) ?(.*)$/.exec(lines[0] || '');
    if (!usage) {
        throw new Error('the help does not begin with "Usage: NAME ..."');
    }
    const name = usage[1];
    const out = [];
    out.push(`.TH ${name.toUpperCase()} ${section} "${date}" "${roff(version)}" "User Commands"`);
    out.push('.SH NAME', `${roff(name)} \\- ${roff(summary)}`);
    out.push('.SH SYNOPSIS', `.B ${roff(name)}`, roff(usage[2]));
    out.push('.SH DESCRIPTION');

    let inOptions = false;
    let i = 1;
    // A paragraph at the left margin: the lines up to a blank or an indented one.
    const paragraph = () => {
        const words = [];
        while (i < lines.length && lines[i] !== '' && indentOf(lines[i]) === 0) {
            words.push(lines[i++]);
        }
        return words.join(' ');
    };
    while (i < lines.length) {
        if (lines[i] === '') {
            ++i;
            continue;
        }
        const text = paragraph();
        const indented = [];
        while (i < lines.length && lines[i] !== '' && indentOf(lines[i]) > 0) {
            indented.push(lines[i++]);
        }
        if (indented.length === 0 || !text.endsWith(':')) {
            if (text !== '') {
                out.push('.PP', roff(text));
            }
            if (indented.length !== 0) {
                const base = Math.min(...indented.map(indentOf));
                out.push(
                    '.RS', '.nf', ...indented.map((line) => roff(line.slice(base))), '.fi', '.RE');
            }
            continue;
        }
        const title = blockTitle(text);
        const lead = text === `${title}:` ? null : text;
        if (/options$/i.test(title)) {
            if (!inOptions) {
                out.push('.SH OPTIONS');
                inOptions = true;
            }
            out.push(`.SS "${roff(title)}"`);
        } else {
            inOptions = false;
            out.push(`.SH "${roff(title.toUpperCase())}"`);
        }
        if (lead) {
            out.push('.PP', roff(lead));
        }
        const table = tableOf(indented);
        if (table) {
            for (const entry of table) {
                out.push('.TP', tag(entry.tag), roff(entry.description.join(' ')));
            }
        } else {
            const base = Math.min(...indented.map(indentOf));
            out.push(
                '.PP', '.RS', '.nf', ...indented.map((line) => roff(line.slice(base))), '.fi',
                '.RE');
        }
    }
    return out.join('\n') + '\n';
}

function dateOf(environment) {
    const epoch = Number(environment.SOURCE_DATE_EPOCH);
    const when = Number.isFinite(epoch) && environment.SOURCE_DATE_EPOCH ? new Date(epoch * 1000) :
                                                                           new Date();
    return when.toISOString().slice(0, 10);
}

function main(argv) {
    const [program, section, summary, output] = argv;
    if (!output) {
        process.stderr.write('usage: node manpage.js PROGRAM SECTION SUMMARY OUTPUT\n');
        process.exit(2);
    }
    const run = (option) => childProcess.execFileSync(
        program, [option], {encoding: 'utf8', stdio: ['ignore', 'pipe', 'inherit']});
    const help = run('--help');
    const version = run('--version').split('\n')[0];
    fs.writeFileSync(output, manpage({help, version, section, summary, date: dateOf(process.env)}));
}

if (require.main === module) {
    try {
        main(process.argv.slice(2));
    } catch (error) {
        process.stderr.write(`manpage.js: ${error.message}\n`);
        process.exit(1);
    }
}

module.exports = {manpage};
