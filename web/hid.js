// WebHID for the module (device/webhid/webhid_bus.cpp): the receivers granted to this page, each under a key
// of its own, their input reports queued from the open on, and reads that end on a report, the device's
// disconnect or their time-out.
"use strict";

// The receiver in normal mode and in boot mode: the only devices the page asks for.
const VORLIX_RECEIVER_FILTERS = [
    {vendorId: 0x1d7a, productId: 0x3109},
    {vendorId: 0x1d7a, productId: 0x3208},
];

function makeVorlixWebHid(hid) {
    const READ_TIMED_OUT = -1;
    const READ_GONE = -2;
    const byDevice = new Map();  // HIDDevice -> entry
    const byKey = new Map();     // key -> entry
    let nextKey = 1;
    let listed = [];

    function isReceiver(device) {
        return VORLIX_RECEIVER_FILTERS.some((f) => f.vendorId === device.vendorId && f.productId === device.productId);
    }

    function wakeAll(entry, value) {
        for (const waiter of entry.waiters.splice(0)) {
            clearTimeout(waiter.timer);
            waiter.resolve(value);
        }
    }

    function entryOf(device) {
        let entry = byDevice.get(device);
        if (!entry) {
            entry = {key: nextKey++, device, queue: [], waiters: [], opens: 0, gone: false};
            device.addEventListener("inputreport", (event) => {
                const data = new Uint8Array(event.data.buffer, event.data.byteOffset, event.data.byteLength);
                const report = new Uint8Array(1 + data.length);
                report[0] = event.reportId;
                report.set(data, 1);
                const waiter = entry.waiters.shift();
                if (waiter) {
                    clearTimeout(waiter.timer);
                    waiter.resolve(report);
                } else {
                    entry.queue.push(report);
                }
                entry.answered?.();
            });
            byDevice.set(device, entry);
            byKey.set(entry.key, entry);
        }
        return entry;
    }

    hid.addEventListener("disconnect", (event) => {
        const entry = byDevice.get(event.device);
        if (entry) {
            entry.gone = true;
            wakeAll(entry, READ_GONE);
        }
    });

    return {
        // The receivers granted and present, in the browser's order: how many, or -1 when it cannot say.
        async refresh() {
            try {
                const devices = await hid.getDevices();
                listed = devices.filter(isReceiver).map((d) => entryOf(d)).filter((e) => !e.gone);
                return listed.length;
            } catch (e) {
                return -1;
            }
        },
        entry(i) {
            const e = listed[i];
            return {key: e.key, vendorId: e.device.vendorId, productId: e.device.productId};
        },
        // 0 opened, 1 not there, 2 the browser refused (another program holds it).
        async open(key) {
            const entry = byKey.get(key);
            if (!entry || entry.gone) {
                return 1;
            }
            try {
                if (!entry.device.opened) {
                    entry.queue = [];
                    entry.refused = false;
                    await entry.device.open();
                }
            } catch (e) {
                return 2;
            }
            entry.opens += 1;
            return 0;
        },
        close(key) {
            const entry = byKey.get(key);
            if (!entry || entry.opens === 0) {
                return;
            }
            entry.opens -= 1;
            if (entry.opens === 0 && entry.device.opened && !entry.gone) {
                entry.device.close().catch(() => {});
            }
        },
        // The report ID in byte 0, as the core hands reports over; 1 when the browser took the report, or
        // when the receiver answered before the browser said so: the browser's word comes after a round trip
        // of its own, which can take longer than the receiver's answer (ten times as long in a busy emulated
        // machine), and the answer is queued for the read that follows. A report refused after an answer came
        // fails the next write instead.
        async write(key, report) {
            const entry = byKey.get(key);
            if (!entry || entry.gone) {
                return 0;
            }
            if (entry.refused) {
                entry.refused = false;
                return 0;
            }
            const sent = entry.device.sendReport(report[0], report.subarray(1)).then(() => 1, () => 0);
            const answered = new Promise((resolve) => {
                entry.answered = () => resolve(-1);
            });
            const first = await Promise.race([sent, answered]);
            entry.answered = null;
            if (first === -1) {
                sent.then((taken) => {
                    entry.refused = entry.refused || taken === 0;
                });
                return 1;
            }
            return first;
        },
        read(key, timeoutMs) {
            const entry = byKey.get(key);
            if (!entry || entry.gone) {
                return Promise.resolve(READ_GONE);
            }
            if (entry.queue.length > 0) {
                return Promise.resolve(entry.queue.shift());
            }
            return new Promise((resolve) => {
                const waiter = {resolve, timer: 0};
                waiter.timer = setTimeout(() => {
                    entry.waiters.splice(entry.waiters.indexOf(waiter), 1);
                    resolve(READ_TIMED_OUT);
                }, timeoutMs);
                entry.waiters.push(waiter);
            });
        },
    };
}
