// The page through the browser's real WebHID, in the guest of scripts/e2e-web.sh: the kernel's HID stack,
// udev, and the receiver model behind /dev/uhid (vorlix-e2e-uhid), granted to the page by the managed policy.
// One browser for every case (it takes minutes to start under emulation); a receiver of its own for each.
//
//   node uhid_test.mjs --origin URL --uhid PROGRAM --firmware DIR [--bench VORLIX_FW]
//
// With --bench it runs no cases: one update from the page and one from vorlix-fw on the same receiver
// program, and prints each one's time per chunk as the receiver measured it, and their ratio.
import assert from "node:assert/strict";
import {spawn} from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import readline from "node:readline";
import {boxReader, closeChromium, launchChromium, text} from "./browser_driver.mjs";

const opts = {};
for (let i = 2; i < process.argv.length; i += 2) {
    opts[process.argv[i].replace(/^--/, "")] = process.argv[i + 1];
}
const T0 = Date.now();
const stamp = () => `${((Date.now() - T0) / 1000).toFixed(1)} s`;
// Bounds for a machine twice as slow as an emulated guest on a busy host: the browser's start, a page's
// load, a whole 16 KiB update (a chunk never acknowledged takes the core's 20 reads of 200 ms).
const START_MS = 600000;
const WAIT_MS = 180000;

// --- The receiver: the program behind /dev/uhid, its event lines awaited as they come.
function receiver(args) {
    const child = spawn(opts.uhid, args, {stdio: ["ignore", "pipe", "inherit"]});
    const lines = [];
    const waiters = [];
    const exited = new Promise((done) => child.on("exit", (code, signal) => done(code ?? signal)));
    const matches = (pattern) => lines.map((l) => l.match(pattern)).filter((m) => m);
    readline.createInterface({input: child.stdout}).on("line", (line) => {
        console.log(`  [${stamp()}] ${line}`);
        lines.push(line);
        for (const w of [...waiters]) {
            const m = matches(w.pattern);
            if (m.length >= w.nth) {
                waiters.splice(waiters.indexOf(w), 1);
                clearTimeout(w.timer);
                w.done(m[w.nth - 1]);
            }
        }
    });
    return {
        // The nth line (from the start) that matches, within `ms`.
        line(pattern, {nth = 1, ms = WAIT_MS} = {}) {
            const seen = matches(pattern);
            if (seen.length >= nth) {
                return Promise.resolve(seen[nth - 1]);
            }
            return new Promise((done, fail) => {
                const w = {pattern, nth, done, timer: setTimeout(() => {
                    waiters.splice(waiters.indexOf(w), 1);
                    fail(new Error(`no receiver line ${pattern} (${nth}) in ${ms} ms; it said: ${lines.join(" | ")}`));
                }, ms)};
                waiters.push(w);
            });
        },
        // Ends it (the device goes with it) and gives its last word, "writes N MICROSECONDS".
        async stop() {
            child.kill("SIGTERM");
            const bound = new Promise((done) => setTimeout(() => done("still running"), 20000));
            const how = await Promise.race([exited, bound]);
            if (how === "still running") {
                child.kill("SIGKILL");
                throw new Error("the receiver program did not end on SIGTERM");
            }
            return this.line(/^uhid: writes (\d+) (\d+)$/, {ms: 1000});
        },
        lines,
    };
}

// --- The firmware: the images the Linux leg writes (scripts/e2e-lib.sh), body after a 28-byte header.
const good = path.join(opts.firmware, "good.dat");
const body = fs.readFileSync(good).subarray(28);
const goodSum = body.reduce((s, b) => s + b, 0);

// --- The browser: the host's Chromium, headless, started once.
console.log(`e2e-web: starting the browser (${stamp()})`);
const chromium = await launchChromium({startMs: START_MS, protocolMs: START_MS});
const {browser} = chromium;
console.log(`e2e-web: the browser is up (${stamp()})`);

const TEXT = {upgraded: "Firmware upgraded!", after: "Firmware in the receiver: 2.16",
    stopped: "The receiver stopped answering at", gone: "The receiver went away during the update"};

const readBox = boxReader(WAIT_MS);
const boxText = async (page) => (await readBox(page)).trim();
// The page, the receiver granted by the policy (no chooser) and named, and the file chosen and confirmed.
async function startUpdate({timed = false} = {}) {
    const page = await browser.newPage();
    if (timed) {
        // Where a chunk's time goes in the page: each report's sendReport until it resolved, until the next
        // input report, and from that input report to the next report sent (the page's own share).
        await page.evaluateOnNewDocument(() => {
            const t = (window.vorlixHidTimes = {sent: [], resolved: [], input: []});
            const send = HIDDevice.prototype.sendReport;
            HIDDevice.prototype.sendReport = function (...a) {
                t.sent.push(performance.now());
                return send.apply(this, a).then((v) => (t.resolved.push(performance.now()), v));
            };
            const heard = new WeakSet();
            const open = HIDDevice.prototype.open;
            HIDDevice.prototype.open = function (...a) {
                if (!heard.has(this)) {
                    heard.add(this);
                    this.addEventListener("inputreport", () => t.input.push(performance.now()));
                }
                return open.apply(this, a);
            };
        });
    }
    const errors = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    page.vorlixErrors = errors;
    await page.goto(opts.origin + "/", {waitUntil: "load", timeout: WAIT_MS});
    await page.waitForSelector("#update:not([disabled])", {timeout: WAIT_MS});
    const chooser = page.waitForFileChooser({timeout: WAIT_MS});
    await page.evaluate(() => 0);
    await page.click("#update");
    await (await chooser).accept([good]);
    await boxText(page);  // the confirmation with both versions
    await page.click("#box-ok");
    return page;
}

