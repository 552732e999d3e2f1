// The three browser engines the web page is tried in, each behind the same
// few calls, as Debian packages them: Chromium (puppeteer-core over the
// DevTools protocol), Firefox ESR (puppeteer-core over WebDriver BiDi, as
// Debian has no geckodriver) and WebKit, Safari's engine (WebKitGTK's
// MiniBrowser through WebKitWebDriver, selenium-webdriver; it needs an X
// display: run under tests/page/xvfb.sh). Each saves downloads into a
// folder of its own; `cannot` says what an engine cannot be driven to do,
// and why.
"use strict";
const { spawnSync } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const puppeteer = require("puppeteer-core");
const { Builder, By, Key } = require("selenium-webdriver");
const remote = require("selenium-webdriver/remote");
const portprober = require("selenium-webdriver/net/portprober");

const kNames = { chromium: "Chromium", firefox: "Firefox", webkit: "WebKit" };

// Errors that the page's own events report, caught from the moment the
// catcher is set: the console of an engine that shows none, and a policy
// violation, which not every engine writes to its console.
function catchErrors() {
    if (window.pageErrors) return;
    window.pageErrors = [];
    addEventListener("error", (event) => window.pageErrors.push(`${event.message}`));
    addEventListener("unhandledrejection", (event) => window.pageErrors.push(`unhandled: ${event.reason}`));
    document.addEventListener("securitypolicyviolation",
        (event) => window.pageErrors.push(`refused by the policy: ${event.violatedDirective} ${event.blockedURI}`));
    const error = console.error;
    console.error = (...parts) => {
        window.pageErrors.push(parts.join(" "));
        error(...parts);
    };
}
// A paste event holding TEXT, at the focused element.
function pasteEvent(text) {
    const data = new DataTransfer();
    data.setData("text/plain", text);
    document.activeElement.dispatchEvent(
        new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
}
function takeErrors() {
    const errors = window.pageErrors || [];
    window.pageErrors = [];
    return errors;
}

// Answers the file dialog that the browser has opened, as a user does on
// the keyboard: the file's path typed into its location and Open (GTK's,
// under the X display). The DevTools protocol cannot answer a dialog of
// the File System Access API, which no file input stands behind.
function answerFileDialog(title, file) {
    const xdotool = (...args) => {
        const done = spawnSync("timeout", ["10", "xdotool", ...args], { encoding: "utf8" });
        if (done.status !== 0) throw new Error(`xdotool ${args.join(" ")}: status ${done.status} ${done.stderr}`);
        return done.stdout.trim();
    };
    const dialog = xdotool("search", "--sync", "--onlyvisible", "--name", title).split("\n")[0];
    xdotool("windowfocus", "--sync", dialog);
    xdotool("key", "--clearmodifiers", "ctrl+l");
    xdotool("type", "--delay", "10", file);
    xdotool("key", "alt+o");
}

// Chromium and Firefox: puppeteer-core, with the browser's own console.
// HEADFUL starts the browser in a window, whose dialogs can be answered.
async function puppeteerEngine(id, { downloads, dark, headful }) {
    const firefox = id === "firefox";
    const browser = await puppeteer.launch({
        browser: firefox ? "firefox" : "chrome",
        executablePath: firefox ? "/usr/bin/firefox-esr" : "/usr/bin/chromium",
        headless: !headful,
        // As root, Chromium runs only without its sandbox; without the
        // background services it tries no network, which a CI machine lacks.
        args: firefox ? [] : ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
            "--disable-background-networking", "--disable-component-update", "--no-first-run"],
        downloadBehavior: firefox ? undefined : { policy: "allow", downloadPath: downloads },
        extraPrefsFirefox: {
            "browser.download.dir": downloads,
            "browser.download.folderList": 2,
            "browser.download.useDownloadDir": true,
            // Firefox's downloads panel takes the focus from the page when it
            // opens; a user closes it, the test keeps it shut.
            "browser.download.alwaysOpenPanel": false,
            ...(dark ? { "layout.css.prefers-color-scheme.content-override": 0 } : {}),
        },
        defaultViewport: null,
    });
    const page = (await browser.pages())[0] || await browser.newPage();
    const consoleErrors = [];
    page.on("console", (message) => {
        if (message.type() === "error") consoleErrors.push(message.text());
    });
    page.on("pageerror", (error) => consoleErrors.push(String(error.message || error)));
    if (dark && !firefox) await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: "dark" }]);
    const cannot = firefox ? {
        enterOnButton: "headless Firefox under WebDriver BiDi took no Enter on a focused button, even in a " +
            "browser that had saved nothing and after a click on the page",
        printMedia: "puppeteer's WebDriver BiDi has no print media emulation, and Firefox's print preview " +
            "is no page",
        filePicker: "Firefox has no File System Access picker (showOpenFilePicker): its file input, which " +
            "every list is picked through, is its way in",
    } : {};
    return {
        id,
        name: kNames[id],
        version: await browser.version(),
        downloads,
        cannot,
        async open(url) {
            await page.goto(url);
            await page.evaluate(catchErrors);
        },
        // puppeteer sets the screen's orientation with the viewport, a
        // command Firefox ESR 140 (Debian 12 without its updates) lacks:
        // the viewport is set all the same.
        async viewport(width, height) {
            await page.setViewport({ width, height }).catch((error) => {
                if (!String(error.message).includes("unknown command emulation.setScreenOrientationOverride")) {
                    throw error;
                }
            });
        },
        async upload(selector, file) {
            await (await page.$(selector)).uploadFile(file);
        },
        // Clicks SELECTOR, and answers the file dialog titled TITLE that it
        // opens with FILE; only in a browser started HEADFUL.
        async pickInDialog(selector, title, file) {
            await page.click(selector);
            answerFileDialog(title, file);
        },
        // Clicks SELECTOR where it stands once scrolled into view and laid
        // out: a report's block laid out on the way moves what is below.
        async click(selector) {
            await page.$eval(selector, (element) => element.scrollIntoView({ block: "center" }));
            await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
            await page.click(selector);
        },
        async press(key) {
            await page.keyboard.press(key);
        },
        // KEY with MODIFIERS ("Shift", "Control") held.
        async keys(modifiers, key) {
            for (const modifier of modifiers) await page.keyboard.down(modifier);
            await page.keyboard.press(key);
            for (const modifier of modifiers.reverse()) await page.keyboard.up(modifier);
        },
        // Pastes TEXT into the focused element. Firefox gives a paste event
        // of the page's own no clipboard data: there TEXT goes on the
        // clipboard, and the keyboard pastes it, as a user does.
        async pasteText(text) {
            if (!firefox) {
                await page.evaluate(pasteEvent, text);
                return;
            }
            await page.evaluate((value) => navigator.clipboard.writeText(value), text);
            await page.keyboard.down("Control");
            await page.keyboard.press("v");
            await page.keyboard.up("Control");
        },
        type: (selector, text) => page.type(selector, text),
        run: (fn, ...args) => page.evaluate(fn, ...args),
        async errors() {
            return [...consoleErrors.splice(0), ...await page.evaluate(takeErrors).catch(() => [])];
        },
        async printMedia(on) {
            if (firefox) throw new Error(cannot.printMedia);
            await page.emulateMediaType(on ? "print" : null);
        },
        // The paper named: puppeteer's default size reaches Firefox in
        // inches, where WebDriver BiDi takes centimetres.
        pdf: () => page.pdf({ format: "letter" }),
        screenshot: (file) => page.screenshot({ path: file }),
        close: () => browser.close(),
    };
}

