// The page: the window of the browser edition over the module (WebCore.cpp).
//
// The page's own instance of the module holds the parameter set, the shown
// results and draws from them; every run goes to a Web Worker (worker.js),
// which hands back the packed results.  Cancel ends that worker: the shown
// results and their set stay as they were.
'use strict';

const $ = (id) => document.getElementById(id);
const WHEEL_STEP_FACTOR = 0.8;  // one notch shows this part of the ranges
const MIN_DRAG_PIXELS = 4;
const GRAPH_FONT = 'KlystronGraphFont';

const state = {
    core: null,
    kind: 0,
    zoom: null,           // [x0, x1, y0, y1] or null for the whole graph
    logicalWidth: 600,    // the graph area (CSS pixels): the size of saved pictures
    logicalHeight: 414,
    scale: 1,             // device pixels per CSS pixel the graph is drawn at
    width: 600,           // the canvas (device pixels)
    height: 414,
    fixedSize: null,      // [w, h] from ?size=WxH
    worker: null,
    running: null,        // 'run' | 'sweep' while a worker works
    isolated: self.crossOriginIsolated === true,
    threads: self.crossOriginIsolated === true ? (navigator.hardwareConcurrency || 1) : 1,
    sweepPoints: [],
};

// ---- The module's interface ----

const api = {};
function bindApi(core) {
    const s = 'string', n = 'number';
    const f = (name, ret, args) => { api[name] = core.cwrap(name, ret, args); };
    f('kl_set_language', null, [n]);
    f('kl_fields_json', s, []);
    f('kl_graph_kinds_json', s, []);
    f('kl_input_data', n, []);
    f('kl_input_size', n, []);
    f('kl_set_defaults', null, []);
    f('kl_form_texts', s, []);
    f('kl_apply_form', s, [s]);
    f('kl_set_space_charge', null, [n]);
    f('kl_space_charge', n, []);
    f('kl_shown_space_charge', n, []);
    f('kl_open', s, [s, s]);
    f('kl_open_tube', s, [s, s]);
    f('kl_save', n, [s, n]);
    f('kl_revert', null, []);
    f('kl_alloc', n, [n]);
    f('kl_take_results', n, []);
    f('kl_warning', s, []);
    f('kl_set_font', null, [n, s, n, n, n, n, n, n]);
    f('kl_render', n, [n, n, n, n, n, n, n, n, n]);
    f('kl_render_texts', s, []);
    f('kl_whole_ranges', s, [n]);
    f('kl_zoom', s, [n, n, n, n, n, n, n, n, n, n, n, n, n, n]);
    f('kl_describe', s, [n, n, n, n, n, n, n, n, n, n, n]);
    f('kl_write_csv', n, [s]);
    f('kl_save_types_json', s, []);
    f('kl_write_picture', n, [s, s, n, n, n, n, n, n, n, n, n]);
}

function zoomArgs() {
    const z = state.zoom;
    return z ? [1, z[0], z[1], z[2], z[3]] : [0, 0, 0, 0, 0];
}

// ---- Messages ----

function showMessage(caption, text) {
    return new Promise((resolve) => {
        $('message-caption').textContent = caption;
        $('message-text').textContent = text;
        const dialog = $('message-dialog');
        dialog.addEventListener('close', () => resolve(), { once: true });
        dialog.showModal();
    });
}

function setStatus(text) { $('status').textContent = text; }

// ---- Drawing ----

function graphContext() { return $('graph').getContext('2d'); }

