// The WebAssembly core stores the native program's floats: every set of the
// table is saved by the native batch program (--save-params), run by it
// (--csv), and run by both modules (without and with threads) from the same
// .lwf; the modules' CSV must equal the batch program's byte for byte, and a
// run whose particles stop must give the batch program's warning.  The
// example tubes given by their gap voltages go the same way from their TOML
// (the mapping's Bessel functions and powers): the module's columns must be
// the same bytes as those of `klystron-batch --tube FILE --csv`.  Both sides
// take their sines, exponentials and Bessel functions from the same code
// (model/PortableMath.h), so there is no exception, not even for the
// amplitudes where the sum's terms cancel.
//
//   node --no-experimental-fetch core_matches_native.cjs PAGE_DIR KLYSTRON_BATCH [TUBE_DIR]

'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync, spawnSync } = require('child_process');

const [pageDir, batch, tubeDirArgument] = process.argv.slice(2);
const tubeDir = tubeDirArgument || path.join(__dirname, '..', '..', 'examples', 'tubes');
// The example tubes whose cavities are given by their gap voltages: the page
// runs their normalised set (a loaded cavity's voltage comes from the beam,
// which the batch program's tube run adds).
const TUBES = ['two_cavity.toml', 'three_cavity.toml', 's_band_multicavity.toml'];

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

// Runs the set opened by open(core) (a refusal text or '').
function runInCore(core, open, nThreads) {
    const refused = open(core);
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

// The batch program's table of a tube adds columns in SI units: its columns
// that the module writes, in the module's order.
function classicColumns(tubeCsv, moduleHeader) {
    const lines = tubeCsv.toString().split('\n');
    const header = lines[0].split(',');
    const keep = moduleHeader.split(',').map((c) => header.indexOf(c));
    if (keep.some((k) => k < 0)) return null;
    return Buffer.from(lines.map((line) => (line ? keep.map((k) => line.split(',')[k]).join(',') : line)).join('\n'));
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
                    const got = runInCore(core, (c) => {
                        c.FS.writeFile('/in.lwf', lwf);
                        return c.ccall('kl_open', 'string', ['string', 'string'], ['/in.lwf', 'in.lwf']);
                    }, nThreads);
                    if (!got.csv.equals(expected)) {
                        ++failures;
                        console.log(`FAIL ${what}: the CSV differs ${firstDifference(got.csv, expected)}`);
                    } else if (got.warning !== warning) {
                        ++failures;
                        console.log(`FAIL ${what}: warning ${JSON.stringify(got.warning)} against ${JSON.stringify(warning)}`);
                    } else {
                        console.log(`ok   ${what} (${expected.length} bytes, byte for byte` +
                            `${warning ? ', ' + warning : ''})`);
                    }
                }
            }
        }
        for (const file of TUBES) {
            const tubePath = path.join(tubeDir, file);
            const native = spawnSync(batch, ['--tube', tubePath, '--csv', '-', '--quiet']);
            if (native.status !== 0) throw new Error(`${batch} --tube ${file} failed: ${native.stderr}`);
            const text = fs.readFileSync(tubePath, 'utf8');
            for (const [moduleName, core, threadCounts] of modules) {
                const nThreads = threadCounts[threadCounts.length - 1];
                const what = `tube ${file}, module ${moduleName}, threads ${nThreads || 'by the work'}`;
                const got = runInCore(core, (c) =>
                    c.ccall('kl_open_tube', 'string', ['string', 'string'], [text, file]), nThreads);
                const expected = classicColumns(native.stdout, got.csv.toString().split('\n')[0]);
                if (expected === null) {
                    ++failures;
                    console.log(`FAIL ${what}: the module writes a column the batch program's tube table lacks`);
                } else if (!got.csv.equals(expected)) {
                    ++failures;
                    console.log(`FAIL ${what}: the CSV differs ${firstDifference(got.csv, expected)}`);
                } else {
                    console.log(`ok   ${what} (${expected.length} bytes, byte for byte)`);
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
