// The page in headless Chromium, in front of the fake WebHID and the receiver model (fake_hid.js): whole
// updates in both languages, the boot-mode hand-over, the failures as the dialogs tell them, the keyboard
// alone, the accessibility tree, and the screenshots for the README.
//
//   node page_test.mjs PAGE_DIR TEST_DIR [SCREENSHOT_DIR]
import assert from "node:assert/strict";
import {execFileSync} from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import {AsyncLocalStorage} from "node:async_hooks";
import {boxReader, closeChromium, launchChromium, text} from "./browser_driver.mjs";

const [pageDir, testDir, screenshotDir] = process.argv.slice(2);
// Every wait ends on its event; the bound holds on a machine twice as slow. A chunk never acknowledged
// takes the core's 20 reads of 200 ms each.
const WAIT_MS = 20000;
const T0 = Date.now();

// --- The server: the page as a static host serves it, the fake put in front of its scripts.
const TYPES = {".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".wasm": "application/wasm"};
const FAKE = '<script src="/test/receiver.js"></script><script src="/test/fake_hid.js"></script>\n';
const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://localhost");
    const test = url.pathname.startsWith("/test/");
    const file = path.join(test ? testDir : pageDir, path.basename(url.pathname === "/" ? "index.html" : url.pathname));
    if (!fs.existsSync(file)) {
        res.writeHead(404).end();
        return;
    }
    let body = fs.readFileSync(file);
    if (path.basename(file) === "index.html") {
        body = body.toString().replace('<script src="hid.js">', FAKE + '<script src="hid.js">');
    }
    res.writeHead(200, {"Content-Type": TYPES[path.extname(file)] || "application/octet-stream"}).end(body);
});
await new Promise((done) => server.listen(0, "127.0.0.1", done));
const origin = `http://localhost:${server.address().port}`;

// --- The firmware files.
const dir = fs.mkdtempSync(path.join(os.tmpdir(), "vorlix-web-"));
function firmware(name, {version = 216, type = 0x600a, bodyLength = 4096, fileBody} = {}) {
    const held = fileBody ?? bodyLength;
    const f = Buffer.alloc(28 + held);
    f.writeUInt16LE(version, 0);
    f.writeUInt32LE(bodyLength, 8);
    f.writeUInt32LE(type, 12);
    let sum = 0;
    for (let i = 0; i < held; ++i) {
        f[28 + i] = (i * 131 + (i >> 8)) & 0xff;
        sum += f[28 + i];
    }
    const file = path.join(dir, name);
    fs.writeFileSync(file, f);
    return {file, sum};
}
const good = firmware("fw216.dat");
const wrongType = firmware("other.dat", {type: 0x6009});
// Named body of 16 MiB + 1, in a file that holds it: refused from its header, before the body is read.
const large = path.join(dir, "large.dat");
{
    const h = Buffer.alloc(28);
    h.writeUInt16LE(216, 0);
    h.writeUInt32LE(16 * 1024 * 1024 + 1, 8);
    h.writeUInt32LE(0x600a, 12);
    fs.writeFileSync(large, h);
    fs.truncateSync(large, 28 + 16 * 1024 * 1024 + 1);
}

// --- The browser: Debian's Chromium, nothing downloaded, nothing reaching out.
const chromium = await launchChromium({startMs: 30000, protocolMs: 60000});
const {browser} = chromium;

const TEXT = {
    en: {upgraded: "Firmware upgraded!", confirm: "New firmware 2.16 and current is 2.10",
        current: "Firmware in the receiver: 2.10", after: "Firmware in the receiver: 2.16",
        stopped: "The receiver stopped answering at", gone: "The receiver went away during the update",
        verify: "Verification failed", notGranted: "The receiver in update mode was not allowed",
        wrongType: "The firmware type is error!", large: "The firmware file is too large",
        boot: "The receiver is in update mode", noWebHid: "This browser cannot talk to USB devices"},
    zh: {upgraded: "升级成功。", confirm: "升级新固件 2.16 当前版本为 2.10", current: "接收器中的固件：2.10",
        noWebHid: "这个浏览器不能访问 USB 设备"},
};