// The graph of the shown results by the program's renderer into a 2D
// context of w × h device pixels at `scale`: its raster, then its texts with
// the browser's glyphs of the shipped DejaVu Sans, each character at the
// renderer's whole-pixel advance.
function renderInto(ctx, w, h, scale) {
    const ptr = api.kl_render(state.kind, w, h, scale, ...zoomArgs());
    if (!ptr) return false;
    const pixels = new Uint8ClampedArray(state.core.HEAPU8.buffer, ptr, w * h * 4);
    ctx.putImageData(new ImageData(new Uint8ClampedArray(pixels), w, h), 0, 0);
    const placed = JSON.parse(api.kl_render_texts());
    ctx.font = `${placed.pixels}px ${GRAPH_FONT}`;
    ctx.textBaseline = 'alphabetic';
    ctx.textAlign = 'left';
    for (const t of placed.texts) {
        ctx.save();
        if (t.clip) {
            ctx.beginPath();
            ctx.rect(t.clip[0], t.clip[1], t.clip[2] - t.clip[0], t.clip[3] - t.clip[1]);
            ctx.clip();
        }
        ctx.fillStyle = `rgb(${t.colour[0]},${t.colour[1]},${t.colour[2]})`;
        let x = t.x;
        const baseline = t.y + placed.ascent;
        for (let i = 0; i < t.text.length; ) {
            const code = t.text.codePointAt(i);
            const units = code > 0xFFFF ? 2 : 1;
            if (code !== 0x20) ctx.fillText(String.fromCodePoint(code), x, baseline);
            for (let k = 0; k < units; ++k) x += t.advances[i + k] || 0;
            i += units;
        }
        ctx.restore();
    }
    return true;
}

function drawGraph() {
    const canvas = $('graph');
    if (canvas.width !== state.width || canvas.height !== state.height) {
        canvas.width = state.width;
        canvas.height = state.height;
    }
    canvas.style.width = `${state.logicalWidth}px`;
    canvas.style.height = `${state.logicalHeight}px`;
    renderInto(graphContext(), state.width, state.height, state.scale);
    updateTitle();
}

// The picture as saved: one pixel per CSS pixel of the graph area, whatever
// the screen's density (the screen's canvas itself at scale 1).
function pictureContext() {
    if (state.scale === 1) return graphContext();
    const canvas = document.createElement('canvas');
    canvas.width = state.logicalWidth;
    canvas.height = state.logicalHeight;
    const ctx = canvas.getContext('2d');
    renderInto(ctx, canvas.width, canvas.height, 1);
    // The screen's picture is drawn again for the next texts it is asked for.
    api.kl_render(state.kind, state.width, state.height, state.scale, ...zoomArgs());
    return ctx;
}

function updateTitle() {
    const train = api.kl_shown_space_charge() === 1;
    document.title = TEXTS.title + (train ? TEXTS.trainSuffix : '');
}

function fitCanvas() {
    if (state.fixedSize) {
        [state.logicalWidth, state.logicalHeight] = state.fixedSize;
    } else {
        const area = $('graph-area');
        state.logicalWidth = Math.max(100, Math.floor(area.clientWidth));
        state.logicalHeight = Math.max(100, Math.floor(area.clientHeight));
    }
    state.width = Math.round(state.logicalWidth * state.scale);
    state.height = Math.round(state.logicalHeight * state.scale);
}

// ---- Runs in the worker ----

function setBusy(what) {
    state.running = what;
    const busy = what !== null;
    for (const id of ['open', 'save', 'params', 'sweep', 'train', 'sweep-run']) $(id).disabled = busy;
    $('cancel').hidden = !busy;
    $('progress').hidden = !busy;
    if (busy) { $('progress').value = 0; }
}

function makeWorker() {
    const worker = new Worker('worker.js');
    worker.onmessage = (e) => onWorkerMessage(e.data);
    worker.onerror = (e) => {
        setBusy(null);
        showMessage(TEXTS.error, String(e.message || e));
    };
    return worker;
}

// The set being edited with its settings, as the worker's instance takes it.
function currentSetBytes() {
    const ptr = api.kl_input_data();
    return state.core.HEAPU8.slice(ptr, ptr + api.kl_input_size());
}

function startRun() {
    if (!state.worker) state.worker = makeWorker();
    const lwf = currentSetBytes();
    setBusy('run');
    setStatus(TEXTS.statusRunning);
    state.runStarted = performance.now();
    state.worker.postMessage({ type: 'run', input: lwf, threads: state.isolated ? 0 : 1,
        english: PAGE_LANGUAGE === 'en' }, [lwf.buffer]);
}

