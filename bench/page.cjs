// The web page against the command, on one list, in one run on one machine:
// the command's wall time with both streams sent to files (the median of
// three runs), then the page opened from disk in each browser engine: the
// time from the click on Convert to the report shown whole with its saves
// ready (the page's own performance marks), the longest the page's main
// thread kept a 4 ms timer waiting meanwhile (the longest task, plus up to
// the timer's 4 ms), and the peak memory of the engine's processes above
// what they held before the click (their resident sizes, sampled every
// 50 ms). Then both saves, whose SHA-256 must be the command's streams'.
// It measures and reports; it judges nothing but the saved bytes.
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
const expected = { out: sha256(fs.readFileSync(path.join(work, "out"))), err: sha256(fs.readFileSync(path.join(work, "err"))) };
const listSize = fs.statSync(chipList).size;
const reportSize = fs.statSync(path.join(work, "out")).size;
console.log(`list: ${path.basename(chipList)}, ${listSize} bytes; report ${reportSize} bytes, ` +
    `diagnostics ${fs.statSync(path.join(work, "err")).size} bytes`);
console.log(`command wall (s), both streams to files, median of 3: ${commandSeconds.toFixed(3)}`);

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

function heartbeat() {
    window.benchLongest = 0;
    let last = performance.now();
    const beat = () => {
        const now = performance.now();
        window.benchLongest = Math.max(window.benchLongest, now - last);
        last = now;
        setTimeout(beat, 4);
    };
    setTimeout(beat, 4);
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
        for (;;) {
            await sleep(50);
            if (await engine.run(() => performance.getEntriesByName("chipid-ready").length)) break;
        }
        clearInterval(sampler);
        const [seconds, longest] = await engine.run(() => [
            (performance.getEntriesByName("chipid-ready")[0].startTime -
                performance.getEntriesByName("chipid-convert")[0].startTime) / 1000,
            window.benchLongest]);
        const saved = {};
        const stem = path.basename(chipList, path.extname(chipList));
        for (const [button, name, suffix] of [["save", "out", "report"], ["save-diagnostics", "err", "diagnostics"]]) {
            await engine.click(`#${button}`);
            const bytes = await downloaded(downloads, `${stem}-${suffix}.txt`, 600);
            saved[name] = bytes ? sha256(bytes) : "nothing saved";
        }
        console.log(`${engine.name} (${engine.version}), click to the report shown with its saves ready (s): ` +
            `${seconds.toFixed(3)}; page/command ${(seconds / commandSeconds).toFixed(2)}; ` +
            `longest main-thread wait (ms): ${longest.toFixed(0)}; ` +
            `peak memory above idle (MiB): ${((peak - idle) / 1024).toFixed(0)}, ` +
            `the list plus the report: ${((listSize + reportSize) / 2 ** 20).toFixed(0)}`);
        let same = true;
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