// MiniBrowser's window is no narrower than its toolbar: a narrower
// viewport is the page in a frame of that size, in a page of the test's
// (WebKit saves no download started in that frame).
function framePage(folder, url, width, height) {
    const file = path.join(folder, "frame.html");
    fs.writeFileSync(file, `<!DOCTYPE html><html><body style="margin:0">` +
        `<iframe src="${url}" style="border:0;width:${width}px;height:${height}px"></iframe></body></html>\n`);
    return `file://${file}`;
}

async function webkitEngine({ downloads, dark }) {
    const [binary] = fs.readdirSync("/usr/lib", { withFileTypes: true }).filter((entry) => entry.isDirectory())
        .flatMap((entry) => ["webkit2gtk-4.1", "webkitgtk-6.0", "webkit2gtk-4.0"]
            .map((folder) => path.join("/usr/lib", entry.name, folder, "MiniBrowser")))
        .filter((file) => fs.existsSync(file));
    if (!binary) throw new Error("no MiniBrowser: apt-get install webkit2gtk-driver");
    // MiniBrowser saves each download into the user's download folder,
    // their home where none is set.
    const home = fs.mkdtempSync(path.join(os.tmpdir(), "webkit-home-"));
    fs.symlinkSync(downloads, path.join(home, "Downloads"));
    fs.mkdirSync(path.join(home, ".config"));
    fs.writeFileSync(path.join(home, ".config/user-dirs.dirs"), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
    const port = await portprober.findFreePort();
    const service = new remote.DriverService("/usr/bin/WebKitWebDriver", {
        port, hostname: "127.0.0.1", args: [`--port=${port}`],
        env: { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, ".config") },
    });
    const driver = await new Builder().usingServer(await service.start()).withCapabilities({
        browserName: "MiniBrowser",
        "webkitgtk:browserOptions": { binary, args: ["--automation", ...(dark ? ["--dark-mode"] : [])] },
    }).build();
    let size = null;
    const cannot = {
        filePicker: "WebKit has no File System Access picker (showOpenFilePicker): its file input, which " +
            "every list is picked through, is its way in",
        printMedia: "WebKitWebDriver has no print media emulation",
        pdf: "WebKitWebDriver has no Print Page command",
        loadErrors: "WebKitWebDriver shows no console: errors are caught from the page's load on, not during it",
    };
    const capabilities = await driver.getCapabilities();
    return {
        id: "webkit",
        name: kNames.webkit,
        version: `${capabilities.get("browserName")} ${capabilities.get("browserVersion")}`,
        downloads,
        cannot,
        async open(url) {
            await driver.switchTo().defaultContent();
            const inner = size && await driver.executeScript("return innerWidth");
            if (size && inner > size.width) {
                await driver.get(framePage(home, url, size.width, size.height));
                await driver.switchTo().frame(0);
            } else {
                await driver.get(url);
            }
            await driver.executeScript(catchErrors);
        },
        // The window grown by what its toolbar takes, so that the page, or
        // its frame, is whole in view: a click lands only on what is.
        async viewport(width, height) {
            size = { width, height };
            await driver.switchTo().defaultContent();
            await driver.manage().window().setRect({ width, height });
            const inner = await driver.executeScript("return [innerWidth, innerHeight]");
            await driver.manage().window().setRect({
                width: width + Math.max(0, width - inner[0]), height: height + Math.max(0, height - inner[1]),
            });
        },
        upload: async (selector, file) => driver.findElement(By.css(selector)).sendKeys(file),
        // WebKitWebDriver scrolls no element of a frame into view: the
        // click would miss one below the frame's fold.
        async click(selector) {
            const element = await driver.findElement(By.css(selector));
            await driver.executeScript((target) => target.scrollIntoView({ block: "center" }), element);
            await element.click();
        },
        press: async (key) => driver.actions().sendKeys(Key[key.toUpperCase()] || key).perform(),
        async keys(modifiers, key) {
            let actions = driver.actions();
            for (const modifier of modifiers) actions = actions.keyDown(Key[modifier.toUpperCase()]);
            actions = actions.sendKeys(key.length === 1 ? key : Key[key.toUpperCase()]);
            for (const modifier of modifiers.reverse()) actions = actions.keyUp(Key[modifier.toUpperCase()]);
            await actions.perform();
        },
        pasteText: (text) => driver.executeScript(pasteEvent, text),
        // WebKitWebDriver types no "\n": a line ends with the Enter key.
        type: (selector, text) => driver.findElement(By.css(selector)).sendKeys(text.replaceAll("\n", Key.ENTER)),
        run: (fn, ...args) => driver.executeScript(fn, ...args),
        errors: () => driver.executeScript(takeErrors),
        async printMedia() {
            throw new Error(cannot.printMedia);
        },
        async pdf() {
            throw new Error(cannot.pdf);
        },
        screenshot: async (file) => fs.writeFileSync(file, Buffer.from(await driver.takeScreenshot(), "base64")),
        async close() {
            await driver.quit().catch(() => {});
            await service.kill();
            fs.rmSync(home, { recursive: true, force: true });
        },
    };
}