function startSweep(axis, objective) {
    if (!state.worker) state.worker = makeWorker();
    const lwf = currentSetBytes();
    state.sweepPoints = [];
    state.sweepCount = Number($('sweep-count').value) || 1;
    drawSweep();
    setBusy('sweep');
    setStatus(TEXTS.statusRunning);
    state.worker.postMessage({ type: 'sweep', input: lwf, axis, objective,
        threads: state.isolated ? state.threads : 1, english: PAGE_LANGUAGE === 'en' }, [lwf.buffer]);
}

function cancelRun() {
    if (!state.running) return;
    // A worker that computes does not read messages: it is ended, and the
    // next run starts a new one.  The shown results were never touched.
    state.worker.terminate();
    state.worker = null;
    const wasRun = state.running === 'run';
    setBusy(null);
    if (wasRun) {
        api.kl_revert();
        $('train').checked = api.kl_space_charge() === 1;
    }
    setStatus(TEXTS.statusCancelled);
}

function onWorkerMessage(m) {
    if (m.type === 'progress') {
        $('progress').max = m.high || 1;
        $('progress').value = m.pos;
    } else if (m.type === 'done') {
        setBusy(null);
        const bytes = new Uint8Array(m.packed);
        const ptr = api.kl_alloc(bytes.length);
        state.core.HEAPU8.set(bytes, ptr);
        if (!api.kl_take_results()) {
            showMessage(TEXTS.error, 'results do not belong to the set');
            return;
        }
        state.zoom = null;
        setStatus(TEXTS.statusDone);
        // From the request to the results in the page (the benchmark reads it).
        state.lastRunMs = performance.now() - state.runStarted;
        drawGraph();
        const warning = api.kl_warning();
        if (warning) showMessage(TEXTS.warning, warning);
    } else if (m.type === 'failed') {
        setBusy(null);
        api.kl_revert();
        setStatus('');
        showMessage(TEXTS.error, m.outOfMemory ? Tr('Недостаточно памяти') : m.message);
    } else if (m.type === 'point') {
        state.sweepPoints.push(m);
        $('progress').max = state.sweepCount;
        $('progress').value = state.sweepPoints.length;
        drawSweep();
    } else if (m.type === 'sweep-done') {
        setBusy(null);
        if (m.message) {
            showMessage(TEXTS.error, m.message);
            return;
        }
        setStatus(TEXTS.statusDone);
        const feasible = state.sweepPoints.filter((p) => p.feasible && Number.isFinite(p.figure));
        const best = feasible.reduce((b, p) => (!b || p.figure > b.figure ? p : b), null);
        $('sweep-status').textContent = TEXTS.sweepDone(state.sweepPoints.length,
            best ? Format(Tr('{figure} при {value}'),
                { figure: best.figure.toPrecision(4), value: best.value.toPrecision(4) }) : '');
    }
}

// ---- The form (from the module's field table) ----

let formEntries = [];  // the inputs in exchange order

function buildForm() {
    const fields = JSON.parse(api.kl_fields_json());
    const single = $('params-single'), tubes = $('params-tubes');
    single.textContent = '';
    tubes.textContent = '';
    formEntries = [];
    const head = tubes.insertRow();
    head.insertCell();
    for (let k = 0; k < 9; ++k) head.insertCell().textContent = TEXTS.tube(k + 1);
    fields.forEach((field) => {
        const range = field.kind === 'finite' ? '' : ` [${field.min}..${field.max}]`;
        if (!field.perTube) {
            const row = single.insertRow();
            row.insertCell().textContent = field.name;
            const input = document.createElement('input');
            input.dataset.option = field.option;
            input.title = field.name + range;
            row.insertCell().appendChild(input);
            row.insertCell().textContent = range;
            formEntries.push(input);
        } else {
            const row = tubes.insertRow();
            row.insertCell().textContent = field.name + range;
            for (let k = 0; k < 9; ++k) {
                const input = document.createElement('input');
                input.dataset.option = field.option;
                input.dataset.tube = String(k);
                input.title = `${field.name}, ${TEXTS.tube(k + 1)}`;
                row.insertCell().appendChild(input);
                formEntries.push(input);
            }
        }
    });
    const resonators = formEntries.find((e) => e.dataset.option === '--resonators');
    resonators.addEventListener('input', updateTubeColumns);
}

