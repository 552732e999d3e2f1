// The web page against the command, on one list, in one run on one machine:
// the command's wall time with both streams sent to files (the median of
// three runs), then the page opened from disk in each browser engine:
// - first screen: from the click on Convert to the report's first lines
//   shown, its saves ready (the page's own performance marks);
// - whole report: that, and the End key in the report to its last line in
//   view, which is when the whole report has been shown to be there;
// - find near the end: from Enter in the find box, holding a chip string of
//   the list's last thousand lines, to that chip marked in view; then its
//   identifier found, and the count of each against the report's;
// - the longest the page's main thread kept a 4 ms timer waiting from the
//   click to the find (the longest task, plus up to the timer's 4 ms);
// - the peak memory of the engine's processes above what they held before
//   the click (their resident sizes, sampled every 50 ms), against the list
//   and its report.
// Then both saves, whose SHA-256 must be the command's streams'. It
// measures and reports; it judges nothing but the saved bytes, the chip
// found and the counts.
//
//   NODE_PATH=$(bash tests/page/npm.sh DIR) bash tests/page/xvfb.sh node bench/page.cjs \
//       [--engines=chromium,firefox,webkit] PAGE CHIPID LIST
"use strict";
const { spawnSync } = require("child_process");
const crypto = require("crypto");
const fs = require("fs");
const os = require("os");
const path = require("path");
const { engineIds, launch, downloaded } = require("../tests/page/engines.cjs");

const chosen = process.argv.slice(2).find((arg) => arg.startsWith("--engines="));
const ids = chosen ? chosen.slice("--engines=".length).split(",") : engineIds;
const [page, chipid, chipList] = process.argv.slice(2).filter((arg) => !arg.startsWith("--"))
    .map((arg) => path.resolve(arg));
const work = fs.mkdtempSync(path.join(os.tmpdir(), "page-bench-"));
const sha256 = (bytes) => crypto.createHash("sha256").update(bytes).digest("hex");
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

fs.symlinkSync(chipList, path.join(work, "examples.txt"));
const times = [];
for (let run = 0; run < 3; run++) {
    const out = fs.openSync(path.join(work, "out"), "w");
    const err = fs.openSync(path.join(work, "err"), "w");
    const started = process.hrtime.bigint();
    spawnSync(chipid, { cwd: work, stdio: ["ignore", out, err] });
    times.push(Number(process.hrtime.bigint() - started) / 1e9);
    fs.closeSync(out);
    fs.closeSync(err);
}
const commandSeconds = times.sort((a, b) => a - b)[1];
// The report as a terminal shows it, both streams in one, and its last line.
const both = (() => {
    const file = fs.openSync(path.join(work, "both"), "w");
    spawnSync(chipid, { cwd: work, stdio: ["ignore", file, file] });
    fs.closeSync(file);
    const bytes = fs.readFileSync(path.join(work, "both"));
    fs.rmSync(path.join(work, "both"));
    return bytes;
})();
const lastLine = both.toString("latin1", both.lastIndexOf(10, both.length - 2) + 1);
const expected = { out: sha256(fs.readFileSync(path.join(work, "out"))), err: sha256(fs.readFileSync(path.join(work, "err"))) };
const listSize = fs.statSync(chipList).size;
const reportSize = fs.statSync(path.join(work, "out")).size;
console.log(`list: ${path.basename(chipList)}, ${listSize} bytes; report ${reportSize} bytes, ` +
    `diagnostics ${fs.statSync(path.join(work, "err")).size} bytes`);
console.log(`command wall (s), both streams to files, median of 3: ${commandSeconds.toFixed(3)}`);