// The pages of each running case, whose state a failure shows.
const casePages = new AsyncLocalStorage();
async function openPage(config, {language = "en-US", scale = 1} = {}) {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    await page.setViewport({width: 760, height: 720, deviceScaleFactor: scale});
    await page.evaluateOnNewDocument((c, lang) => {
        window.vorlixFakeConfig = c;
        if (c.noHid) {
            delete Navigator.prototype.hid;  // a browser without WebHID (Firefox, Safari)
        }
        Object.defineProperty(Navigator.prototype, "language", {get: () => lang});
        Object.defineProperty(Navigator.prototype, "languages", {get: () => [lang]});
    }, config, language);
    const errors = [];
    casePages.getStore()?.push(page);
    page.on("pageerror", (e) => errors.push(String(e)));
    // Told with a failure, not asserted: the browser's own console errors.
    page.vorlixErrors = errors;
    page.vorlixConsole = [];
    page.on("console", (m) => m.type() === "error" && page.vorlixConsole.push(m.text()));
    page.on("requestfailed", (r) => errors.push("request failed: " + r.url()));
    await page.goto(origin + "/", {waitUntil: "load"});
    await page.waitForSelector("body[data-ready], #no-webhid:not([hidden])", {timeout: WAIT_MS});
    return {page, context, errors};
}

async function waitText(page, selector, expected) {
    await page.waitForFunction((s, t) => document.querySelector(s)?.textContent.includes(t), {timeout: WAIT_MS},
        selector, expected);
}
const boxText = boxReader(WAIT_MS);
async function closeBox(page, button = "#box-ok") {
    await page.click(button);
}
async function connect(page) {
    await page.click("#connect");
    await page.waitForSelector("#update:not([disabled])", {timeout: WAIT_MS});
}
// The file chooser that `open` opens, answered with `file`. The interception is in force (a round trip after
// asking for it) before the chooser can open.
async function answerChooser(page, open, file) {
    const chooser = page.waitForFileChooser({timeout: WAIT_MS});
    await page.evaluate(() => 0);
    await open();
    await (await chooser).accept([file]);
}
const chooseFile = (page, file) => answerChooser(page, () => page.click("#update"), file);
const result = (page) => page.evaluate(() => window.vorlixFake.result());

const cases = [];
const only = process.env.VORLIX_WEB_CASE;
function test(name, body) {
    if (!only || name.includes(only)) {
        cases.push({name, body});
    }
}

test("whole update in English, the boot-mode receiver granted in a second chooser", async () => {
    const {page, errors} = await openPage({});
    await connect(page);
    assert.equal(await text(page, "#current"), TEXT.en.current);
    await chooseFile(page, good.file);
    assert.equal((await boxText(page)).trim(), TEXT.en.confirm);
    await closeBox(page);
    await page.waitForSelector("#grant:not([hidden])", {timeout: WAIT_MS});
    await page.click("#grant-button");
    assert.equal((await boxText(page)).trim(), TEXT.en.upgraded);
    assert.match(await text(page, "#rate"), /^\d+\.\d KB\/s$/);
    await closeBox(page);
    await waitText(page, "#current", TEXT.en.after);
    const r = await result(page);
    assert.deepEqual([r.finished, r.writtenLength, r.writtenSum], [true, 4096, good.sum]);
    assert.deepEqual(r.choosers, ["3109,3208", "3208"]);
    assert.deepEqual(errors, []);
});

test("whole update in Chinese, both IDs granted by the policy", async () => {
    const {page, errors} = await openPage({policy: true}, {language: "zh-CN"});
    await page.waitForSelector("#update:not([disabled])", {timeout: WAIT_MS});
    assert.equal(await text(page, "#current"), TEXT.zh.current);
    await chooseFile(page, good.file);
    assert.equal((await boxText(page)).trim(), TEXT.zh.confirm);
    await closeBox(page);
    assert.equal((await boxText(page)).trim(), TEXT.zh.upgraded);
    await closeBox(page);
    const r = await result(page);
    assert.deepEqual([r.finished, r.writtenSum, r.choosers.length], [true, good.sum, 0]);
    assert.deepEqual(errors, []);
});

test("boot mode at start: written at once, no boot request and no second chooser", async () => {
    const {page} = await openPage({boot: true});
    await connect(page);
    await waitText(page, "#notice", TEXT.en.boot);
    await chooseFile(page, good.file);
    await boxText(page);
    await closeBox(page);
    assert.equal((await boxText(page)).trim(), TEXT.en.upgraded);
    const r = await result(page);
    assert.deepEqual([r.finished, r.writtenSum, r.choosers.length], [true, good.sum, 1]);
});