// Columns of the tubes beyond the resonators' count are greyed, as in the
// dialog; a text that is not a count 2 … 10 keeps the last valid one.
let lastResonators = 2;
function updateTubeColumns() {
    const resonators = formEntries.find((e) => e.dataset.option === '--resonators');
    const n = Number(resonators.value.trim());
    if (Number.isInteger(n) && n >= 2 && n <= 10) lastResonators = n;
    for (const e of formEntries) {
        if (e.dataset.tube !== undefined) e.disabled = Number(e.dataset.tube) >= lastResonators - 1;
    }
}

function openParams() {
    const texts = api.kl_form_texts().split('\n');
    formEntries.forEach((e, i) => { e.value = texts[i] ?? ''; });
    lastResonators = 2;
    updateTubeColumns();
    $('params-dialog').showModal();
}

async function acceptParams(event) {
    event.preventDefault();
    const result = JSON.parse(api.kl_apply_form(formEntries.map((e) => e.value).join('\n')));
    if (!result.ok) {
        await showMessage(result.caption, result.message);
        const entry = formEntries[result.entry];
        if (entry) { entry.disabled = false; entry.focus(); entry.select(); }
        return;
    }
    $('params-dialog').close();
    startRun();
}

// ---- Files ----

function download(bytes, name, mime) {
    const url = URL.createObjectURL(new Blob([bytes], { type: mime }));
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
}

function readBack(path) {
    const bytes = state.core.FS.readFile(path);
    state.core.FS.unlink(path);
    return bytes;
}

const MIME = { lwf: 'application/octet-stream', csv: 'text/csv', bmp: 'image/bmp', png: 'image/png', emf: 'image/emf' };

async function saveFile() {
    const type = state.saveTypes.find((t) => t.id === $('save-type').value);
    const name = 'noname.' + type.ext;
    const path = '/save.' + type.ext;
    const mime = MIME[type.id] || 'application/octet-stream';
    const w = state.logicalWidth, h = state.logicalHeight;
    let ok;
    if (type.id === 'lwf') {
        ok = api.kl_save(path, 0);
    } else if (type.id === 'csv') {
        ok = api.kl_write_csv(path);
    } else {
        // A picture format of the program's table, from what the canvas shows.
        const picture = pictureContext();
        const rgba = picture.getImageData(0, 0, w, h).data;
        const ptr = state.core._malloc(rgba.length);
        state.core.HEAPU8.set(rgba, ptr);
        ok = api.kl_write_picture(type.id, path, ptr, w, h, state.kind, ...zoomArgs());
        state.core._free(ptr);
        if (ok === -1) {
            // The table leaves this encoder to the front end: the browser's.
            const blob = await new Promise((resolve) => picture.canvas.toBlob(resolve, mime));
            if (blob) { download(blob, name, mime); return; }
            ok = 0;
        }
    }
    if (ok !== 1) {
        showMessage(TEXTS.error, TEXTS.saveFailed);
        return;
    }
    download(readBack(path), name, mime);
}

// A parameter file (.lwf and any other name), or a tube file (.toml) in
// physical units with its model settings.
async function openFile(file) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    let refused;
    if (/\.toml$/i.test(file.name)) {
        refused = api.kl_open_tube(new TextDecoder().decode(bytes), file.name);
    } else {
        state.core.FS.writeFile('/open.lwf', bytes);
        refused = api.kl_open('/open.lwf', file.name);
        state.core.FS.unlink('/open.lwf');
    }
    if (refused) {
        showMessage(TEXTS.error, refused);
        return;
    }
    $('train').checked = api.kl_space_charge() === 1;
    startRun();
}

// ---- The pointer over the graph: readout and zoom ----

function pointerAt(event) {
    const r = $('graph').getBoundingClientRect();
    return [(event.clientX - r.left) * state.width / r.width, (event.clientY - r.top) * state.height / r.height];
}

