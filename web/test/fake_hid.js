// A navigator.hid in front of the receiver model (receiver.js, the model compiled to wasm), for the page's
// tests. It keeps to what Chromium's WebHID does where the page could tell: a device the user has not granted
// is not listed, the boot-mode receiver is another device that needs its own grant (or the enterprise
// policy), a report ID 0 on the numbered normal-mode device and a report longer than 64 bytes are refused,
// and a device that leaves fires `disconnect` and refuses every later call. The test sets
// window.vorlixFakeConfig before the page loads: {boot, version, fault, policy, choosers: ["grant",
// "decline", ...], noHid, lateWord, refuseAt}. lateWord: the browser's word on a report (sendReport's promise)
// comes only once the next report is sent or the device has left, after the receiver's answer, as a busy
// machine's browser can have it; refuseAt: the report of that index (from 0) is answered, and then refused.
"use strict";

(() => {
    const config = Object.assign({boot: false, version: 210, fault: null, policy: false, choosers: [],
        noHid: false, lateWord: false, refuseAt: -1}, window.vorlixFakeConfig || {});
    if (config.noHid) {
        // A browser without WebHID (Firefox, Safari).
        delete Navigator.prototype.hid;
        return;
    }
    const VENDOR = 0x1d7a;
    const NORMAL = 0x3109;
    const BOOT = 0x3208;
    const REENUMERATE_MS = 80;
    const log = {choosers: [], written: 0, events: []};
    let held = [];  // the word on reports sent, not given yet (lateWord)
    const giveWord = () => {
        for (const settle of held.splice(0)) {
            settle();
        }
    };
    const modelReady = ReceiverModule().then((m) => {
        const f = config.fault || {kind: -1, command: 0, occurrence: 0, count: 1};
        m._rx_reset(config.boot ? 1 : 0, config.version, f.kind, f.command, f.occurrence, f.count);
        return m;
    });

    const hid = new EventTarget();
    const granted = new Set();
    let present = null;  // the receiver's device now, granted or not

    class FakeDevice extends EventTarget {
        constructor(productId) {
            super();
            this.vendorId = VENDOR;
            this.productId = productId;
            this.productName = "Receiver";
            this.collections = [];
            this.opened = false;
            this.gone = false;
            this.oninputreport = null;
        }
        async open() {
            if (this.gone) {
                throw new DOMException("Failed to open the device.", "NotFoundError");
            }
            this.opened = true;
        }
        async close() {
            this.opened = false;
        }
        async forget() {
            granted.delete(this);
        }
        async sendReport(reportId, data) {
            giveWord();
            const index = log.written;
            const bytes = data instanceof ArrayBuffer ? new Uint8Array(data)
                : new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
            const numbered = this.productId === NORMAL;
            if (this.gone || !this.opened || bytes.length > 64 || (numbered && reportId === 0) ||
                (!numbered && reportId !== 0)) {
                throw new DOMException("Failed to write the report.", "NotAllowedError");
            }
            const m = await modelReady;
            const report = new Uint8Array(1 + bytes.length);
            report[0] = reportId;
            report.set(bytes, 1);
            const at = m._malloc(report.length);
            m.HEAPU8.set(report, at);
            const change = m._rx_handle(at, report.length);
            m._free(at);
            log.written += 1;
            const replies = [];
            for (let i = 0; i < m._rx_reply_count(); ++i) {
                const p = m._rx_reply_data(i);
                replies.push(m.HEAPU8.slice(p, p + m._rx_reply_length(i)));
            }
            let refuse = null;
            const refused = new Promise((resolve, reject) => {
                refuse = () => reject(new DOMException("Failed to write the report.", "NotAllowedError"));
            });
            setTimeout(() => {
                if (index === config.refuseAt) {
                    refuse();  // in the same task as its answer
                }
                for (const r of replies) {
                    this.deliver(r);
                }
            }, 0);
            busChange(this, change, m);
            if (index === config.refuseAt) {
                await refused;
            } else if (config.lateWord && !this.gone) {
                await new Promise((resolve) => held.push(resolve));
            }
        }
        deliver(report) {
            if (this.gone || !this.opened) {
                return;
            }
            const event = new Event("inputreport");
            event.device = this;
            event.reportId = report[0];
            event.data = new DataView(report.slice(1).buffer);
            this.dispatchEvent(event);
        }
    }

    function dispatch(type, device) {
        log.events.push(type + " " + device.productId.toString(16));
        if (!granted.has(device)) {
            return;  // the browser tells a page only of the devices it was granted
        }
        const event = new Event(type);
        event.device = device;
        hid.dispatchEvent(event);
    }

    function leave(device) {
        giveWord();
        device.gone = true;
        device.opened = false;
        present = null;
        dispatch("disconnect", device);
    }

    function arrive(productId, grant, m) {
        m._rx_set_mode(productId === BOOT ? 1 : 0);
        const device = new FakeDevice(productId);
        present = device;
        if (grant) {
            granted.add(device);
        }
        dispatch("connect", device);
    }

    function busChange(device, change, m) {
        switch (change) {
            case 1:  // pulled
                leave(device);
                break;
            case 2:  // to the boot loader: another device, granted only by the policy or a chooser
                leave(device);
                setTimeout(() => arrive(BOOT, config.policy, m), REENUMERATE_MS);
                break;
            case 3:  // back in normal mode after its last answer; the page was granted that device before
                setTimeout(() => {
                    leave(device);
                    setTimeout(() => arrive(NORMAL, true, m), REENUMERATE_MS);
                }, 20);
                break;
        }
    }

    hid.getDevices = async () => {
        await modelReady;
        return [...granted].filter((d) => !d.gone);
    };
    hid.requestDevice = async (options) => {
        await modelReady;
        const filters = (options && options.filters) || [];
        log.choosers.push(filters.map((f) => f.productId.toString(16)).join(","));
        // The test's answers to the choosers in turn; "grant" once they run out.
        const answer = config.choosers.length > 0 ? config.choosers.shift() : "grant";
        if (answer === "decline") {
            return [];
        }
        // A chooser lists a device as it arrives: the user may open it before the receiver is back.
        for (let waited = 0; !present && waited < 5000; waited += 20) {
            await new Promise((done) => setTimeout(done, 20));
        }
        if (!present) {
            return [];
        }
        if (!filters.some((f) => f.vendorId === present.vendorId && f.productId === present.productId)) {
            return [];
        }
        granted.add(present);
        return [present];
    };
    hid.onconnect = null;
    hid.ondisconnect = null;

    Object.defineProperty(Navigator.prototype, "hid", {get: () => hid, configurable: true});
    window.vorlixFake = {
        log,
        async result() {
            const m = await modelReady;
            return {
                finished: m._rx_finished() === 1, writtenLength: m._rx_written_length(),
                writtenSum: m._rx_written_sum() >>> 0, mode: m._rx_mode(), choosers: log.choosers,
            };
        },
    };
    modelReady.then((m) => {
        const device = new FakeDevice(config.boot ? BOOT : NORMAL);
        m._rx_set_mode(config.boot ? 1 : 0);
        present = device;
        if (config.policy) {
            granted.add(device);
        }
    });
})();