test("second chooser declined, then cancelled: told, nothing written", async () => {
    const {page} = await openPage({choosers: ["grant", "decline"]});
    await connect(page);
    await chooseFile(page, good.file);
    await boxText(page);
    await closeBox(page);
    await page.waitForSelector("#grant:not([hidden])", {timeout: WAIT_MS});
    await page.click("#grant-button");
    await waitText(page, "#notice", TEXT.en.notGranted);
    assert.equal(await page.$eval("#grant", (e) => e.hidden), false, "the user may still grant it");
    await page.click("#grant-cancel");
    await page.waitForSelector("#grant[hidden]", {timeout: WAIT_MS});
    await waitText(page, "#notice", TEXT.en.notGranted);
    const r = await result(page);
    assert.deepEqual([r.writtenLength, r.mode], [0, 1], "left in boot mode, nothing written");
});

// The failures of the write, each told in the dialog's text and with the trace offered as a download.
const NO_REPLY = 0, DISCONNECT = 6, CRC_MISMATCH = 7;
const CMD_WRITE = 0x0003, CMD_VERIFY = 0x00c3;
for (const [name, fault, told] of [
    ["a chunk never acknowledged", {kind: NO_REPLY, command: CMD_WRITE, occurrence: 30, count: -1}, TEXT.en.stopped],
    ["unplugged mid-write", {kind: DISCONNECT, command: CMD_WRITE, occurrence: 40, count: 1}, TEXT.en.gone],
    ["CRC mismatch", {kind: CRC_MISMATCH, command: CMD_VERIFY, occurrence: 0, count: 1}, TEXT.en.verify],
]) {
    test(name, async () => {
        const {page} = await openPage({policy: true, fault});
        await page.waitForSelector("#update:not([disabled])", {timeout: WAIT_MS});
        await chooseFile(page, good.file);
        await boxText(page);
        await closeBox(page);
        const message = await boxText(page);
        assert.ok(message.startsWith(told), message);
        assert.ok(message.includes("vorlix-update-trace.jsonl"), message);
        await closeBox(page);
        assert.equal(await page.$eval("#progress", (e) => e.value), 0, "the bar returns to 0");
        assert.equal((await result(page)).finished, false);
        const trace = await page.$eval("#trace", async (a) => (a.hidden ? "" : (await fetch(a.href)).text()));
        const records = trace.trim().split("\n").map((l) => JSON.parse(l));
        assert.ok(records.some((r) => r.kind === "out"), "the reports are in the trace");
        assert.equal(records.at(-1).kind, "failure");
    });
}

// The browser's word on a report can come long after the receiver's answer: the write goes on at the answer,
// and a report refused after it was answered fails a write that follows: the update stops there.
test("the browser's word on each report only after the answer: the update goes on at the answers", async () => {
    const {page, errors} = await openPage({policy: true, lateWord: true});
    await page.waitForSelector("#update:not([disabled])", {timeout: WAIT_MS});
    await chooseFile(page, good.file);
    await boxText(page);
    await closeBox(page);
    assert.equal((await boxText(page)).trim(), TEXT.en.upgraded);
    const r = await result(page);
    assert.deepEqual([r.finished, r.writtenSum], [true, good.sum]);
    assert.deepEqual(errors, []);
});

test("a report refused after its answer: the update stops at the next write", async () => {
    const refuseAt = 12;
    const {page} = await openPage({policy: true, refuseAt});
    await page.waitForSelector("#update:not([disabled])", {timeout: WAIT_MS});
    await chooseFile(page, good.file);
    await boxText(page);
    await closeBox(page);
    const message = await boxText(page);
    assert.ok(message.includes("vorlix-update-trace.jsonl"), message);
    await closeBox(page);
    const r = await result(page);
    assert.equal(r.finished, false);
    // The refusal comes in the same task as the answer: the write after it may have been sent before it
    // was told, none after that.
    const written = await page.evaluate(() => window.vorlixFake.log.written);
    assert.ok(written >= refuseAt + 1 && written <= refuseAt + 2, `${written} reports sent`);
});

for (const [name, file, told] of [
    ["wrong type: refused from the header, no question", wrongType.file, TEXT.en.wrongType],
    ["file too large: refused from the header, its body never read", large, TEXT.en.large],
]) {
    test(name, async () => {
        const {page} = await openPage({policy: true});
        await page.waitForSelector("#update:not([disabled])", {timeout: WAIT_MS});
        await chooseFile(page, file);
        let message = await boxText(page);
        if (file === large) {
            await closeBox(page);  // the confirmation: the rest of the rules come once it is confirmed
            message = await boxText(page);
        }
        assert.ok(message.startsWith(told), message);
        await closeBox(page);
        const r = await result(page);
        assert.deepEqual([r.writtenLength, r.finished], [0, false]);
    });
}

