// The WebAssembly core stores the native program's floats: every set of the
// table is saved by the native batch program (--save-params), run by it
// (--csv), and run by both modules (without and with threads) from the same
// .lwf; the modules' CSV must equal the batch program's, and a run whose
// particles stop must give the batch program's warning.
//
// One exception, counted and shown: a harmonic amplitude or output factor
// may differ by at most 1e-13 (absolute; the amplitudes are 0 … 2).  They
// are sums of sines and cosines of the phases over the particles, and the C
// libraries' sin, cos and exp differ in rare last bits: the module's (musl)
// from the desktop's (glibc), and glibc's own on processors with and without
// fused multiply-add.  Where the terms cancel (the rows where the beam is
// still evenly spread, the high harmonics of a weak bunching) the sum is of
// the order of its rounding, 1e-16 … 1e-11, and a last bit of one term
// shows in the float.  Every other value (z, every phase and velocity) must
// be the same text, hence the same float.
//
//   node --no-experimental-fetch core_matches_native.cjs PAGE_DIR KLYSTRON_BATCH

'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync, spawnSync } = require('child_process');

const [pageDir, batch] = process.argv.slice(2);

const perTube = (option, f) =>
    Array.from({ length: 9 }, (_, k) => `--${option}=${k + 1}=${f(k)}`);

// Sets of the model's own tests: the defaults and their train, nine tubes of
// 500 particles with every phase different, a long run at small modulation,
// the ballistic beam, and the three ways the particles stop.
const CASES = [
    ['defaults', []],
    ['defaults with the neighbouring periods', ['--space-charge', 'train']],
    ['nine tubes of 500 particles', [
        '--particles', '500', '--resonators', '10', '--harmonics', '20', '--points', '12',
        '--plasma-freq', '0.45', '--coulomb-decay', '4',
        ...perTube('length', (k) => 1.5 + 0.5 * k), ...perTube('am', (k) => (0.05 + 0.01 * k).toFixed(2)),
        ...perTube('phase', (k) => (-2.0 + 1.1 * k).toFixed(1))]],
    ['nine tubes of 500 particles, train', [
        '--particles', '500', '--resonators', '10', '--harmonics', '20', '--points', '12',
        '--plasma-freq', '0.45', '--coulomb-decay', '4', '--space-charge', 'train',
        ...perTube('length', (k) => 1.5 + 0.5 * k), ...perTube('phase', (k) => (-2.0 + 1.1 * k).toFixed(1))]],
    ['300 particles, 200 points, small modulation', [
        '--particles', '300', '--resonators', '4', '--harmonics', '20', '--points', '200',
        '--am', '1=0.02', '--am', '2=0.02', '--am', '3=0.02']],
    ['ballistic beam', ['--plasma-freq', '0', '--particles', '12', '--harmonics', '20']],
    ['a resonator stops the particles', ['--resonators', '4', '--am', '1=0.9', '--am', '2=1', '--am', '3=1']],
    ['the first resonator stops them', ['--resonators', '3', '--am', '1=1', '--length', '1=20']],
    ['space charge stops them', ['--plasma-freq', '1', '--coulomb-decay', '0', '--particles', '12']],
];

async function loadCore(file) {
    const factory = require(path.join(pageDir, file));
    return factory({ poolSize: Math.max(4, os.cpus().length) + 4, onRunProgress() {}, print() {}, printErr() {} });
}

function runInCore(core, lwf, nThreads) {
    core.FS.writeFile('/in.lwf', lwf);
    const refused = core.ccall('kl_open', 'string', ['string', 'string'], ['/in.lwf', 'in.lwf']);
    if (refused !== '') throw new Error('the module refused the set: ' + refused);
    const input = core.ccall('kl_input_data', 'number', [], []);
    const outcome = core.ccall('kl_run', 'number', ['number', 'number'], [input, nThreads]);
    if (outcome !== 0) throw new Error('run outcome ' + outcome);
    if (core.ccall('kl_take_results', 'number', [], []) !== 1) throw new Error('results not taken');
    if (core.ccall('kl_write_csv', 'number', ['string'], ['/out.csv']) !== 1) throw new Error('no CSV');
    const csv = core.FS.readFile('/out.csv');
    core.FS.unlink('/out.csv');
    return { csv: Buffer.from(csv), warning: core.ccall('kl_warning', 'string', [], []) };
}

