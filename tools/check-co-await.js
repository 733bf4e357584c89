'use strict';
// The co_await rule of share/: g++ 12 moves a class-type temporary that is made inside a co_await
// expression into the coroutine frame byte by byte, so a short string that it holds (a captured
// text, a URL, a UTType) goes on pointing at the place where it was built (see
// platform/async/AwaitCallback.h). Every value that an awaited call takes is therefore named
// before the co_await, and the awaited expression is one call whose arguments are all names:
//
//   auto start = [...](auto done) {...};                  const UTType url = UTType::url();
//   co_await async::awaitCallback<R>(std::move(start));   co_await ShareItems::loadURL(p, url);
//
// An argument is a name, a member or element of one (`items.files[i]`), or std::move of such a
// name. The one call allowed as an argument is a task handed to async::onGeneralExecutor, whose
// own arguments follow the same rule: a task holds no text of its own.
//
//   node tools/check-co-await.js [PATH...]   check the C++ files under PATH (default: share)
//   node tools/check-co-await.js --self-test check the checker against its own table of cases
//
// Exits 1, naming each breach as FILE:LINE, when one is found.

const fs = require('node:fs');
const path = require('node:path');

const {cppFiles} = require('./cpp-files.js');

// Calls that take a task and may be awaited with the task's call as their argument.
const taskWrappers = new Set(['async::onGeneralExecutor', 'onGeneralExecutor']);

// The text with comments and the contents of string and character literals blanked, keeping every
// line break, so that offsets still give the right line and quotes still show where a literal was.
function blanked(text) {
    let out = '';
    let i = 0;
    const blank = (s) => s.replace(/[^\n]/g, ' ');
    while (i < text.length) {
        const rest = text.slice(i, i + 2);
        if (rest === '//') {
            const end = text.indexOf('\n', i);
            const stop = end < 0 ? text.length : end;
            out += blank(text.slice(i, stop));
            i = stop;
        } else if (rest === '/*') {
            const end = text.indexOf('*/', i + 2);
            const stop = end < 0 ? text.length : end + 2;
            out += blank(text.slice(i, stop));
            i = stop;
        } else if (text[i] === 'R' && text[i + 1] === '"' && !/\w/.test(text[i - 1] || '')) {
            const open = text.indexOf('(', i);
            const delimiter = text.slice(i + 2, open);
            const end = text.indexOf(')' + delimiter + '"', open);
            const stop = end < 0 ? text.length : end + delimiter.length + 2;
            out += 'R"' + blank(text.slice(i + 2, stop - 1)) + '"';
            i = stop;
        } else if (
            text[i] === '"' || (text[i] === '\'' && !/[0-9A-Fa-f]/.test(text[i - 1] || ''))) {
            const quote = text[i];
            let j = i + 1;
            while (j < text.length && text[j] !== quote && text[j] !== '\n') {
                j += text[j] === '\\' ? 2 : 1;
            }
            out += quote + blank(text.slice(i + 1, j)) + (j < text.length ? quote : '');
            i = j + 1;
        } else {
            out += text[i];
            i += 1;
        }
    }
    return out;
}

const closing = {
    '(': ')',
    '[': ']',
    '{': '}'
};

// The offset just past the bracket that closes the one at `open`, or -1.
function matching(text, open) {
    const stack = [];
    for (let i = open; i < text.length; ++i) {
        const c = text[i];
        if (closing[c]) {
            stack.push(closing[c]);
        } else if (c === ')' || c === ']' || c === '}') {
            if (stack.pop() !== c) {
                return -1;
            }
            if (stack.length === 0) {
                return i + 1;
            }
        }
    }
    return -1;
}

// The arguments between the parentheses of a call, split at the commas outside brackets.
function splitArguments(inside) {
    const parts = [];
    let depth = 0;
    let start = 0;
    for (let i = 0; i < inside.length; ++i) {
        const c = inside[i];
        if (closing[c]) {
            depth += 1;
        } else if (c === ')' || c === ']' || c === '}') {
            depth -= 1;
        } else if (c === ',' && depth === 0) {
            parts.push(inside.slice(start, i));
            start = i + 1;
        }
    }
    parts.push(inside.slice(start));
    return parts.map((part) => part.trim()).filter((part, i, all) => part !== '' || all.length > 1);
}