// The chip to find: a whole chip string among the list's last thousand
// lines, read from its end.
const chip = (() => {
    const fd = fs.openSync(chipList, "r");
    const tail = Buffer.alloc(Math.min(listSize, 64 << 10));
    fs.readSync(fd, tail, 0, tail.length, listSize - tail.length);
    fs.closeSync(fd);
    const lines = tail.toString("latin1").split("\n").slice(1, -1).reverse();
    return lines.slice(500).find((line) => /^[ -~]{25}$/.test(line)) || lines.find((line) => /^[ -~]+$/.test(line));
})();
// Its identifier, from its record; how often a text is in the report as a
// terminal shows it, and in how many lines of standard output (grep -c).
const identifier = (() => {
    const out = fs.readFileSync(path.join(work, "out"));
    const at = out.indexOf(` chipStr ${chip} `);
    const record = out.toString("latin1", at, out.indexOf(10, at));
    return (record.match(/ 6-digit-id: (\d+)$/) || [])[1];
})();
function occurrences(bytes, text) {
    let count = 0;
    for (let at = bytes.indexOf(text); at >= 0; at = bytes.indexOf(text, at + text.length)) count++;
    return count;
}
function linesHolding(bytes, text) {
    let count = 0;
    let lastLineStart = -1;
    for (let at = bytes.indexOf(text); at >= 0; at = bytes.indexOf(text, at + text.length)) {
        const lineStart = bytes.lastIndexOf(10, at) + 1;
        if (lineStart !== lastLineStart) count++;
        lastLineStart = lineStart;
    }
    return count;
}

// The resident memory of this process's descendants: the engine's, since
// it is the only one this process starts.
function descendantsRssKib() {
    const children = new Map();
    for (const entry of fs.readdirSync("/proc")) {
        if (!/^\d+$/.test(entry)) continue;
        try {
            const parent = Number(fs.readFileSync(`/proc/${entry}/stat`, "latin1").split(")").pop().trim().split(" ")[1]);
            children.set(parent, [...(children.get(parent) || []), Number(entry)]);
        } catch {
            // Gone since it was listed.
        }
    }
    let total = 0;
    const todo = [...(children.get(process.pid) || [])];
    while (todo.length) {
        const pid = todo.pop();
        todo.push(...(children.get(pid) || []));
        try {
            const rss = fs.readFileSync(`/proc/${pid}/status`, "latin1").match(/^VmRSS:\s+(\d+)/m);
            if (rss) total += Number(rss[1]);
        } catch {
            // Gone since it was listed.
        }
    }
    return total;
}

// In the page: the longest wait of a 4 ms timer, and when each key went
// down.
function heartbeat() {
    window.benchLongest = 0;
    window.benchKeys = [];
    addEventListener("keydown", () => window.benchKeys.push(performance.now()), true);
    let last = performance.now();
    const beat = () => {
        const now = performance.now();
        window.benchLongest = Math.max(window.benchLongest, now - last);
        last = now;
        setTimeout(beat, 4);
    };
    setTimeout(beat, 4);
}
// In the page: the time when the report's last line, LAST (Latin-1, as
// ASCII reports are), stood in its view, once it does.
function lastLineShown(last) {
    return new Promise((resolve) => {
        const look = () => {
            const lines = document.querySelectorAll("#report .line");
            const line = lines[lines.length - 1];
            const box = document.getElementById("report").getBoundingClientRect();
            if (line && line.textContent === last && line.getBoundingClientRect().bottom <= box.bottom + 1) {
                resolve(performance.now());
            } else {
                requestAnimationFrame(look);
            }
        };
        look();
    });
}

async function waitInPage(engine, fn, seconds, ...args) {
    for (const end = Date.now() + seconds * 1000; Date.now() < end;) {
        const value = await engine.run(fn, ...args);
        if (value) return value;
        await sleep(50);
    }
    throw new Error(`${engine.name}: no ${fn.name || "answer"} within ${seconds} s`);
}