function setZoom(json) {
    const z = JSON.parse(json);
    const whole = JSON.parse(api.kl_whole_ranges(state.kind));
    state.zoom = z.every((v, i) => v === whole[i]) ? null : z;
    drawGraph();
}

let drag = null;
function onPointerMove(event) {
    const [x, y] = pointerAt(event);
    $('readout').textContent = api.kl_describe(state.kind, state.width, state.height, state.scale, ...zoomArgs(), x, y);
    if (drag) {
        const rubber = $('rubber');
        const r = $('graph').getBoundingClientRect(), a = $('graph-area').getBoundingClientRect();
        const sx = r.width / state.width;
        rubber.hidden = false;
        rubber.style.left = `${r.left - a.left + Math.min(drag[0], x) * sx}px`;
        rubber.style.top = `${r.top - a.top + Math.min(drag[1], y) * sx}px`;
        rubber.style.width = `${Math.abs(x - drag[0]) * sx}px`;
        rubber.style.height = `${Math.abs(y - drag[1]) * sx}px`;
    }
}

function onPointerUp(event) {
    if (!drag) return;
    const [x, y] = pointerAt(event);
    const from = drag;
    drag = null;
    $('rubber').hidden = true;
    const min = MIN_DRAG_PIXELS * state.scale;
    if (Math.abs(x - from[0]) < min && Math.abs(y - from[1]) < min) return;
    setZoom(api.kl_zoom(state.kind, state.width, state.height, state.scale, ...zoomArgs(), 0, from[0], from[1], x, y));
}

function onWheel(event) {
    event.preventDefault();
    const [x, y] = pointerAt(event);
    const notches = event.deltaMode === 0 ? event.deltaY / 100 : event.deltaY / 3;
    const factor = Math.pow(WHEEL_STEP_FACTOR, -notches);
    setZoom(api.kl_zoom(state.kind, state.width, state.height, state.scale, ...zoomArgs(), 1, x, y, factor, 0));
}

function resetZoom() {
    state.zoom = null;
    drawGraph();
}

// ---- The sweep ----

function buildSweepLists() {
    const texts = api.kl_form_texts().split('\n');
    const fields = JSON.parse(api.kl_fields_json());
    const at = (option) => {
        let i = 0;
        for (const f of fields) {
            if (f.option === option) return texts[i];
            i += f.perTube ? 9 : 1;
        }
        return '';
    };
    const nTubes = Number(at('--resonators')) - 1;
    const nHarmonics = Number(at('--harmonics'));
    const fill = (select, items) => {
        const old = select.value;
        select.textContent = '';
        for (const [value, text] of items) select.add(new Option(text, value));
        if ([...select.options].some((o) => o.value === old)) select.value = old;
    };
    fill($('sweep-variable'), TEXTS.sweepVariables(nTubes));
    fill($('sweep-objective'), TEXTS.sweepObjectives(nHarmonics));
}

function drawSweep() {
    const canvas = $('sweep-plot');
    const ctx = canvas.getContext('2d');
    const w = canvas.width, h = canvas.height, m = 46;
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, w, h);
    const points = state.sweepPoints.filter((p) => Number.isFinite(p.figure));
    const from = Number(boundText('sweep-from')), to = Number(boundText('sweep-to'));
    const x0 = Math.min(from, to), x1 = Math.max(from, to) || x0 + 1;
    let y0 = 0, y1 = 1;
    for (const p of points) { y0 = Math.min(y0, p.figure); y1 = Math.max(y1 === 1 && points.length ? p.figure : y1, p.figure); }
    if (y1 <= y0) y1 = y0 + 1;
    const X = (v) => m + (v - x0) / ((x1 - x0) || 1) * (w - 2 * m);
    const Y = (v) => h - m + (v - y0) / (y1 - y0) * -(h - 2 * m);
    ctx.strokeStyle = '#000';
    ctx.strokeRect(m, m / 2, w - 2 * m, h - 1.5 * m);
    ctx.fillStyle = '#000';
    ctx.font = '11px sans-serif';
    for (let i = 0; i <= 4; ++i) {
        const xv = x0 + (x1 - x0) * i / 4, yv = y0 + (y1 - y0) * i / 4;
        ctx.fillText(xv.toPrecision(3), X(xv) - 12, h - m + 14);
        ctx.fillText(yv.toPrecision(3), 2, Y(yv) + 4);
    }
    ctx.fillText($('sweep-variable').selectedOptions[0]?.text || '', w / 2 - 60, h - 8);
    ctx.strokeStyle = 'rgb(0,155,0)';
    ctx.beginPath();
    points.sort((a, b) => a.index - b.index).forEach((p, i) => {
        if (i === 0) ctx.moveTo(X(p.value), Y(p.figure)); else ctx.lineTo(X(p.value), Y(p.figure));
    });
    ctx.stroke();
}