async function runCase(name, receiverArgs, body) {
    const start = Date.now();
    const r = receiver(receiverArgs);
    let page;
    try {
        await r.line(/^uhid: present 3109$/);
        page = await startUpdate();
        await body(page, r);
        assert.deepEqual(page.vorlixErrors, []);
        console.log(`ok   ${name} (${((Date.now() - start) / 1000).toFixed(1)} s)`);
        return true;
    } catch (e) {
        let state = "";
        if (page) {
            state = JSON.stringify(await page.evaluate(() => ({
                notice: document.getElementById("notice").textContent,
                box: document.getElementById("box").open ? document.getElementById("box-text").textContent : null,
                current: document.getElementById("current").textContent,
            })).catch((x) => String(x)));
        }
        console.log(`FAIL ${name}: ${e.stack || e}\n  page: ${state}`);
        return false;
    } finally {
        await r.stop().catch((e) => console.log(`  ${name}: ${e.message}`));
        await page?.close().catch(() => {});
    }
}

let failed = 0;
if (!opts.bench) {
    const cases = [
        ["whole update: written, verified, back at the new version", [], async (page, r) => {
            assert.equal(await boxText(page), TEXT.upgraded);
            const [, length, sum, version] = await r.line(/^uhid: finished (\d+) (\d+) (\d+)$/);
            assert.deepEqual([Number(length), Number(sum), Number(version)], [body.length, goodSum, 216]);
            await r.line(/^uhid: present 3109$/, {nth: 2});
            await page.click("#box-ok");
            // Back in normal mode: the page names the version the receiver now reports.
            await page.waitForFunction((t) => document.getElementById("current").textContent.includes(t),
                {timeout: WAIT_MS}, TEXT.after);
        }],
        ["unplugged mid-write: the receiver is gone", ["--unplug-at", "100"], async (page, r) => {
            const told = await boxText(page);
            assert.ok(told.startsWith(TEXT.gone), told);
            await r.line(/^uhid: present 3208$/);
            assert.equal(r.lines.filter((l) => l === "uhid: gone").length, 2, "left for boot mode, then pulled");
        }],
        ["a chunk never acknowledged: the time-out told", ["--no-ack-from", "50"], async (page) => {
            const told = await boxText(page);
            assert.ok(told.startsWith(TEXT.stopped), told);
        }],
    ];
    for (const [name, receiverArgs, body] of cases) {
        if (!(await runCase(name, receiverArgs, body))) {
            failed += 1;
        }
    }
    console.log(`${cases.length - failed} of ${cases.length} passed in ${stamp()}`);
} else {
    // The same image, the same receiver program, the same guest: the time per chunk as the receiver saw the
    // WRITE commands arrive, first to last.
    const perChunk = ([, n, us]) => Number(us) / 1000 / (Number(n) - 1);
    let pageMs = 0;
    let fwMs = 0;
    const r1 = receiver([]);
    await r1.line(/^uhid: present 3109$/);
    const page = await startUpdate({timed: true});
    assert.equal(await boxText(page), TEXT.upgraded);
    await r1.line(/^uhid: finished/);
    pageMs = perChunk(await r1.stop());
    const t = await page.evaluate(() => window.vorlixHidTimes);
    await page.close();
    // Each report paired with the first input report after it, over the reports that had one.
    const median = (v) => v.sort((a, b) => a - b)[Math.floor(v.length / 2)] ?? NaN;
    const resolve = [], answer = [], own = [];
    for (let i = 0, j = 0; i < t.sent.length; ++i) {
        while (j < t.input.length && t.input[j] < t.sent[i]) {
            ++j;
        }
        resolve.push(t.resolved[i] - t.sent[i]);
        if (j < t.input.length && (i + 1 === t.sent.length || t.input[j] < t.sent[i + 1])) {
            answer.push(t.input[j] - t.sent[i]);
            if (i + 1 < t.sent.length) {
                own.push(t.sent[i + 1] - t.input[j]);
            }
        }
    }
    console.log(`bench: in the page, medians over ${t.sent.length} reports: sendReport resolved after ` +
        `${median(resolve).toFixed(1)} ms, the answer in after ${median(answer).toFixed(1)} ms, the next report ` +
        `sent ${median(own).toFixed(1)} ms after the answer`);

    const r2 = receiver([]);
    await r2.line(/^uhid: present 3109$/);
    const fw = spawn(opts.bench, ["flash", good, "--yes"], {stdio: ["ignore", "inherit", "inherit"]});
    const fwRc = await new Promise((done) => fw.on("exit", (code) => done(code)));
    assert.equal(fwRc, 0, "vorlix-fw flash");
    await r2.line(/^uhid: finished/);
    fwMs = perChunk(await r2.stop());
    console.log(`bench: page ${pageMs.toFixed(2)} ms per chunk, vorlix-fw ${fwMs.toFixed(2)} ms per chunk, ` +
        `ratio ${(pageMs / fwMs).toFixed(3)}`);
}
await closeChromium(chromium);
process.exit(failed ? 1 : 0);
