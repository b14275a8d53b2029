// What the page's two drivers share: Debian's Chromium started headless with nothing downloaded and nothing
// reaching out, and the page's boxes read as they open.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import puppeteer from "puppeteer-core";

// The browser and the profile folder it was given, which `closeChromium` removes.
export async function launchChromium({startMs, protocolMs}) {
    const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), "vorlix-chromium-"));
    const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        `--user-data-dir=${userDataDir}`];
    if (process.getuid && process.getuid() === 0) {
        args.push("--no-sandbox");  // Chromium refuses its sandbox to root
    }
    const browser = await puppeteer.launch({executablePath: "/usr/bin/chromium", headless: true, args, userDataDir,
        timeout: startMs, protocolTimeout: protocolMs});
    return {browser, userDataDir};
}

export async function closeChromium({browser, userDataDir}) {
    await browser.close().catch(() => {});
    fs.rmSync(userDataDir, {recursive: true, force: true});
}

export const text = (page, selector) => page.$eval(selector, (e) => e.textContent);

// A reader of the next box the page opens (the page counts them): its text once it is open, within waitMs.
export function boxReader(waitMs) {
    const boxesSeen = new WeakMap();
    return async (page) => {
        const n = (boxesSeen.get(page) || 0) + 1;
        await page.waitForFunction((k) => Number(document.getElementById("box").dataset.count || 0) >= k &&
            document.getElementById("box").open, {timeout: waitMs}, n);
        boxesSeen.set(page, n);
        return text(page, "#box-text");
    };
}