// A bound of the sweep as the window's fields read it: one decimal comma,
// without a full stop, is the full stop ("0,5"); the rest is left to the
// axis's own check.
function boundText(id) {
    const text = $(id).value.trim();
    const commas = text.split(',').length - 1;
    return commas === 1 && !text.includes('.') ? text.replace(',', '.') : text;
}

function runSweep() {
    const axis = `${$('sweep-variable').value}=${boundText('sweep-from')}:${boundText('sweep-to')}:${$('sweep-count').value.trim()}`;
    $('sweep-status').textContent = '';
    startSweep(axis, $('sweep-objective').value);
}

// ---- Start ----

function setTexts() {
    document.documentElement.lang = PAGE_LANGUAGE;
    document.title = TEXTS.title;
    $('language').value = PAGE_LANGUAGE;
    $('open').textContent = TEXTS.open;
    $('save').textContent = TEXTS.save;
    $('save-type').title = TEXTS.saveAs;
    $('params').textContent = TEXTS.params;
    $('sweep').textContent = TEXTS.sweep;
    $('train-label').textContent = TEXTS.train;
    $('cancel').textContent = TEXTS.cancel;
    $('params-title').textContent = TEXTS.paramsTitle;
    $('params-ok').textContent = TEXTS.ok;
    $('params-cancel').textContent = TEXTS.cancel;
    $('message-ok').textContent = TEXTS.ok;
    $('sweep-title').textContent = TEXTS.sweepTitle;
    $('sweep-variable-label').textContent = TEXTS.sweepVariable;
    $('sweep-from-label').textContent = TEXTS.sweepFrom;
    $('sweep-to-label').textContent = TEXTS.sweepTo;
    $('sweep-count-label').textContent = TEXTS.sweepCount;
    $('sweep-objective-label').textContent = TEXTS.sweepObjective;
    $('sweep-run').textContent = TEXTS.sweepRun;
    $('sweep-close').textContent = TEXTS.sweepClose;
    $('threads').textContent = state.isolated ? TEXTS.threadsOn(state.threads) : TEXTS.threadsOff;
}

// One button per graph kind of the program's table, in its order.
function buildGraphKinds() {
    const kinds = $('graph-kinds');
    kinds.textContent = '';
    for (const k of JSON.parse(api.kl_graph_kinds_json())) {
        if (k.default) state.kind = k.kind;
        const b = document.createElement('button');
        b.textContent = k.menu;
        b.title = k.title;
        b.dataset.kind = k.name;
        b.addEventListener('click', () => {
            state.kind = k.kind;
            state.zoom = null;
            for (const other of kinds.children) other.setAttribute('aria-pressed', String(other === b));
            drawGraph();
        });
        kinds.appendChild(b);
    }
    for (const b of kinds.children) b.setAttribute('aria-pressed', String(b.dataset.kind === JSON.parse(api.kl_graph_kinds_json())[state.kind].name));
}