test("the keyboard alone", async () => {
    const {page} = await openPage({});
    const focused = () => page.evaluate(() => document.activeElement.id);
    await page.keyboard.press("Tab");
    assert.equal(await focused(), "connect");
    await page.keyboard.press("Enter");
    await page.waitForSelector("#update:not([disabled])", {timeout: WAIT_MS});
    await page.keyboard.press("Tab");
    assert.equal(await focused(), "update");
    await answerChooser(page, () => page.keyboard.press("Enter"), good.file);
    await boxText(page);
    assert.equal(await focused(), "box-ok");
    await page.keyboard.press("Enter");
    await page.waitForSelector("#grant:not([hidden])", {timeout: WAIT_MS});
    assert.equal(await focused(), "grant-button");
    await page.keyboard.press("Enter");
    assert.equal((await boxText(page)).trim(), TEXT.en.upgraded);
    await page.keyboard.press("Escape");
    await page.waitForSelector("#box:not([open])", {timeout: WAIT_MS});
    assert.equal((await result(page)).finished, true);
});

test("the accessibility tree: a named progress bar, a live notice line, named buttons", async () => {
    const {page} = await openPage({});
    const cdp = await page.createCDPSession();
    const {nodes} = await cdp.send("Accessibility.getFullAXTree");
    const named = (role) => nodes.filter((n) => n.role?.value === role).map((n) => n.name?.value);
    assert.deepEqual(named("progressbar"), ["Progress"]);
    assert.ok(named("button").includes("Connect the receiver"));
    assert.ok(named("button").includes("USB Update"));
    const status = nodes.find((n) => n.role?.value === "status");
    assert.ok(status, "the notice line is a status region");
    const live = status.properties.find((p) => p.name === "live");
    assert.equal(live?.value.value, "polite");
    assert.ok(nodes.some((n) => n.name?.value?.includes(TEXT.en.notConnected ?? "No receiver is allowed yet")));
});

test("no WebHID: told in both languages", async () => {
    const {page} = await openPage({noHid: true});
    assert.ok((await text(page, "#no-webhid-en")).startsWith(TEXT.en.noWebHid));
    assert.ok((await text(page, "#no-webhid-zh")).startsWith(TEXT.zh.noWebHid));
    assert.equal(await page.$eval("#app", (e) => e.hidden), true);
});

if (screenshotDir) {
    test("screenshots at 100 % and 200 % in both languages", async () => {
        fs.mkdirSync(screenshotDir, {recursive: true});
        for (const [language, tag] of [["en-US", "en"], ["zh-CN", "zh"]]) {
            for (const scale of [1, 2]) {
                const {page} = await openPage({policy: true}, {language, scale});
                await page.waitForSelector("#update:not([disabled])", {timeout: WAIT_MS});
                const file = path.join(screenshotDir, `web-${tag}-${scale * 100}.png`);
                await page.screenshot({path: file, fullPage: true});
                const png = fs.readFileSync(file);
                assert.equal(png.readUInt32BE(16), 760 * scale, "drawn at the device scale");
            }
        }
    });
}

// A few cases at a time, each in a browser context of its own.
let failed = 0;
const CONCURRENCY = Number(process.env.VORLIX_WEB_JOBS || 3);
async function run(c) {
    const start = Date.now();
    const pages = [];
    try {
        await casePages.run(pages, c.body);
        return `ok   ${c.name} (${((Date.now() - start) / 1000).toFixed(1)} s)`;
    } catch (e) {
        failed += 1;
        let out = `FAIL ${c.name}: ${e.stack || e}`;
        for (const p of pages) {
            out += "\n  errors: " + JSON.stringify(p.vorlixErrors) + " console: " + JSON.stringify(p.vorlixConsole);
            out += "\n  page: " + JSON.stringify(await p.evaluate(() => ({
                notice: document.getElementById("notice").textContent,
                box: document.getElementById("box").open ? document.getElementById("box-text").textContent : null,
                boxes: document.getElementById("box").dataset.count, fake: window.vorlixFake?.log,
            })).catch((x) => String(x)));
        }
        return out;
    } finally {
        for (const p of pages) {
            await p.browserContext().close().catch(() => {});
        }
    }
}
const pending = [...cases];
await Promise.all(Array.from({length: CONCURRENCY}, async () => {
    while (pending.length > 0) {
        console.log(await run(pending.shift()));
    }
}));
await closeChromium(chromium);
server.close();
fs.rmSync(dir, {recursive: true, force: true});
console.log(`${cases.length - failed} of ${cases.length} passed in ${((Date.now() - T0) / 1000).toFixed(1)} s`);
process.exit(failed ? 1 : 0);