const name = String.raw`[A-Za-z_]\w*(?:\s*(?:\.|->)\s*[A-Za-z_]\w*|\s*\[\s*\w+\s*\])*`;
const namedArgument = new RegExp(String.raw`^(?:${name}|std::move\(\s*${name}\s*\))$`);
const callee = /^\s*((?:::)?[A-Za-z_]\w*(?:\s*::\s*[A-Za-z_]\w*)*)\s*(<[^<>();{}]*>)?\s*\(/;

// What is wrong with the call `text` that starts at its callee, or null: [problem, length].
function checkCall(text, allowTask) {
    const head = callee.exec(text);
    if (!head) {
        return ['the awaited expression is not a call or a name', 0];
    }
    const open = head[0].length - 1;
    const end = matching(text, open);
    if (end < 0) {
        return ['the awaited call has unbalanced brackets', 0];
    }
    const calleeName = head[1].replace(/\s+/g, '');
    const args = splitArguments(text.slice(open + 1, end - 1));
    for (const arg of args) {
        if (namedArgument.test(arg)) {
            continue;
        }
        if (allowTask && taskWrappers.has(calleeName) && args.length === 1) {
            const inner = checkCall(arg, false);
            if (inner === null) {
                continue;
            }
            return [inner[0], end];
        }
        return [`argument '${arg.replace(/\s+/g, ' ')}' of ${calleeName} is not a name`, end];
    }
    return null;
}

// Every breach of the rule in the text of one file, as {line, problem}.
function breaches(source) {
    const text = blanked(source);
    const found = [];
    const awaits = /\bco_await\b/g;
    let match;
    while ((match = awaits.exec(text)) !== null) {
        const start = match.index + match[0].length;
        const operand = text.slice(start);
        const line = text.slice(0, match.index).split('\n').length;
        // A task that was named before: `co_await task;`.
        if (/^\s*(?:std::move\(\s*[A-Za-z_]\w*\s*\)|[A-Za-z_]\w*)\s*[;),]/.test(operand)) {
            continue;
        }
        const problem = checkCall(operand, true);
        if (problem !== null) {
            found.push({line, problem: problem[0]});
            continue;
        }
        // Nothing may follow the call within the awaited expression.
        const end = matching(operand, operand.indexOf('('));
        if (!/^\s*[;),]/.test(operand.slice(end))) {
            found.push({line, problem: 'the awaited call is followed by more of the expression'});
        }
    }
    return found;
}

// The checker's own cases: each breaching form, and each form that share/ uses.
const selfTestCases = [
    ['co_await async::awaitCallback<R>(std::move(start));', 0],
    ['co_return co_await async::awaitCallback<LoadedItem>(std::move(start));', 0],
    ['const Copy result = co_await ShareItems::copy(items.files[i], destination);', 0],
    ['if (auto link = co_await ShareItems::loadURL(provider, url)) {', 0],
    ['co_return co_await async::onGeneralExecutor(copyHere(std::move(p), std::move(into)));', 0],
    ['if (co_await readProvider(record, provider, logger)) {', 0],
    ['co_await task;', 0],
    ['co_await post(std::move(record));  // co_await f("text") in a comment', 0],
    ['co_await ShareItems::loadURL(provider, UTType::url());', 1],
    ['co_await loadItem(provider, "public.url");', 1],
    ['co_await async::awaitCallback<R>([text](auto done) { done(text); });', 1],
    ['co_await copy(provider, URL{path});', 1],
    ['co_await copy(provider, folder + "/x");', 1],
    ['co_await async::onGeneralExecutor(loadURLHere(provider, UTType::url()));', 1],
    ['co_await onGeneral(loadURLHere(provider, url));', 1],
    ['co_await loadItem(provider,\n    std::string(identifier));', 1],
    ['auto x = co_await makeTask().value;', 1],
];

function selfTest() {
    let failed = 0;
    for (const [source, expected] of selfTestCases) {
        const got = breaches(source).length;
        if (got !== expected) {
            console.error(
                `check-co-await self-test: ${expected} breach(es) expected, ${got} found ` +
                `in: ${source}`);
            failed += 1;
        }
    }
    if (failed === 0) {
        console.log(`check-co-await self-test: ${selfTestCases.length} cases hold`);
    }
    return failed === 0;
}

function main(argv) {
    if (argv[0] === '--self-test') {
        return selfTest() ? 0 : 1;
    }
    const roots = argv.length > 0 ? argv : [path.join(__dirname, '..', 'share')];
    let count = 0;
    for (const file of roots.flatMap(cppFiles)) {
        for (const {line, problem} of breaches(fs.readFileSync(file, 'utf8'))) {
            console.error(
                `${file}:${line}: co_await: ${problem}; name it before the co_await ` +
                '(see platform/async/AwaitCallback.h)');
            count += 1;
        }
    }
    return count === 0 ? 0 : 1;
}

process.exitCode = main(process.argv.slice(2));