function wire() {
    $('open').addEventListener('click', () => { $('open-file').value = ''; $('open-file').click(); });
    $('open-file').addEventListener('change', () => { const f = $('open-file').files[0]; if (f) openFile(f); });
    $('save').addEventListener('click', saveFile);
    $('params').addEventListener('click', openParams);
    $('params-ok').addEventListener('click', acceptParams);
    $('train').addEventListener('change', () => {
        api.kl_set_space_charge($('train').checked ? 1 : 0);
        startRun();
    });
    $('cancel').addEventListener('click', cancelRun);
    $('sweep').addEventListener('click', () => { buildSweepLists(); drawSweep(); $('sweep-dialog').showModal(); });
    $('sweep-run').addEventListener('click', runSweep);
    $('sweep-dialog').addEventListener('cancel', (e) => { if (state.running === 'sweep') { e.preventDefault(); cancelRun(); } });
    document.addEventListener('keydown', (e) => {
        if (e.key === 'Escape' && state.running) { e.preventDefault(); cancelRun(); }
        if (e.key === 'Home') resetZoom();
        // The window's keys: Ctrl+P parameters, Ctrl+O open, Ctrl+S save.
        const command = e.ctrlKey && !e.altKey && { p: 'params', o: 'open', s: 'save' }[e.key.toLowerCase()];
        if (command && !document.querySelector('dialog[open]')) {
            e.preventDefault();
            if (!$(command).disabled) $(command).click();
        }
    });
    const canvas = $('graph');
    canvas.addEventListener('mousemove', onPointerMove);
    canvas.addEventListener('mousedown', (e) => { if (e.button === 0) drag = pointerAt(e); });
    window.addEventListener('mouseup', onPointerUp);
    canvas.addEventListener('mouseleave', () => { $('readout').textContent = ''; });
    canvas.addEventListener('wheel', onWheel, { passive: false });
    canvas.addEventListener('dblclick', resetZoom);
    new ResizeObserver(() => {
        if (state.fixedSize) return;
        fitCanvas();
        if (state.core) drawGraph();
    }).observe($('graph-area'));
}

async function start() {
    const size = new URLSearchParams(location.search).get('size');
    const m = size && /^(\d+)x(\d+)$/.exec(size);
    if (m) state.fixedSize = [Number(m[1]), Number(m[2])];
    setTexts();
    wire();
    $('language').addEventListener('change', (e) => switchPageLanguage(e.target.value));
    setStatus(TEXTS.statusLoading);
    const font = new FontFace(GRAPH_FONT, 'url(DejaVuSans.ttf)');
    document.fonts.add(await font.load());
    const tables = (await (await fetch('graph-font.json')).json()).scales;
    const measure = document.createElement('canvas').getContext('2d');
    state.core = await KlystronCore({
        print() {}, printErr() {}, onRunProgress() {}, onSweepPoint() {},
        // A character beyond the table: its advance in the same font, rounded.
        measureCharacter: (code, pixels) => {
            measure.font = `${pixels}px ${GRAPH_FONT}`;
            return Math.round(measure.measureText(String.fromCodePoint(code)).width);
        },
    });
    bindApi(state.core);
    api.kl_set_language(PAGE_LANGUAGE === 'en' ? 1 : 0);
    // The screen's density: the nearest the desktop's font was measured at.
    const density = window.devicePixelRatio || 1;
    const screen = tables.reduce((b, t) => (Math.abs(t.scale - density) < Math.abs(b.scale - density) ? t : b));
    state.scale = screen.scale;
    for (const table of state.scale === 1 ? [screen] : [tables[0], screen]) {
        const pairs = table.advances.flat();
        const ptr = state.core._malloc(pairs.length * 4);
        state.core.HEAP32.set(pairs, ptr / 4);
        api.kl_set_font(table.scale, table.face, table.charHeight, table.ascent, table.descent, table.weight,
            ptr, table.advances.length);
        state.core._free(ptr);
    }
    buildForm();
    buildGraphKinds();
    state.saveTypes = JSON.parse(api.kl_save_types_json());
    for (const t of state.saveTypes) $('save-type').add(new Option(t.text, t.id));
    api.kl_set_defaults();
    fitCanvas();
    drawGraph();
    startRun();
    // For the page's tests and benchmark (web/tests/, web/bench/): the state,
    // the module and the run.
    window.klystronPage = { state, api, startRun };
}

start().catch((e) => showMessage(TEXTS.error, String(e.stack || e)));