// Starts engine ID ("chromium", "firefox" or "webkit"), saving downloads
// into DOWNLOADS, in the dark scheme if DARK, in a window if HEADFUL (WebKit
// is always in one).
async function launch(id, { downloads, dark = false, headful = false }) {
    if (id === "webkit") return webkitEngine({ downloads, dark });
    if (id in kNames) return puppeteerEngine(id, { downloads, dark, headful });
    throw new Error(`no engine '${id}': ${Object.keys(kNames).join(", ")}`);
}

// The bytes of FILE_NAME in FOLDER once the browser has written it whole
// (no partial download beside it, its size still for 100 ms); null if that
// takes more than SECONDS.
async function downloaded(folder, fileName, seconds) {
    const file = path.join(folder, fileName);
    let size = -1;
    for (const end = Date.now() + seconds * 1000; Date.now() < end;) {
        await new Promise((resolve) => setTimeout(resolve, 100));
        const partial = fs.readdirSync(folder).some((name) => /\.(crdownload|part|download)$/.test(name));
        if (!fs.existsSync(file) || partial) continue;
        const now = fs.statSync(file).size;
        if (now === size) return fs.readFileSync(file);
        size = now;
    }
    return null;
}

module.exports = { engineIds: Object.keys(kNames), launch, downloaded };
