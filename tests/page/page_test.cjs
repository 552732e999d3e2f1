// The web page, opened from disk as a user opens it, driven in Chromium,
// Firefox and WebKit (Safari's engine) as a user drives it: pick, drop or
// paste a chip list, convert it, read the report, save it. For each list,
// picked and pasted, what the page shows must be what a terminal shows for
// the command line (both streams in one, each diagnostic at its place and
// marked as one), with the exit status, and "Save report" and "Save
// diagnostics" must give the command line's standard output and standard
// error byte for byte. The command line is the native chipid, run here.
// The lists are the sample list, one of every kind of line, and the lists
// of the command-line cases (tests/cli_cases.cpp), as CASES, the native
// build's chipid_cli_cases, writes them. Then the page's behaviours, each
// a check of its own (`behaviours` below names them). Nothing the page
// needs may come from anywhere but the page itself, and no error may reach
// the console. Every failure names its engine, its list or behaviour and
// its check. What an engine cannot be driven to do is said at the end,
// with the reason, for each behaviour that it leaves out there.
//
//   node page_test.cjs [--lists-only] [--engines=ID,...] [--only=TEXT,...] PAGE CHIPID SOURCE_DIR CASES
//
// --lists-only leaves the behaviours out: the release check runs it on the
// released page, whose behaviours CI's wasm step has checked on the same
// sources. --only=TEXT,... tries only the behaviours whose names hold one
// TEXT. Needs tests/page's npm packages on NODE_PATH (tests/page/npm.sh),
// Debian's chromium, firefox-esr and webkit2gtk-driver, xdotool (which
// answers Chromium's file dialog) and an X display (tests/page/xvfb.sh)
// for WebKit and that dialog.
"use strict";
const { spawnSync } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const zlib = require("zlib");
const { engineIds, launch, downloaded } = require("./engines.cjs");
// axe-core's checks, run in the page as its own script.
const axeSource = fs.readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");

const options = process.argv.slice(2).filter((arg) => arg.startsWith("--"));
const listsOnly = options.includes("--lists-only");
const only = options.find((arg) => arg.startsWith("--only="))?.slice("--only=".length).split(",");
const chosen = options.find((arg) => arg.startsWith("--engines="));
const ids = chosen ? chosen.slice("--engines=".length).split(",") : engineIds;
const [page, chipid, source, exportCases] = process.argv.slice(2).filter((arg) => !arg.startsWith("--"))
    .map((arg) => path.resolve(arg));
const pageUrl = `file://${page}`;
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "page-test-"));
const failures = [];
const leftOut = [];
// The window the page is tried in but where a behaviour says otherwise: one
// that every engine opens the page in directly (WebKit's narrower ones are a
// frame, from which it saves no download).
const kDesk = [1024, 768];

// The test's engine, list or behaviour, for its messages.
let current = { engine: null, name: "the page" };
function fail(what) {
    const line = `${current.engine ? `${current.engine.name}: ` : ""}${current.name}: ${what}`;
    failures.push(line);
    console.error(`page: ${line}`);
}