async function bench(id) {
    const downloads = fs.mkdtempSync(path.join(work, `downloads-${id}-`));
    const engine = await launch(id, { downloads });
    try {
        await engine.viewport(1024, 768);
        await engine.open(`file://${page}`);
        await engine.upload("#list", chipList);
        await sleep(1000);
        const idle = descendantsRssKib();
        let peak = idle;
        const sampler = setInterval(() => {
            peak = Math.max(peak, descendantsRssKib());
        }, 50);
        await engine.run(heartbeat);
        await engine.click("#convert");
        await waitInPage(engine, () => performance.getEntriesByName("chipid-ready").length, 1800);
        const [seconds, readByPage] = await engine.run(() => [
            (performance.getEntriesByName("chipid-ready")[0].startTime -
                performance.getEntriesByName("chipid-convert")[0].startTime) / 1000,
            performance.getEntriesByName("chipid-read-by-page").length > 0]);
        // The report's end, by the End key.
        await engine.run(() => document.getElementById("report").focus());
        await engine.press("End");
        const endMs = await engine.run(lastLineShown, lastLine) -
            await engine.run(() => window.benchKeys[window.benchKeys.length - 1]);
        // A chip near the end, found.
        await engine.run((text) => {
            performance.clearMarks("chipid-found");
            document.getElementById("report").scrollTop = 0;
            document.getElementById("find").value = text;
            document.getElementById("find").focus();
        }, chip);
        await sleep(500);
        await engine.press("Enter");
        await waitInPage(engine, () => performance.getEntriesByName("chipid-found").length, 60);
        const [findMs, found, chipCount] = await engine.run(() => [
            performance.getEntriesByName("chipid-found")[0].startTime - window.benchKeys[window.benchKeys.length - 1],
            document.querySelector("#report mark.current")?.closest(".line").textContent,
            document.getElementById("find-count").textContent]);
        // Its identifier, found and counted.
        await engine.run((text) => {
            performance.clearMarks("chipid-found");
            document.getElementById("find").value = text;
        }, identifier || "");
        await engine.press("Enter");
        await waitInPage(engine, () => performance.getEntriesByName("chipid-found").length, 60);
        const idCount = await engine.run(() => document.getElementById("find-count").textContent);
        clearInterval(sampler);
        const longest = await engine.run(() => window.benchLongest);
        const saved = {};
        const stem = path.basename(chipList, path.extname(chipList));
        for (const [button, name, suffix] of [["save", "out", "report"], ["save-diagnostics", "err", "diagnostics"]]) {
            await engine.click(`#${button}`);
            const bytes = await downloaded(downloads, `${stem}-${suffix}.txt`, 600);
            saved[name] = bytes ? sha256(bytes) : "nothing saved";
        }
        const mib = (bytes) => (bytes / 2 ** 20).toFixed(0);
        console.log(`${engine.name} (${engine.version}), the list read by the ${readByPage ? "page" : "worker"}:\n` +
            `  first screen, its saves ready (s): ${seconds.toFixed(3)}; page/command ${(seconds / commandSeconds).toFixed(2)}\n` +
            `  whole report, End to its last line in view (s): ${(seconds + endMs / 1000).toFixed(3)} (End: ${endMs.toFixed(0)} ms)\n` +
            `  find near the end, Enter to ${chip} marked in view (ms): ${findMs.toFixed(0)}\n` +
            `  longest main-thread wait (ms): ${longest.toFixed(0)}; ` +
            `peak memory above idle (MiB): ${mib((peak - idle) * 1024)}, the list plus the report: ${mib(listSize + reportSize)}`);
        let same = Boolean(found && found.includes(chip));
        if (!same) console.log(`  the chip found is on another line: ${JSON.stringify(found)}`);
        for (const [text, said] of [[chip, chipCount], [identifier, idCount]]) {
            const count = occurrences(both, text);
            const lines = linesHolding(fs.readFileSync(path.join(work, "out")), text);
            const agrees = said.endsWith(` of ${count}`);
            same &&= agrees;
            console.log(`  ${text}: "${said}"; both streams hold it ${count} times (grep -o | wc -l), in ${lines} ` +
                `lines of standard output (grep -c): ${agrees ? "the same count" : "NOT the same count"}`);
        }
        for (const name of ["out", "err"]) {
            const agrees = saved[name] === expected[name];
            same &&= agrees;
            console.log(`  saved ${name === "out" ? "report" : "diagnostics"}: sha256 ${saved[name]}, ` +
                `${agrees ? "the same as" : "NOT the same as"} the command's`);
        }
        return same;
    } finally {
        await engine.close();
    }
}

(async () => {
    let allSame = true;
    for (const id of ids) allSame = (await bench(id)) && allSame;
    fs.rmSync(work, { recursive: true, force: true });
    process.exit(allSame ? 0 : 1);
})().catch((error) => {
    console.error(`page bench: ${error.stack}`);
    process.exit(1);
});