const NOISE = 1e-13;

// The fields that differ, apart from the noise the header explains; the
// count of noise fields that differ.
function compareCsv(got, expected) {
    const a = got.toString().split('\n');
    const b = expected.toString().split('\n');
    if (a.length !== b.length) return { error: `${a.length} lines against ${b.length}`, noise: 0 };
    if (a[0] !== b[0]) return { error: 'the headers differ', noise: 0 };
    const header = b[0].split(',');
    let noise = 0;
    for (let i = 1; i < b.length; ++i) {
        if (a[i] === b[i]) continue;
        const x = a[i].split(','), y = b[i].split(',');
        if (x.length !== y.length) return { error: `line ${i + 1}: ${x.length} fields against ${y.length}`, noise };
        for (let j = 0; j < y.length; ++j) {
            if (x[j] === y[j]) continue;
            const column = header[j];
            const amplitude = column === 'output_factor' || /^I\d+$/.test(column);
            if (amplitude && Math.abs(Number(x[j]) - Number(y[j])) <= NOISE) {
                ++noise;
                continue;
            }
            return { error: `line ${i + 1}, ${column}: ${x[j]} against ${y[j]}`, noise };
        }
    }
    return { error: null, noise };
}

function firstDifference(a, b) {
    const n = Math.min(a.length, b.length);
    let i = 0;
    while (i < n && a[i] === b[i]) ++i;
    const line = a.subarray(0, i).toString().split('\n').length;
    return `at byte ${i} (line ${line}): ${JSON.stringify(a.subarray(i, i + 40).toString())} ` +
        `against ${JSON.stringify(b.subarray(i, i + 40).toString())}`;
}

(async () => {
    const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'klystron-web-core-'));
    const modules = [
        ['without threads', await loadCore('klystron-core.js'), [1]],
        ['with threads', await loadCore('klystron-core-mt.js'), [0, 3]],
    ];
    let failures = 0;
    try {
        for (const [name, options] of CASES) {
            const lwfPath = path.join(tmp, 'set.lwf');
            const csvPath = path.join(tmp, 'native.csv');
            execFileSync(batch, [...options, '--save-params', lwfPath]);
            const native = spawnSync(batch, [lwfPath, '--csv', csvPath, '--quiet']);
            if (native.status !== 0) throw new Error(`${batch} failed: ${native.stderr}`);
            const m = native.stderr.toString().match(/внимание: (.*)\n/);
            const warning = m ? m[1] : '';
            const expected = fs.readFileSync(csvPath);
            const lwf = fs.readFileSync(lwfPath);
            for (const [moduleName, core, threadCounts] of modules) {
                for (const nThreads of threadCounts) {
                    const what = `${name}, module ${moduleName}, threads ${nThreads || 'by the work'}`;
                    const got = runInCore(core, lwf, nThreads);
                    const c = got.csv.equals(expected) ? { error: null, noise: 0 } : compareCsv(got.csv, expected);
                    if (c.error) {
                        ++failures;
                        console.log(`FAIL ${what}: the CSV differs, ${c.error}; first byte ${firstDifference(got.csv, expected)}`);
                    } else if (got.warning !== warning) {
                        ++failures;
                        console.log(`FAIL ${what}: warning ${JSON.stringify(got.warning)} against ${JSON.stringify(warning)}`);
                    } else {
                        console.log(`ok   ${what} (${expected.length} bytes, ` +
                            (c.noise ? `${c.noise} amplitudes differ by 1e-13 or less` : 'byte for byte') +
                            `${warning ? ', ' + warning : ''})`);
                    }
                }
            }
        }
    } finally {
        fs.rmSync(tmp, { recursive: true, force: true });
    }
    process.exit(failures === 0 ? 0 : 1);
})().catch((e) => {
    console.log(e.stack || String(e), "errno", e.errno);
    process.exit(1);
});
