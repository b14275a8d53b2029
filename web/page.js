// The page's flow, in the dialog's order: connect (the browser's chooser, filtered to the receiver), the
// current version, the update button (file, header, confirmation: the module), the boot request, the
// receiver granted in boot mode, the write with its progress and rate, the verify, the end told as the
// dialogs tell it. The firmware file is read here and goes nowhere else.
"use strict";

(async () => {
    // The string table's indices (texts.js, written from text/texts.h at build time).
    const TXT = VORLIX_TXT;
    const BOOT_FILTERS = VORLIX_RECEIVER_FILTERS.filter((f) => f.productId === 0x3208);
    const $ = (id) => document.getElementById(id);
    const page = {};
    const M = await VorlixModule({
        webhid: "hid" in navigator ? makeVorlixWebHid(navigator.hid) : null,
        page,
    });
    // One call into the module at a time: a call that waits (for a report, for the user) hands the thread
    // back to the browser, and the module cannot be entered again until it has returned.
    let queue = Promise.resolve();
    const call = (name, returns, types = [], args = []) => {
        const next = queue.then(() => M.ccall(name, returns, types, args, {async: true}));
        queue = next.catch(() => {});
        return next;
    };
    const text = (index) => {
        if (!Number.isInteger(index)) {
            throw new Error("no such text in the string table");
        }
        return M.ccall("vx_text", "string", ["number"], [index]);
    };
    const fill = (t, argument) => t.replace("%1", argument);

    // The browser's language, as the dialogs take the system's: Chinese (PRC) or English.
    function setLanguage(browserLanguage) {
        let name = browserLanguage || "en";
        if (/^zh(-hans)?(-cn|-sg)?$/i.test(name) || /^zh-hans-/i.test(name)) {
            name = "zh-CN";
        }
        const chinese = M.ccall("vx_set_locale", "number", ["string"], [name]) === 0x0804;
        document.documentElement.lang = chinese ? "zh-CN" : "en";
    }

    if (!("hid" in navigator)) {
        // Told in both languages, whatever the browser's.
        setLanguage("en");
        $("no-webhid-en").textContent = text(TXT.WEB_NO_WEBHID);
        $("downloads").textContent = text(TXT.WEB_DOWNLOADS);
        setLanguage("zh-CN");
        $("no-webhid-zh").textContent = text(TXT.WEB_NO_WEBHID);
        $("no-webhid").hidden = false;
        return;
    }
    setLanguage(navigator.language);

    const ui = {
        connect: $("connect"), update: $("update"), notice: $("notice"), current: $("current"),
        progress: $("progress"), percent: $("percent"), rate: $("rate"), grant: $("grant"),
        grantButton: $("grant-button"), grantCancel: $("grant-cancel"), trace: $("trace"), box: $("box"),
        boxText: $("box-text"), boxOk: $("box-ok"), boxCancel: $("box-cancel"), file: $("file"),
    };
    document.title = text(TXT.TITLE);
    $("title").textContent = text(TXT.TITLE);
    $("instructions").textContent = text(TXT.INSTRUCTIONS);
    $("local-file").textContent = text(TXT.WEB_LOCAL_FILE);
    ui.connect.textContent = text(TXT.WEB_CONNECT);
    ui.update.textContent = text(TXT.USB_UPDATE);
    ui.update.title = text(TXT.BUTTON_DESCRIPTION);
    ui.grantButton.textContent = text(TXT.WEB_GRANT_BUTTON);
    ui.grantCancel.textContent = text(TXT.CANCEL);
    $("progress-label").textContent = text(TXT.PROGRESS_NAME);
    ui.progress.setAttribute("aria-description", text(TXT.PROGRESS_DESCRIPTION));
    ui.boxOk.textContent = text(TXT.OK);
    ui.boxCancel.textContent = text(TXT.CANCEL);
    ui.trace.textContent = text(TXT.WEB_DOWNLOAD_TRACE);
    $("app").hidden = false;

    let receiver = {what: "absent", mode: "normal"};
    let busy = false;

    function notice(t) {
        ui.notice.textContent = t;
    }

    // The module's questions and messages, in one modal box: OK (and Cancel for a question), Esc cancels.
    function ask(t, question) {
        return new Promise((resolve) => {
            ui.boxText.textContent = t;
            ui.boxCancel.hidden = !question;
            const done = (answer) => {
                ui.boxOk.onclick = ui.boxCancel.onclick = ui.box.oncancel = null;
                ui.box.close();
                resolve(answer);
            };
            ui.boxOk.onclick = () => done(true);
            ui.boxCancel.onclick = () => done(false);
            ui.box.oncancel = (event) => {
                event.preventDefault();
                done(false);
            };
            ui.box.showModal();
            ui.box.dataset.count = String(Number(ui.box.dataset.count || 0) + 1);
            ui.boxOk.focus();
        });
    }

    let transferStart = 0;
    // Called for every chunk: the page is drawn again only for what changed, and the rate four times a second
    // (and at the last chunk), so that drawing does not hold up the next chunk.
    let rateShown = 0;
    const show = (element, value) => {
        if (element.textContent !== value) {
            element.textContent = value;
        }
    };
    page.progress = (percent, acknowledged, total) => {
        if (ui.progress.value !== percent) {
            ui.progress.value = percent;
        }
        show(ui.percent, percent + "%");
        if (acknowledged < 0) {
            return;
        }
        const now = performance.now();
        if (acknowledged === 0) {
            transferStart = now;
            rateShown = 0;
            show(ui.rate, "");
            return;
        }
        const seconds = (now - transferStart) / 1000;
        if (seconds > 0 && (now - rateShown >= 250 || acknowledged >= total)) {
            rateShown = now;
            show(ui.rate, fill(text(TXT.WEB_RATE), (acknowledged / 1024 / seconds).toFixed(1)));
        }
    };
    page.step = () => {};
    page.chooseFile = () => new Promise((resolve) => {
        ui.file.value = "";
        ui.file.onchange = () => {
            const f = ui.file.files[0];
            M.chosenFile = f || null;
            resolve(f ? f.name : null);
        };
        ui.file.oncancel = () => resolve(null);
        ui.file.click();
    });
    page.confirm = (t) => ask(t, true);
    page.message = async (t, failure) => {
        if (failure) {
            offerTrace();
        }
        await ask(t, false);
    };

    function offerTrace() {
        const path = M.ccall("vx_trace_path", "string", [], []);
        if (!path) {
            return;
        }
        if (ui.trace.href.startsWith("blob:")) {
            URL.revokeObjectURL(ui.trace.href);
        }
        const bytes = M.FS.readFile(path);
        ui.trace.href = URL.createObjectURL(new Blob([bytes], {type: "application/jsonl"}));
        ui.trace.hidden = false;
    }

    function showReceiver() {
        ui.current.textContent = "";
        if (receiver.what === "supported") {
            notice(receiver.mode === "boot" ? text(TXT.WEB_BOOT_MODE) : "");
            if (receiver.mode === "normal") {
                ui.current.textContent = fill(text(TXT.WEB_CURRENT), receiver.version);
            }
        } else if (receiver.what === "absent") {
            notice(text(TXT.WEB_NOT_CONNECTED));
        } else {
            notice(receiver.message);
        }
        ui.update.disabled = busy || receiver.what !== "supported";
        ui.connect.disabled = busy;
    }

    async function identify() {
        receiver = JSON.parse(await call("vx_identify", "string"));
        showReceiver();
    }

    // After the boot request: the receiver leaves, and comes back as another device. When the browser has
    // granted that one already (the enterprise policy), it is used as soon as it is there; otherwise the
    // user grants it in a second chooser. No time bound here: the user may take as long as they need, and
    // can cancel.
    function bootModeReceiver() {
        return new Promise((resolve) => {
            let settled = false;
            const finish = (granted) => {
                if (settled) {
                    return;
                }
                settled = true;
                navigator.hid.removeEventListener("connect", onConnect);
                ui.grant.hidden = true;
                resolve(granted);
            };
            const onConnect = (event) => {
                if (event.device.productId === 0x3208) {
                    finish(true);
                }
            };
            navigator.hid.addEventListener("connect", onConnect);
            navigator.hid.getDevices().then((devices) => {
                if (devices.some((d) => d.productId === 0x3208)) {
                    finish(true);
                }
            });
            notice(text(TXT.WEB_SWITCHING) + "\n" + text(TXT.WEB_GRANT_BOOT));
            ui.grant.hidden = false;
            ui.grantButton.focus();
            ui.grantButton.onclick = async () => {
                let chosen = [];
                try {
                    chosen = await navigator.hid.requestDevice({filters: BOOT_FILTERS});
                } catch (e) {
                    chosen = [];
                }
                if (chosen.length > 0) {
                    finish(true);
                } else {
                    notice(text(TXT.WEB_BOOT_NOT_GRANTED));
                }
            };
            ui.grantCancel.onclick = () => finish(false);
        });
    }

    async function update() {
        busy = true;
        ui.trace.hidden = true;
        showReceiver();
        try {
            if (!(await call("vx_select", "number"))) {
                return;
            }
            if (receiver.mode === "normal") {
                await call("vx_enter_boot", null);
                if (!(await bootModeReceiver())) {
                    notice(text(TXT.WEB_BOOT_NOT_GRANTED));
                    receiver = {what: "absent", mode: "boot"};
                    return;
                }
                notice("");
            }
            await call("vx_write", "number");
        } finally {
            busy = false;
            page.progress(0, -1, -1);
            const told = ui.notice.textContent;
            await identify();
            if (receiver.what === "absent" && told) {
                notice(told);
            }
        }
    }

    ui.connect.onclick = async () => {
        try {
            await navigator.hid.requestDevice({filters: VORLIX_RECEIVER_FILTERS});
        } catch (e) {
            // Closed without a choice: the page stays as it was.
        }
        await identify();
    };
    ui.update.onclick = () => update();
    // A receiver coming or going while nothing runs: looked at again, as the dialogs do.
    const again = () => {
        if (!busy) {
            identify();
        }
    };
    navigator.hid.addEventListener("connect", again);
    navigator.hid.addEventListener("disconnect", again);
    await identify();
    document.body.dataset.ready = "1";
})();
