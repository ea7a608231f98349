// The run of the browser edition: a Web Worker with its own instance of the
// module (with threads when the page is cross-origin isolated).  It takes a
// set with its settings as the page's instance gives them (kl_input_data), runs it and sends the packed results back; a sweep sends
// every point as it is done.  The page ends the worker to cancel.
'use strict';

const threaded = self.crossOriginIsolated === true;
const script = threaded ? 'klystron-core-mt.js' : 'klystron-core.js';
importScripts(script);

const ready = KlystronCore({
    print() {}, printErr() {},
    // Every thread a run or a sweep may start, and a few to spare: a thread
    // beyond the pool would wait for a worker this busy worker cannot start.
    poolSize: (navigator.hardwareConcurrency || 1) + 4,
    // The threads' workers load the module itself, not this script.
    mainScriptUrlOrBlob: new URL(script, self.location.href).href,
    onRunProgress(pos, high) { postMessage({ type: 'progress', pos, high }); },
    onSweepPoint(index, value, figure, z, feasible) {
        postMessage({ type: 'point', index, value, figure, z, feasible: feasible === 1 });
    },
});

onmessage = async (event) => {
    const core = await ready;
    const m = event.data;
    // The page's language for the messages the module words.
    core.ccall('kl_set_language', null, ['number'], [m.english ? 1 : 0]);
    const input = new Uint8Array(m.input);
    const inputPtr = core._malloc(input.length);
    core.HEAPU8.set(input, inputPtr);
    try {
        if (m.type === 'run') {
            const outcome = core.ccall('kl_run', 'number', ['number', 'number'], [inputPtr, m.threads]);
            if (outcome !== 0) {
                postMessage({ type: 'failed', outOfMemory: outcome === 2, message: `outcome ${outcome}` });
                return;
            }
            const ptr = core.ccall('kl_packed_data', 'number', [], []);
            const size = core.ccall('kl_packed_size', 'number', [], []);
            const packed = core.HEAPU8.slice(ptr, ptr + size).buffer;
            postMessage({ type: 'done', packed }, [packed]);
        } else if (m.type === 'sweep') {
            const message = core.ccall('kl_sweep', 'string', ['number', 'string', 'string', 'number'],
                [inputPtr, m.axis, m.objective, m.threads]);
            postMessage({ type: 'sweep-done', message });
        }
    } finally {
        core._free(inputPtr);
    }
};