const decode = (bytes) => new TextDecoder().decode(bytes);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The native chipid on a list: stdout, stderr, both streams in one (as a
// terminal shows them) and the status.
function commandLine(listBytes) {
    const folder = fs.mkdtempSync(path.join(scratch, "run-"));
    fs.writeFileSync(path.join(folder, "examples.txt"), listBytes);
    const apart = spawnSync(chipid, { cwd: folder, maxBuffer: 1 << 30 });
    const bothFile = path.join(folder, "both");
    const fd = fs.openSync(bothFile, "w");
    spawnSync(chipid, { cwd: folder, stdio: ["ignore", fd, fd] });
    fs.closeSync(fd);
    const both = fs.readFileSync(bothFile);
    fs.rmSync(folder, { recursive: true });
    return { out: apart.stdout, err: apart.stderr, both, status: apart.status };
}

// The page holds no reference that could load anything from elsewhere.
const html = fs.readFileSync(page, "utf8");
for (const pattern of [/https?:\/\//, /<[a-zA-Z][^<>]*\s(?:src|href|action)\s*=/, /<link\b/, /@import/, /url\(/]) {
    if (pattern.test(html)) fail(`has a reference that loads from elsewhere: ${pattern}`);
}

const lists = new Map([
    ["the sample list", fs.readFileSync(path.join(source, "examples/examples.txt"))],
    ["every kind of line", spawnSync("bash", [path.join(source, "bench/every-kind.sh"), "40"]).stdout],
]);
{
    const exported = fs.mkdtempSync(path.join(scratch, "cases-"));
    if (spawnSync(exportCases, [exported], { stdio: "inherit" }).status !== 0) {
        throw new Error(`${exportCases} wrote no cases`);
    }
    for (const name of fs.readdirSync(exported).sort()) {
        lists.set(`case '${name}'`, fs.readFileSync(path.join(exported, name, "examples.txt")));
    }
}
const sample = lists.get("the sample list");

// Why a list cannot be pasted in ENGINE, or null where it can: a paste is
// text, and Firefox's clipboard drops a NUL.
function unpastable(engine, bytes) {
    try {
        new TextDecoder("utf-8", { fatal: true }).decode(bytes);
    } catch {
        return "its bytes are no UTF-8 text, which no paste can hold";
    }
    if (engine.id === "firefox" && bytes.includes(0)) return "Firefox's clipboard drops its NUL bytes";
    return null;
}

// What the page shows and does, read in the page.
const textOf = (engine, id) => engine.run((element) => {
    const found = document.getElementById(element);
    return found ? found.textContent : "";
}, id);
const marked = (engine) => engine.run(() => Array.from(document.querySelectorAll("#report .diagnostic"),
    (span) => span.textContent).join(""));
const shown = (engine, id) => engine.run((element) => {
    const found = document.getElementById(element);
    return Boolean(found && found.getClientRects().length);
}, id);
const enabled = (engine, id) => engine.run((element) => !document.getElementById(element).disabled, id);
const clearMarks = (engine) => engine.run(() => performance.clearMarks());

async function waitFor(engine, fn, seconds, ...args) {
    const end = Date.now() + seconds * 1000;
    for (;;) {
        const value = await engine.run(fn, ...args);
        if (value) return value;
        if (Date.now() > end) return null;
        await sleep(100);
    }
}

// A fresh page, downloads into an empty folder; the errors so far are the
// case before's.
async function openPage(engine) {
    await consoleErrors(engine);
    await engine.open(pageUrl);
}
async function consoleErrors(engine) {
    for (const error of await engine.errors().catch(() => [])) fail(`an error reached the console: ${error}`);
}
function emptyDownloads(engine) {
    for (const old of fs.readdirSync(engine.downloads)) fs.rmSync(path.join(engine.downloads, old), { recursive: true });
}

async function pick(engine, name, listBytes) {
    const file = path.join(scratch, name);
    fs.writeFileSync(file, listBytes);
    await engine.upload("#list", file);
    return file;
}

// Pastes TEXT into the paste box, emptied first, and uses it.
async function paste(engine, text) {
    await engine.run(() => {
        document.querySelector(".paste").open = true;
        document.getElementById("pasted").value = "";
    });
    await engine.click("#pasted");
    await engine.pasteText(text);
    await engine.click("#use-pasted");
}

// Waits for the run of the list NAME to end; false, and a failure, if it
// does not within SECONDS.
async function converted(engine, name, seconds = 60) {
    const done = await waitFor(engine, (listName) => document.getElementById("status").textContent &&
        document.getElementById("source").textContent.includes(`Report of ${listName} (`) &&
        performance.getEntriesByName("chipid-ready").length > 0, seconds, name);
    if (!done) fail(`the run of ${name} did not end within ${seconds} s (${await textOf(engine, "progress")})`);
    return Boolean(done);
}

async function convert(engine, name, listBytes, seconds = 60) {
    await clearMarks(engine);
    await pick(engine, name, listBytes);
    await engine.click("#convert");
    return converted(engine, name, seconds);
}

// The file that BUTTON saves as FILE_NAME, once the browser has written it
// whole; null, and a failure, if it does not.
async function saved(engine, button, fileName) {
    emptyDownloads(engine);
    await engine.click(`#${button}`);
    const bytes = await downloaded(engine.downloads, fileName, 10);
    if (bytes) return bytes;
    fail(`${button} saved no ${fileName}: ${fs.readdirSync(engine.downloads).join(", ")}`);
    return null;
}
// The pages of PDF: its page objects, in the file or in its compressed
// object streams (Firefox writes them there).
function pdfPages(pdf) {
    const texts = [pdf.toString("latin1")];
    for (let at = pdf.indexOf("stream"); at >= 0; at = pdf.indexOf("stream", at + 1)) {
        const start = at + (pdf[at + 6] === 0x0d ? 8 : 7);
        const end = pdf.indexOf("endstream", start);
        if (end < 0) break;
        try {
            texts.push(zlib.inflateSync(pdf.subarray(start, end)).toString("latin1"));
        } catch {
            // Not a deflated stream, or not a stream at all ("endstream").
        }
    }
    return texts.join("\n").match(/\/Type\s*\/Page(?![a-zA-Z])/g)?.length ?? 0;
}
const sameBytes = (got, expected) => got === null || Buffer.compare(got, expected) === 0;

// The list LIST_BYTES, picked as NAME or pasted, converted: shown as a
// terminal shows it, diagnostics marked, the status said, both saved.
async function compare(engine, name, listBytes, how) {
    const expected = commandLine(listBytes);
    await clearMarks(engine);
    if (how === "picked") {
        await pick(engine, name, listBytes);
    } else {
        await paste(engine, decode(listBytes));
        name = "pasted list";
    }
    await engine.click("#convert");
    if (!await converted(engine, name)) return null;
    const report = await textOf(engine, "report");
    if (report !== decode(expected.both)) {
        fail(`the page shows ${JSON.stringify(report)}, a terminal ${JSON.stringify(decode(expected.both))}`);
    }
    const diagnostics = await marked(engine);
    if (diagnostics !== decode(expected.err)) {
        fail(`the page marks ${JSON.stringify(diagnostics)} as diagnostics, standard error has ` +
            JSON.stringify(decode(expected.err)));
    }
    const said = await textOf(engine, "status");
    if (!said.startsWith(`Exit status ${expected.status}: `)) fail(`the page says ${said}, the status is ${expected.status}`);
    const base = name.replace(/\.txt$/, "");
    if (!sameBytes(await saved(engine, "save", `${base}-report.txt`), expected.out)) {
        fail("Save report gave another file than standard output");
    }
    if (!sameBytes(await saved(engine, "save-diagnostics", `${base}-diagnostics.txt`), expected.err)) {
        fail("Save diagnostics gave another file than standard error");
    }
    return `${how}: shown as a terminal shows it, status ${expected.status}, both streams saved byte for byte`;
}

// Runs one check, which returns what it found where it passed; whatever it
// raises fails that check alone. A check that needs what ENGINE cannot do
// is left out there, and said so.
async function attempt(engine, name, check, needs = []) {
    current = { engine, name };
    const missing = needs.filter((need) => engine.cannot[need]);
    if (missing.length) {
        leftOut.push(`${engine.name}: ${name}: ${missing.map((need) => engine.cannot[need]).join("; ")}`);
        return;
    }
    const before = failures.length;
    try {
        const found = await check();
        await consoleErrors(engine);
        if (failures.length === before) console.log(`page: ${engine.name}: ${name}: ${found}`);
    } catch (error) {
        fail(`${error.name}: ${String(error.message).split("\n")[0]}`);
    }
}

const sampleRun = commandLine(sample);
const longList = Buffer.concat(Array(3000).fill(Buffer.concat([lists.get("every kind of line"), Buffer.from("\n")])));
// A list whose report is far longer than a screen, every line of it its own.
const manyLines = spawnSync("bash", [path.join(source, "bench/every-kind.sh"), "100000"], { maxBuffer: 1 << 30 }).stdout;
const manyRun = commandLine(manyLines);
// TEXT's lines, each with its line end.
const linesOf = (text) => text.match(/[^\n]*\n|[^\n]+$/g) || [];

// The report's lines laid out, and those of them in the report's view.
const laidOut = (engine) => engine.run(() => Array.from(document.querySelectorAll("#report .line"), (line) => line.textContent));
const inView = (engine) => engine.run(() => {
    // The whole box in the window, as a reader scrolls it there.
    document.getElementById("report").scrollIntoView({ block: "nearest" });
    const box = document.getElementById("report").getBoundingClientRect();
    const top = Math.max(box.top, 0);
    const bottom = Math.min(box.bottom, innerHeight);
    return Array.from(document.querySelectorAll("#report .line")).filter((line) => {
        const rect = line.getBoundingClientRect();
        return rect.bottom > top + 2 && rect.top < bottom - 2;
    }).map((line) => line.textContent);
});
// The value of GET once CHECK holds for it, or its last value after SECONDS.
async function until(get, check, seconds = 10) {
    const end = Date.now() + seconds * 1000;
    for (;;) {
        const value = await get();
        if (check(value) || Date.now() > end) return value;
        await sleep(100);
    }
}
// Whether SHOWN is a run of LINES one after another, and where it starts.
function runOf(lines, shown) {
    const at = lines.indexOf(shown[0]);
    return at >= 0 && shown.length > 0 && shown.every((line, i) => lines[at + i] === line) ? at : -1;
}
// Types TEXT into the find box, emptied first, and waits for its count.
async function find(engine, text) {
    await engine.run(() => {
        document.getElementById("find").value = "";
        document.getElementById("find-count").textContent = "";
    });
    await engine.type("#find", text);
    // Said for the whole text, not for what was typed of it on the way.
    const said = () => waitFor(engine, () => /^(Match|No match)/.test(document.getElementById("find-count").textContent) &&
        document.getElementById("find-count").textContent, 20);
    await said();
    await sleep(300);
    return said();
}
// The match found last: its text and its line's, and whether it is in the
// report's view.
const currentMatch = (engine) => engine.run(() => {
    const mark = document.querySelector("#report mark.current");
    if (!mark) return null;
    const box = document.getElementById("report").getBoundingClientRect();
    const rect = mark.getBoundingClientRect();
    return { text: mark.textContent, line: mark.closest(".line").textContent,
        inView: rect.top >= Math.max(box.top, 0) - 1 && rect.bottom <= Math.min(box.bottom, innerHeight) + 1 };
});

// The page's behaviours, each with what it needs that an engine may not do.
const behaviours = [
    ["a list deleted after it was picked", [], async (engine) => {
        await openPage(engine);
        fs.unlinkSync(await pick(engine, "gone.txt", sample));
        await engine.click("#convert");
        const folder = fs.mkdtempSync(path.join(scratch, "folder-"));
        fs.mkdirSync(path.join(folder, "examples.txt"));
        const cantRead = spawnSync(chipid, { cwd: folder });
        if (await converted(engine, "gone.txt", 10)) {
            const status = await textOf(engine, "status");
            if (await textOf(engine, "report") !== decode(cantRead.stderr) ||
                !status.startsWith(`Exit status ${cantRead.status}: `)) {
                fail(`the page says ${await textOf(engine, "report")}, ${status}; the command ` +
                    `${decode(cantRead.stderr)}, status ${cantRead.status}`);
            }
            if (!await enabled(engine, "convert")) fail("Convert stays disabled");
            const summary = await textOf(engine, "summary");
            if (!summary.includes("gone.txt") || !summary.includes("pick it again")) {
                fail(`the page does not name the list and say to pick it again: ${summary}`);
            }
        }
        return "the command's message and status, the browser's refusal and the words to pick it again";
    }],
    ["another list picked after a conversion", [], async (engine) => {
        await openPage(engine);
        await convert(engine, "first.txt", sample);
        await pick(engine, "second.txt", lists.get("every kind of line"));
        if (await shown(engine, "result")) fail("the first list's report, status and Save stay in reach");
        if (!(await textOf(engine, "picked")).includes("second.txt")) fail(`the page names ${await textOf(engine, "picked")}`);
        return "the first list's report is gone";
    }],
    ["two runs, one after the other at once", [], async (engine) => {
        await openPage(engine);
        await pick(engine, "long.txt", longList);
        await engine.click("#convert");
        if (await convert(engine, "short.txt", sample)) {
            await sleep(2000);
            if (!(await textOf(engine, "source")).includes("short.txt") ||
                await textOf(engine, "report") !== decode(sampleRun.both)) {
                fail(`the report shown is not short.txt's: ${await textOf(engine, "source")}`);
            }
            if (!sameBytes(await saved(engine, "save", "short-report.txt"), sampleRun.out)) {
                fail("Save report saves another list's report");
            }
        }
        return "only the last run's report";
    }],
    ["Cancel", [], async (engine) => {
        await openPage(engine);
        // Long enough that the run is still going when Cancel is clicked.
        await pick(engine, "long.txt", Buffer.concat(Array(10).fill(longList)));
        await engine.click("#convert");
        await engine.click("#cancel");
        await sleep(1000);
        if (await textOf(engine, "progress") !== "Cancelled." || await shown(engine, "result")) {
            fail(`the page says ${await textOf(engine, "progress")} and shows a result`);
        }
        return "the run ends, no result";
    }],
    ["a report longer than the view", [], async (engine) => {
        const lines = linesOf(decode(manyRun.both));
        const errLines = linesOf(decode(manyRun.err));
        await openPage(engine);
        if (!await convert(engine, "long.txt", manyLines, 120)) return null;
        const first = await laidOut(engine);
        if (!first.length || first.length > 1000 || runOf(lines, first) !== 0) {
            fail(`lays out ${first.length} lines, not the report's first few hundred`);
        }
        const [height, view] = await engine.run(() => [document.getElementById("report").scrollHeight,
            document.getElementById("report").clientHeight]);
        if (height < 20 * view) fail(`the report's box is ${height} px tall for a view of ${view} px`);
        // Its end, its middle and its start, each a run of the report's
        // lines, one after another.
        await engine.run(() => document.getElementById("report").focus());
        await engine.press("End");
        const end = await until(() => inView(engine), (found) => found[found.length - 1] === lines[lines.length - 1]);
        if (runOf(lines, end) !== lines.length - end.length) {
            fail(`End shows ${JSON.stringify(end.slice(-2))}, not the report's last lines`);
        }
        await engine.run(() => {
            const box = document.getElementById("report");
            box.scrollTop = (box.scrollHeight - box.clientHeight) / 2;
        });
        const middle = await until(() => inView(engine), (found) => Math.abs(runOf(lines, found) / lines.length - 0.5) < 0.05);
        const at = runOf(lines, middle);
        if (Math.abs(at / lines.length - 0.5) > 0.05) {
            fail(`the scroll bar's middle shows line ${at} of ${lines.length}: ${JSON.stringify(middle.slice(0, 1))}`);
        }
        await engine.run(() => document.getElementById("report").focus());
        await engine.press("Home");
        const start = await until(() => inView(engine), (found) => found[0] === lines[0]);
        if (runOf(lines, start) !== 0) fail(`Home shows ${JSON.stringify(start.slice(0, 1))}`);
        if (!sameBytes(await saved(engine, "save", "long-report.txt"), manyRun.out)) {
            fail("the saved report is not the whole standard output");
        }
        // The diagnostics alone: from the first to the last, each marked.
        await clearMarks(engine);
        await engine.click("#view");
        await waitFor(engine, () => performance.getEntriesByName("chipid-ready").length, 20);
        const diagnostics = await laidOut(engine);
        if (!diagnostics.length || diagnostics.join("") !== errLines.slice(0, diagnostics.length).join("") ||
            await marked(engine) !== diagnostics.join("")) {
            fail(`the diagnostics-only view lays out ${JSON.stringify(diagnostics.slice(0, 2))}`);
        }
        await engine.run(() => document.getElementById("report").focus());
        await engine.press("End");
        const lastDiagnostics = await until(() => inView(engine),
            (found) => found.length > 0 && found.join("") === errLines.slice(-found.length).join(""));
        if (!lastDiagnostics.length || lastDiagnostics.join("") !== errLines.slice(-lastDiagnostics.length).join("")) {
            fail(`End in the diagnostics-only view shows ${JSON.stringify(lastDiagnostics.slice(-1))}`);
        }
        return `${lines.length} lines, a few hundred laid out: the first, the middle and the last in view; ` +
            "saved whole; every diagnostic reached";
    }],
    ["a selection in a long report", [], async (engine) => {
        const lines = linesOf(decode(manyRun.both));
        await openPage(engine);
        if (!await convert(engine, "selected.txt", manyLines, 120)) return null;
        // Four lines selected, as a drag across them selects them; then the
        // report scrolled a little, the selection still in what is laid out.
        const selected = () => engine.run(() => window.getSelection().toString());
        await engine.run(() => {
            const all = document.querySelectorAll("#report .line");
            const range = document.createRange();
            range.setStartBefore(all[10].firstChild);
            range.setEndAfter(all[13].lastChild);
            window.getSelection().removeAllRanges();
            window.getSelection().addRange(range);
        });
        const expected = lines.slice(10, 14).join("");
        if (await selected() !== expected) fail(`selects ${JSON.stringify(await selected())}`);
        await engine.run(() => {
            document.getElementById("report").scrollTop += 60;
        });
        await sleep(500);
        if (await selected() !== expected) fail(`scrolled, the selection is ${JSON.stringify(await selected())}`);
        return "what is selected is copied as the report has it, and stays as the report scrolls";
    }],
    ["a long report printed", [], async (engine) => {
        await openPage(engine);
        if (!await convert(engine, "printed long.txt", manyLines, 120)) return null;
        const lines = linesOf(decode(manyRun.both));
        await engine.run(() => dispatchEvent(new Event("beforeprint")));
        const [printed, note, diagnostics] = await engine.run(() => [
            document.querySelector("#printout .lines")?.textContent ?? "",
            document.querySelector("#printout .cut")?.textContent ?? "",
            Array.from(document.querySelectorAll("#printout .diagnostic"), (span) => span.textContent).join("")]);
        // The first lines, up to 4 MiB at a line's end, and what is left out.
        const printedBytes = Buffer.byteLength(printed);
        const printedLines = linesOf(printed);
        if (runOf(lines, printedLines) !== 0 || printedBytes > 4 << 20 || printedBytes < (4 << 20) - 200) {
            fail(`prints ${printedLines.length} lines, ${printedBytes} bytes`);
        }
        const errPrinted = Buffer.byteLength(diagnostics);
        const left = note.match(/(\d+) more bytes of the report and (\d+) more bytes of diagnostics/);
        if (!left || Number(left[1]) !== manyRun.out.length - (printedBytes - errPrinted) ||
            Number(left[2]) !== manyRun.err.length - errPrinted) {
            fail(`the printout ends with "${note}"`);
        }
        if (!engine.cannot.printMedia) {
            await engine.printMedia(true);
            const visible = await engine.run(() => ["report", "printout"].map((id) =>
                document.getElementById(id).getClientRects().length > 0));
            await engine.printMedia(false);
            if (visible.join() !== "false,true") fail(`on paper, the report box and the printout show: ${visible}`);
        }
        await engine.run(() => dispatchEvent(new Event("afterprint")));
        if (await textOf(engine, "printout")) fail("the printout stays after printing");
        const rule = await textOf(engine, "print-rule");
        if (!await shown(engine, "print-rule") || !rule.includes("4 MiB")) fail(`the page says of printing: ${rule}`);
        return "the first 4 MiB at a line's end, what is left out said, and the page says so";
    }],
    ["find", [], async (engine) => {
        const both = decode(manyRun.both);
        const lines = linesOf(both);
        const count = (text) => both.split(text).length - 1;
        // grep -c on the command's report: its lines that hold the text.
        const grepCount = (text) => linesOf(decode(manyRun.out)).filter((line) => line.includes(text)).length;
        // A chip string of a known lot from the list's last thousand lines,
        // and its identifier.
        const listLines = decode(manyLines).split("\n");
        let chip = null;
        let identifier = null;
        for (let i = listLines.length - 500; i > listLines.length - 1000 && !identifier; i--) {
            const record = lines.find((line) => line.includes(` chipStr ${listLines[i]} `));
            const id = record && record.match(/ 6-digit-id: (\d{6})\n/);
            if (id && listLines[i].length === 25) [chip, identifier] = [listLines[i], id[1]];
        }
        if (!chip) throw new Error("no chip string of a known lot in the list's last thousand lines");
        await openPage(engine);
        if (!await convert(engine, "found.txt", manyLines, 120)) return null;
        const said = [];
        for (const text of [chip, identifier]) {
            const counted = await find(engine, text);
            const match = await until(() => currentMatch(engine), (found) => found && found.inView);
            if (!counted || !counted.endsWith(` of ${count(text)}`) || !match || !match.inView || match.text !== text ||
                !match.line.includes(text)) {
                fail(`finding ${text}: the page says "${counted}", marks ${JSON.stringify(match)}`);
            }
            if (count(text) === grepCount(text)) said.push(`${text}: ${counted}, as grep -c counts`);
            else said.push(`${text}: ${counted} (grep -c counts ${grepCount(text)} lines of standard output)`);
        }
        // From match to match, and round at either end.
        const diagnostic = decode(manyRun.err).split("\n")[0].trim();
        const total = count(diagnostic);
        let counted = await find(engine, diagnostic);
        await engine.press("Enter");
        counted = await until(() => textOf(engine, "find-count"), (text) => text !== counted);
        await engine.run(() => document.getElementById("find").focus());
        await engine.keys(["Shift"], "Enter");
        const back = await until(() => textOf(engine, "find-count"), (text) => text !== counted);
        if (!/^Match \d+ of \d+$/.test(counted) || Number(back.split(" ")[1]) !== Number(counted.split(" ")[1]) - 1) {
            fail(`Enter then Shift+Enter say "${counted}", then "${back}"`);
        }
        await find(engine, "W0000000G");
        await engine.keys(["Shift"], "Enter");
        const round = await until(() => textOf(engine, "find-count"), (text) => text.includes("again"));
        if (round !== `Match ${count("W0000000G")} of ${count("W0000000G")}, from the bottom again`) {
            fail(`Shift+Enter on the first match says "${round}"`);
        }
        const none = await find(engine, "no such text");
        if (none !== "No match" || await currentMatch(engine)) fail(`finding nothing says "${none}"`);
        // The keyboard's ways to the box: / and Ctrl+F from the report.
        for (const keys of [[[], "/"], [["Control"], "f"]]) {
            await engine.run(() => document.getElementById("report").focus());
            await engine.keys(...keys);
            const active = await engine.run(() => document.activeElement.id);
            if (active !== "find") fail(`${[...keys[0], keys[1]].join("+")} leaves the focus on ${active}`);
        }
        const status = await engine.run(() => document.getElementById("find-count").getAttribute("role"));
        if (status !== "status") fail(`the count is not announced (its role is ${status})`);
        return `${said.join("; ")}; ${total} diagnostics stepped through both ways and round; none found said`;
    }],
    ["find in a short report", [], async (engine) => {
        await openPage(engine);
        if (!await convert(engine, "short.txt", sample)) return null;
        const diagnostic = decode(sampleRun.err).split("\n")[0].trim();
        const counted = await find(engine, diagnostic);
        const match = await currentMatch(engine);
        if (counted !== "Match 1 of 1" || !match || match.text !== diagnostic) {
            fail(`finding "${diagnostic}" says "${counted}", marks ${JSON.stringify(match)}`);
        }
        // The report is still the command's, the match marked in place.
        if (await textOf(engine, "report") !== decode(sampleRun.both)) fail("the marked report is not the command's");
        return "found and marked in place";
    }],
    ["accessibility of a long report, by axe", [], async (engine) => {
        await openPage(engine);
        if (!await convert(engine, "checked.txt", manyLines, 120)) return null;
        const found = [];
        const check = async (state) => {
            await engine.run(axeSource);
            const violations = await engine.run(() => window.axe.run(document, { resultTypes: ["violations"] })
                .then((results) => results.violations.map((v) => `${v.id} (${v.nodes.map((n) => n.target.join(" ")).join(", ")})`)));
            for (const violation of violations) fail(`${state}: axe finds ${violation}`);
            found.push(state);
        };
        await engine.run(() => {
            const box = document.getElementById("report");
            box.scrollTop = (box.scrollHeight - box.clientHeight) / 3;
        });
        await sleep(500);
        await check("the report scrolled");
        await find(engine, "unknown lot!");
        await check("a find with matches");
        await find(engine, "no such text");
        await check("a find without a match");
        return `no violation: ${found.join(", ")}`;
    }],
    ["Chromium's file picker", ["filePicker"], async (engine) => {
        // The picker that the page opens where the browser has one, and the
        // handle it gives read anew at each Convert.
        const windowed = await launch(engine.id, { downloads: engine.downloads, headful: true });
        try {
            await windowed.viewport(...kDesk);
            await windowed.open(pageUrl);
            const file = path.join(scratch, "picked in the dialog.txt");
            fs.writeFileSync(file, sample);
            await windowed.pickInDialog("label.pick", "Select a file", file);
            const picked = await waitFor(windowed, () => document.getElementById("picked").textContent.includes("picked in the dialog.txt") &&
                document.getElementById("picked").textContent, 10);
            if (!picked) throw new Error(`the page names ${await textOf(windowed, "picked")}`);
            for (const listBytes of [sample, Buffer.concat([sample, sample])]) {
                fs.writeFileSync(file, listBytes);
                const later = new Date(Date.now() + 2000);
                fs.utimesSync(file, later, later);
                await clearMarks(windowed);
                await windowed.click("#convert");
                if (await converted(windowed, "picked in the dialog.txt") &&
                    await textOf(windowed, "report") !== decode(commandLine(listBytes).both)) {
                    fail(`the report of ${listBytes.length} bytes is not the command's`);
                }
            }
            for (const error of await windowed.errors()) fail(`an error reached the console: ${error}`);
        } finally {
            await windowed.close();
        }
        return "picked through the browser's own dialog; Convert reads the file as it is, with no new pick";
    }],
    ["a file on disk dropped outside the box", [], async (engine) => {
        await openPage(engine);
        // A file from disk, as a drop from a file manager gives it: picked
        // into an input of the test's, then dropped on the heading.
        const file = path.join(scratch, "dropped.txt");
        fs.writeFileSync(file, sample);
        await engine.run(() => {
            const input = document.createElement("input");
            input.type = "file";
            input.id = "test-drop-source";
            document.body.append(input);
        });
        await engine.upload("#test-drop-source", file);
        const drop = (fromInput, texts) => {
            const files = new DataTransfer();
            if (fromInput) files.items.add(document.getElementById("test-drop-source").files[0]);
            for (const [name, text] of texts) files.items.add(new File([text], name));
            const event = new DragEvent("drop", { dataTransfer: files, bubbles: true, cancelable: true });
            document.querySelector("h1").dispatchEvent(event);
            return event.defaultPrevented;
        };
        if (!await engine.run(drop, true, [])) fail("the browser would open the dropped file");
        if (!(await textOf(engine, "picked")).includes("dropped.txt")) fail(`the page names ${await textOf(engine, "picked")}`);
        await clearMarks(engine);
        await engine.click("#convert");
        if (await converted(engine, "dropped.txt") && await textOf(engine, "report") !== decode(sampleRun.both)) {
            fail("the dropped list's report is not the command's");
        }
        await engine.run(drop, false, [["a.txt", "x"], ["b.txt", "y"]]);
        if (!(await textOf(engine, "progress")).includes("2 files") || !(await textOf(engine, "picked")).includes("dropped.txt")) {
            fail(`two files dropped: the page says ${await textOf(engine, "picked")}, ${await textOf(engine, "progress")}`);
        }
        return "taken and converted; two files left alone, in words";
    }],
    ["a pasted list, typed", [], async (engine) => {
        await openPage(engine);
        await engine.run(() => {
            document.querySelector(".paste").open = true;
        });
        await engine.type("#pasted", decode(sample));
        await engine.click("#use-pasted");
        await clearMarks(engine);
        await engine.click("#convert");
        if (await converted(engine, "pasted list") && await textOf(engine, "report") !== decode(sampleRun.both)) {
            fail("the typed list's report is not the command's");
        }
        return "converted as the command converts it";
    }],
    ["a phone's width", [], async (engine) => {
        await engine.viewport(390, 844);
        try {
            await openPage(engine);
            if (await convert(engine, "wide.txt", sample)) {
                const [scroll, client] = await engine.run(() => {
                    const report = document.getElementById("report");
                    return [report.scrollWidth, report.clientWidth];
                });
                if (scroll > client) fail(`the report is ${scroll} px wide in a ${client} px box`);
            }
        } finally {
            await engine.viewport(...kDesk);
        }
        return "no sideways scrolling";
    }],
    ["accessibility", [], async (engine) => {
        await openPage(engine);
        if (await convert(engine, "announced.txt", sample)) {
            const active = await engine.run(() => document.activeElement.id);
            if (active !== "report-heading") fail(`focus is on ${active}`);
            if (!await waitFor(engine, () => document.getElementById("announce").textContent.includes("Exit status 0"), 5)) {
                fail(`the status is not announced: ${await textOf(engine, "announce")}`);
            }
            const labelled = await engine.run(() => {
                const report = document.getElementById("report");
                return report.getAttribute("role") === "region" && Boolean(report.getAttribute("aria-label"));
            });
            if (!labelled) fail("the report is no labelled region");
        }
        return "focus on the result, status announced, the report a labelled region";
    }],
    ["half a UTF-8 character before a diagnostic", [], async (engine) => {
        const split = Buffer.from("W09D0103G41K12-1D1-02055\xc3\n", "latin1");
        const splitErr = decode(commandLine(split).err);
        await openPage(engine);
        if (await convert(engine, "split.txt", split) && await marked(engine) !== splitErr) {
            fail(`the page marks ${JSON.stringify(await marked(engine))}, standard error has ${JSON.stringify(splitErr)}`);
        }
        return "the diagnostic marked alone";
    }],
    ["an empty list", [], async (engine) => {
        await openPage(engine);
        if (await convert(engine, "empty.txt", Buffer.alloc(0)) && !(await textOf(engine, "summary")).includes("no lines")) {
            fail(`the page says ${await textOf(engine, "summary")}`);
        }
        return "said to have no lines";
    }],
    ["the dark scheme", [], async (engine) => {
        const dark = await launch(engine.id, { downloads: engine.downloads, dark: true });
        try {
            await dark.open(pageUrl);
            // Light text on a dark, opaque background.
            const style = await dark.run(() => {
                const computed = getComputedStyle(document.body);
                return [computed.backgroundColor, computed.color];
            });
            const [background, text] = style.map((color) => color.match(/[\d.]+/g).map(Number));
            if (background.length === 4 || background.slice(0, 3).reduce((a, b) => a + b) > 3 * 64 ||
                text.slice(0, 3).reduce((a, b) => a + b) < 3 * 160) {
                fail(`the page's background is ${style[0]}, its text ${style[1]}`);
            }
            for (const error of await dark.errors()) fail(`an error reached the console: ${error}`);
            return `followed (${style[0]})`;
        } finally {
            await dark.close();
        }
    }],
    ["an edited list, picked again", [], async (engine) => {
        await openPage(engine);
        const edited = Buffer.concat([sample, Buffer.from("W07A0399G35F72.1A1-039999\n")]);
        if (await convert(engine, "edited.txt", sample)) {
            await clearMarks(engine);
            await pick(engine, "edited.txt", edited);
            if (!(await textOf(engine, "picked")).includes(`${edited.length} bytes`)) {
                fail(`picked again, the page says ${await textOf(engine, "picked")}`);
            }
            await engine.click("#convert");
            if (await converted(engine, "edited.txt") && await textOf(engine, "report") !== decode(commandLine(edited).both)) {
                fail(`the report is not the edited list's: ${(await textOf(engine, "report")).slice(-120)}`);
            }
        }
        return "picked again, the list's bytes as they are now";
    }],
    ["an edited list, converted again without a new pick", [], async (engine) => {
        await openPage(engine);
        const grown = Buffer.concat([sample, sample]);
        if (await convert(engine, "stale.txt", sample)) {
            // Edited a moment later, as a user edits: WebKit tells a file
            // changed within the second of its pick by its size alone.
            const file = path.join(scratch, "stale.txt");
            fs.writeFileSync(file, grown);
            const later = new Date(Date.now() + 2000);
            fs.utimesSync(file, later, later);
            await clearMarks(engine);
            await engine.click("#convert");
            if (!await converted(engine, "stale.txt")) return null;
            const summary = await textOf(engine, "summary");
            // The browser either refuses the changed file, and the page says
            // to pick it again, or gives its bytes as they are now, and the
            // page names their size.
            if (summary.includes("pick it again")) return "the browser refuses it, and the page says to pick it again";
            const sizes = [await textOf(engine, "source"), await textOf(engine, "picked")];
            if (await textOf(engine, "report") !== decode(commandLine(grown).both)) {
                fail(`the page says ${summary}, and its report is not the list's as it is now`);
            } else if (!sizes.every((text) => text.includes(`(${grown.length} bytes)`) || text.includes(`, ${grown.length} bytes.`))) {
                fail(`the report is of ${grown.length} bytes, the page says ${sizes.join(" / ")}`);
            }
            return "the browser gives the list as it is now, and the page names its size";
        }
        return null;
    }],
    ["a file handle, read anew at each Convert", [], async (engine) => {
        await openPage(engine);
        // A browser with the File System Access API: its picker, stood in
        // for, gives a handle whose file is the list as it is when read.
        await engine.run((text) => {
            window.listText = text;
            window.showOpenFilePicker = async () => [{ kind: "file", name: "handled.txt",
                getFile: async () => new File([window.listText], "handled.txt") }];
            document.getElementById("list").click();
        }, decode(sample));
        await waitFor(engine, () => document.getElementById("picked").textContent.includes("handled.txt"), 10);
        await clearMarks(engine);
        await engine.click("#convert");
        if (await converted(engine, "handled.txt")) {
            const edited = Buffer.concat([sample, sample]);
            await engine.run((text) => {
                performance.clearMarks();
                window.listText = text;
            }, decode(edited));
            await engine.click("#convert");
            if (await converted(engine, "handled.txt") && await textOf(engine, "report") !== decode(commandLine(edited).both)) {
                fail("Convert did not read the file as it is now");
            }
        }
        return "Convert reads the file as it is, with no new pick";
    }],
    ["a stray drop of text", [], async (engine) => {
        await openPage(engine);
        if (await convert(engine, "kept.txt", sample)) {
            await engine.run(() => {
                const data = new DataTransfer();
                data.setData("text/plain", "some selected text");
                document.querySelector("h1").dispatchEvent(
                    new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true }));
            });
            if (!await shown(engine, "result") || await textOf(engine, "report") !== decode(sampleRun.both)) {
                fail("the report is gone");
            }
            if (!await enabled(engine, "convert") || !(await textOf(engine, "picked")).includes("kept.txt")) {
                fail(`the list is forgotten: ${await textOf(engine, "picked")}`);
            }
            if (!(await textOf(engine, "progress")).includes("no file")) {
                fail(`nothing says what was left alone: ${await textOf(engine, "progress")}`);
            }
        }
        return "the list and the report stay; a note says the drop was left alone";
    }],
    ["a pasted list that the browser refuses to read", [], async (engine) => {
        await openPage(engine);
        await paste(engine, decode(sample));
        // The pasted list's bytes, as if the browser would not read them:
        // a file's that was taken away once picked, which neither the page
        // nor its worker can read.
        const file = path.join(scratch, "unreadable.txt");
        fs.writeFileSync(file, sample);
        await engine.run(() => {
            const input = document.createElement("input");
            input.type = "file";
            input.id = "test-unreadable";
            document.body.append(input);
        });
        await engine.upload("#test-unreadable", file);
        fs.unlinkSync(file);
        await engine.run(() => {
            list.blob = document.getElementById("test-unreadable").files[0];
        });
        await clearMarks(engine);
        await waitFor(engine, () => !document.getElementById("convert").disabled, 30);
        await engine.click("#convert");
        if (await converted(engine, "pasted list")) {
            const summary = await textOf(engine, "summary");
            if (!/the pasted list \(\w+Error/.test(summary) || /pick/i.test(summary)) {
                fail(`the page says ${summary}`);
            }
        }
        return "the browser's words, and no word of picking a file";
    }],
    ["focus during and after a run", ["enterOnButton"], async (engine) => {
        await openPage(engine);
        await pick(engine, "long.txt", Buffer.concat(Array(10).fill(longList)));
        // A disabled Convert takes no focus: the pick is taken first.
        await waitFor(engine, () => !document.getElementById("convert").disabled &&
            document.getElementById("picked").textContent.includes("long.txt"), 30);
        await engine.run(() => document.getElementById("convert").focus());
        await engine.press("Enter");
        let active = await engine.run(() => document.activeElement.id || document.activeElement.tagName);
        if (active !== "cancel") fail(`after Enter on Convert, focus is on ${active}`);
        await engine.press("Enter");
        active = await engine.run(() => document.activeElement.id || document.activeElement.tagName);
        if (active !== "convert") fail(`after Enter on Cancel, focus is on ${active}`);
        return "Cancel during the run, Convert after it";
    }],
    ["Enter on Convert after a save", [], async (engine) => {
        await openPage(engine);
        if (await convert(engine, "saved.txt", sample)) {
            await saved(engine, "save", "saved-report.txt");
            const enterConverts = async () => {
                await clearMarks(engine);
                await engine.run(() => document.getElementById("convert").focus());
                await engine.press("Enter");
                return waitFor(engine, () => performance.getEntriesByName("chipid-convert").length, 5);
            };
            if (await enterConverts()) return "the page keeps the focus; Enter converts";
            const [pageFocused, active] = await engine.run(() => [document.hasFocus(), document.activeElement.id]);
            if (pageFocused) {
                fail(`Enter on Convert converts nothing, and the page has the focus, on ${active || "nothing"}`);
                return null;
            }
            // The browser's own: once Firefox has saved a download, its
            // document has no focus, and neither a click on the page nor
            // the page's window.focus() gives it back under WebDriver. The
            // page's part is where its own focus stays.
            if (active !== "save" && active !== "convert") fail(`the page's focus went to ${active || "nothing"}`);
            leftOut.push(`${engine.name}: Enter on Convert after a save: once the browser has saved a download, ` +
                "its document has no focus (document.hasFocus() is false), and under WebDriver neither a click " +
                "nor window.focus() gives it back");
            return `the browser takes the focus from the document once it has saved; the page's stays on ${active}`;
        }
        return null;
    }],
    ["a picked list, named", [], async (engine) => {
        await openPage(engine);
        await pick(engine, "named.txt", sample);
        // The browser's own file control would say that no file is chosen:
        // the page empties it, so that the same file can be picked again.
        const [width, height] = await engine.run(() => {
            const box = document.getElementById("list").getBoundingClientRect();
            return [box.width, box.height];
        });
        if (width * height > 1) fail(`the browser's file control shows, ${width} by ${height} px`);
        if (await textOf(engine, "picked") !== `List: named.txt, ${sample.length} bytes.`) {
            fail(`the page says ${await textOf(engine, "picked")}`);
        }
        return "named, and no control says nothing was chosen";
    }],
    ["320 px wide, the help open, a long name", [], async (engine) => {
        await engine.viewport(320, 700);
        try {
            await openPage(engine);
            const name = `chips-${"x".repeat(124)}.txt`;
            if (await convert(engine, name, sample)) {
                await engine.click("#help summary");
                const [scroll, client] = await engine.run(() =>
                    [document.documentElement.scrollWidth, document.documentElement.clientWidth]);
                if (scroll > client) fail(`the page is ${scroll} px wide in a ${client} px window`);
                // Every help table fits, the title line whole; where one
                // cannot, it says so by a shadow at its cut edge.
                const cut = await engine.run(() => Array.from(document.querySelectorAll("#help table"))
                    .filter((table) => table.scrollWidth > table.clientWidth + 1)
                    .map((table) => `${table.className} (${table.scrollWidth} px in ${table.clientWidth})`));
                if (cut.length) fail(`help tables are cut: ${cut.join(", ")}`);
            }
        } finally {
            await engine.viewport(...kDesk);
        }
        return "no sideways scrolling; every help table whole";
    }],
    ["320 px wide, records broken only between their fields", [], async (engine) => {
        await engine.viewport(320, 700);
        try {
            await openPage(engine);
            if (!await convert(engine, "fields.txt", sample)) return null;
            // In view, as a reader sees it: WebKit lays out no block of the
            // report out of view, and tells the boxes of its estimate.
            await engine.run(() => new Promise((resolve) => {
                document.getElementById("report").scrollIntoView();
                requestAnimationFrame(() => requestAnimationFrame(resolve));
            }));
            // Where each visual line of the report starts: the record's
            // line and the offset in it, by the characters' boxes.
            const breaks = await engine.run(() => {
                const found = [];
                const walker = document.createTreeWalker(document.getElementById("report"), NodeFilter.SHOW_TEXT);
                const range = document.createRange();
                let line = 0;
                let offset = 0;
                let lastTop = null;
                for (let node = walker.nextNode(); node; node = walker.nextNode()) {
                    for (let i = 0; i < node.data.length; i++) {
                        if (node.data[i] === "\n") {
                            line++;
                            offset = 0;
                            lastTop = null;
                            continue;
                        }
                        range.setStart(node, i);
                        range.setEnd(node, i + 1);
                        const box = range.getClientRects()[0];
                        if (box && box.width > 0) {
                            if (lastTop !== null && box.top > lastTop + box.height / 2) found.push([line, offset]);
                            lastTop = box.top;
                        }
                        offset++;
                    }
                }
                return found;
            });
            // A record's line is pairs of a label and its value, and a
            // diagnostic is one field: a visual line starts at a field.
            const lines = decode(sampleRun.both).split("\n");
            const diagnostic = decode(sampleRun.err).trim();
            const fieldStarts = (line) => {
                const at = line.indexOf(diagnostic);
                const starts = new Set(at >= 0 ? [at] : []);
                let count = 0;
                for (const token of (at >= 0 ? line.slice(0, at) : line).matchAll(/\S+/g)) {
                    if (count++ % 2 === 0) starts.add(token.index);
                }
                return starts;
            };
            if (!breaks.length) fail("no record breaks: the report is not laid out at 320 px");
            const wrong = breaks.filter(([line, offset]) => !fieldStarts(lines[line]).has(offset));
            if (wrong.length) {
                fail(`records break inside a field: ${wrong.map(([line, offset]) =>
                    JSON.stringify(`${lines[line].slice(0, offset)}|${lines[line].slice(offset)}`)).join(", ")}`);
            }
            return `${breaks.length} breaks, each between two fields`;
        } finally {
            await engine.viewport(...kDesk);
        }
    }],
    ["the help's title line at 1280 px", [], async (engine) => {
        await engine.viewport(1280, 800);
        try {
            await openPage(engine);
            await engine.click("#help summary");
            // Its cells at the left, in the middle and at the right.
            const [left, right, cells] = await engine.run(() => {
                const box = document.querySelector("#help table.head").getBoundingClientRect();
                return [box.left, box.right, Array.from(document.querySelectorAll("#help table.head td"), (cell) => {
                    const range = document.createRange();
                    range.selectNodeContents(cell);
                    const text = range.getBoundingClientRect();
                    return [text.left, text.right];
                })];
            });
            const middle = (cells[1][0] + cells[1][1]) / 2;
            if (cells.length !== 3 || Math.abs(cells[0][0] - left) > 2 || Math.abs(cells[2][1] - right) > 2 ||
                Math.abs(middle - (left + right) / 2) > 20) {
                fail(`the title line spans ${left} to ${right} px, its cells ${JSON.stringify(cells)}`);
            }
        } finally {
            await engine.viewport(...kDesk);
        }
        return "left, middle and right";
    }],
    ["saved names", [], async (engine) => {
        await openPage(engine);
        const longName = `${"y".repeat(240)}.txt`;
        for (const [name, expected] of [["lot 3.5 chips", "lot 3.5 chips-report.txt"], [".chips", "chips-report.txt"],
            ["chips.LST", "chips-report.txt"], [longName, `${"y".repeat(150)}\u2026-report.txt`]]) {
            if (await convert(engine, name, sample) && !sameBytes(await saved(engine, "save", expected), sampleRun.out)) {
                fail(`${name} saved another report as ${expected}`);
            }
        }
        return "every character kept but a text ending; a long name cut visibly";
    }],
    ["printed", ["printMedia"], async (engine) => {
        await openPage(engine);
        if (!await convert(engine, "printed.txt", lists.get("every kind of line"))) return null;
        await engine.printMedia(true);
        try {
            const visible = await engine.run(() => ["convert", "list", "save", "help", "report-heading", "source",
                "status", "summary"].map((id) => document.getElementById(id).getClientRects().length > 0));
            if (visible.join() !== [false, false, false, false, true, true, true, true].join()) {
                fail(`controls shown or the report's parts hidden: ${visible}`);
            }
            // Each diagnostic framed, every line of its frame clear of the
            // line above (its descenders) and of the frame above, by a
            // gap of 0.15 em at least: about a point on paper.
            const [border, crowded] = await engine.run(() => {
                const spans = Array.from(document.querySelectorAll("#report .diagnostic"));
                const range = document.createRange();
                const problems = [];
                const least = 0.15 * parseFloat(getComputedStyle(document.getElementById("report")).fontSize);
                for (const span of spans) {
                    const boxes = Array.from(span.getClientRects());
                    const before = span.previousSibling;
                    let above = null;
                    if (before && before.nodeType === Node.TEXT_NODE) {
                        const end = before.data.lastIndexOf("\n");
                        if (end > 0 && end === before.data.length - 1) {
                            range.setStart(before, end - 1);
                            range.setEnd(before, end);
                            above = range.getBoundingClientRect().bottom;
                        }
                    } else if (before && before.classList && before.classList.contains("diagnostic")) {
                        above = before.getBoundingClientRect().bottom;
                    }
                    boxes.forEach((box, i) => {
                        const over = i > 0 ? boxes[i - 1].bottom : above;
                        if (over !== null && box.top - over < least) {
                            problems.push(`${JSON.stringify(span.textContent)} ${(box.top - over).toFixed(1)} px below the line above`);
                        }
                    });
                }
                return [spans.length ? getComputedStyle(spans[0]).borderTopStyle : "none", problems.slice(0, 3)];
            });
            if (border !== "solid") fail(`a diagnostic is marked by colour alone (border ${border})`);
            if (crowded.length) fail(`diagnostic frames touch the line above: ${crowded.join("; ")}`);
        } finally {
            await engine.printMedia(false);
        }
        return "the report, its heading and counts; diagnostics framed, clear of the lines around them";
    }],
    ["printed on one page", ["pdf"], async (engine) => {
        await openPage(engine);
        if (await convert(engine, "printed.txt", sample)) {
            const pdf = Buffer.from(await engine.pdf());
            const pages = pdfPages(pdf);
            if (pages !== 1) fail(`the sample's report prints on ${pages} pages`);
        }
        return "the sample's report on one page";
    }],
    ["the diagnostics-only view", [], async (engine) => {
        await openPage(engine);
        if (await convert(engine, "view.txt", sample)) {
            const label = await textOf(engine, "view");
            await engine.click("#view");
            const pressed = await engine.run(() => document.getElementById("view").getAttribute("aria-pressed"));
            if (await textOf(engine, "view") !== label || pressed !== "true") {
                fail(`the toggle says ${await textOf(engine, "view")}, was ${label}`);
            }
            const said = await engine.run(() => document.getElementById("report").getAttribute("aria-label"));
            if (said.includes("at their places") || await shown(engine, "legend-whole")) {
                fail(`the view is said to hold diagnostics at their places: ${said}`);
            }
        }
        return "the legend and label say what is shown; the toggle's label stays";
    }],
    ["Copy report", [], async (engine) => {
        await openPage(engine);
        const listBytes = lists.get("every kind of line");
        if (!await convert(engine, "copied.txt", listBytes)) return "no report to copy";
        // The run's end is announced first, a moment after it shows.
        await waitFor(engine, () => document.getElementById("announce").textContent.includes("converted"), 10);
        // The page's clipboard, as the browser would give it: taking the
        // text, then refusing it.
        const clipboard = (refuse) => engine.run((refusing) => {
            window.copiedText = null;
            Object.defineProperty(navigator, "clipboard", {
                configurable: true,
                value: {
                    writeText: async (text) => {
                        if (refusing) throw new DOMException("not allowed", "NotAllowedError");
                        window.copiedText = text;
                    },
                },
            });
        }, refuse);
        await clipboard(false);
        await engine.click("#copy");
        const copied = await waitFor(engine, () => window.copiedText, 10);
        const report = decode(commandLine(listBytes).out);
        if (copied !== report) fail(`copies ${JSON.stringify(copied?.slice(0, 200))}, not the command's standard output`);
        if (!await waitFor(engine, () => document.getElementById("announce").textContent === "The report is copied.", 10)) {
            fail(`says "${await textOf(engine, "announce")}" once copied`);
        }
        await clipboard(true);
        await engine.click("#copy");
        if (!await waitFor(engine, () => document.getElementById("announce").textContent.includes("save the report"), 10)) {
            fail(`says "${await textOf(engine, "announce")}" when the browser refuses the copy`);
        }
        return "the command's standard output, as text; a refusal says to save the report instead";
    }],
    ["another list picked once a report is shown", [], async (engine) => {
        await openPage(engine);
        await pick(engine, "shown.txt", manyLines);
        await engine.click("#convert");
        // A boolean: Firefox under WebDriver BiDi gives back no element, and
        // waiting for one there took the whole minute.
        if (!await waitFor(engine, () => !!document.querySelector("#report .line"), 60)) {
            fail("shows no report of the first list");
            return "";
        }
        await pick(engine, "next.txt", sample);
        await sleep(1000);
        const lines = await engine.run(() => document.querySelectorAll("#report .line").length);
        if (lines || await shown(engine, "result")) fail(`the old report stays, ${lines} lines of it`);
        // Scrolled or found in, the report that is gone shows nothing.
        await engine.run(() => document.getElementById("report").dispatchEvent(new Event("scroll")));
        await sleep(500);
        if (await engine.run(() => document.querySelectorAll("#report .line").length)) fail("a scroll brings the old report back");
        return "the old report goes, whole";
    }],
    ["the help's tables", [], async (engine) => {
        await openPage(engine);
        const [headless, tables] = await engine.run(() => {
            const all = Array.from(document.querySelectorAll("#help table:not([role=presentation])"));
            return [all.filter((table) => !table.rows[0].querySelector("th")).length, all.length];
        });
        if (headless || !tables) fail(`${headless} of ${tables} tables have no heading cells`);
        return `${tables} tables, each with its heading row`;
    }],
];

async function tryEngine(id) {
    const downloads = fs.mkdtempSync(path.join(scratch, `downloads-${id}-`));
    current = { engine: null, name: id };
    let engine;
    try {
        engine = await launch(id, { downloads });
    } catch (error) {
        fail(`cannot start ${id}: ${error.message.split("\n")[0]}`);
        return;
    }
    try {
        console.log(`page: ${engine.name}: ${engine.version}`);
        await engine.viewport(...kDesk);
        // One page for every list, as a user converts one after another;
        // each list under a name of its own, then pasted.
        current = { engine, name: "the lists" };
        await openPage(engine);
        let index = 0;
        for (const [name, listBytes] of only === undefined ? lists : []) {
            const listIndex = index++;
            await attempt(engine, name, async () => {
                const found = [await compare(engine, `my chips ${listIndex}.txt`, listBytes, "picked")];
                const why = unpastable(engine, listBytes);
                if (why) leftOut.push(`${engine.name}: ${name}, pasted: ${why}`);
                else found.push(await compare(engine, null, listBytes, "pasted"));
                return found.join("; ");
            });
        }
        if (listsOnly) return;
        // The behaviours in a browser started anew: after the lists' hundred
        // saves, WebKit's MiniBrowser under WebDriver no longer takes clicks
        // on a page narrower than its window (the frame), for a reason of
        // its own that the test has not found.
        await engine.close();
        engine = await launch(id, { downloads });
        await engine.viewport(...kDesk);
        for (const [name, needs, check] of behaviours) {
            if (only !== undefined && !only.some((text) => name.includes(text))) continue;
            const before = failures.length;
            await attempt(engine, name, () => check(engine), needs);
            if (failures.length === before || id !== "webkit") continue;
            // Now and then, deep in the behaviours, the same MiniBrowser
            // took neither a click on Convert nor Enter on it, in two cases
            // in a row, each of which passes alone and in a browser started
            // anew. The case once more in a new browser: a fault of the
            // page's fails there too, and both runs are told.
            const first = failures.splice(before);
            console.log(`page: ${engine.name}: ${name}: failed in a browser that had run the cases before it ` +
                `(${first.map((line) => line.slice(`${engine.name}: ${name}: `.length)).join("; ")}); once more in a new one:`);
            await engine.close();
            engine = await launch(id, { downloads });
            await engine.viewport(...kDesk);
            await attempt(engine, name, () => check(engine), needs);
        }
    } finally {
        await engine.close();
    }
}

(async () => {
    for (const id of ids) await tryEngine(id);
    for (const line of leftOut) console.log(`page: left out: ${line}`);
    for (const line of failures) console.error(`page: FAILED: ${line}`);
    fs.rmSync(scratch, { recursive: true, force: true });
    process.exit(failures.length ? 1 : 0);
})().catch((error) => {
    console.error(`page: ${error.stack}`);
    process.exit(1);
});
