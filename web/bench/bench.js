// node bench/bench.js MODELS [RUNS]: vyr.load beside three's OBJLoader.parse and @loaders.gl/obj on
// the generated models in the folder MODELS (big.obj, quads.obj, small.obj, textured.obj, as
// vyr_write_models writes them; scripts/bench runs this) and on real models, each run a fresh
// process (bench/one.js), the loaders of a file taking turns; prints one Markdown table of medians
// (RUNS, 3 unless given). Neither peer reads material libraries, so vyr is given none either. It
// measures and never fails on a figure.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..', '..');
const [models, runsText] = process.argv.slice(2);
if (!models) {
  console.error('usage: node bench/bench.js MODELS [RUNS]');
  process.exit(2);
}
const runs = Number(runsText ?? 3);
const loaders = ['vyr', 'three', 'loaders.gl'];
const files = [
  ...['big.obj', 'quads.obj', 'small.obj', 'textured.obj'].map((name) => path.join(models, name)),
  path.join(root, 'data', 'bronco.obj'),
  ...['material-sphere.obj', 'spot_quadrangulated.obj', 'toyplane.obj', 'rabbit.obj']
    .map((name) => path.join(root, 'tests', 'data', 'fixtures', name)),
];

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

function measure(loader, file) {
  const output = execFileSync(process.execPath, ['--expose-gc', '--max-old-space-size=16384', path.join(here, 'one.js'), loader, file],
    { encoding: 'utf8', cwd: path.join(here, '..'), stdio: ['ignore', 'pipe', 'inherit'] });
  return JSON.parse(output);
}

const mib = (kib) => kib / 1024;
console.log(`${new Date().toUTCString()}, Node ${process.version}, ${runs} runs each, load average ` +
  `${fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')} before the run`);
console.log();
console.log('Time: from the text in memory to GPU-ready arrays. Peak RSS: the process\'s highest resident size');
console.log('during the read, sampled every millisecond, the text included; Added: the peak less the resident');
console.log('size just before.');
console.log();
console.log('| File | MB | Loader | Median s | MB/s | Peak RSS MiB | Added MiB | Time / vyr | Added / vyr | Triangles |');
console.log('|---|--:|---|--:|--:|--:|--:|--:|--:|--:|');
for (const file of files) {
  const megabytes = fs.statSync(file).size / 1e6;
  const results = Object.fromEntries(loaders.map((loader) => [loader, []]));
  for (let run = 0; run < runs; run++)
    for (const loader of loaders) results[loader].push(measure(loader, file));
  const summary = (loader) => ({
    seconds: median(results[loader].map((r) => r.seconds)),
    peak: median(results[loader].map((r) => mib(r.peakKiB))),
    added: median(results[loader].map((r) => mib(r.peakKiB - r.beforeKiB))),
    triangles: results[loader][0].triangles,
  });
  const base = summary('vyr');
  for (const loader of loaders) {
    const s = summary(loader);
    console.log(`| ${path.basename(file)} | ${megabytes.toFixed(1)} | ${loader} | ${s.seconds.toFixed(3)} | ` +
      `${(megabytes / s.seconds).toFixed(0)} | ${s.peak.toFixed(0)} | ${s.added.toFixed(0)} | ` +
      `${(s.seconds / base.seconds).toFixed(1)} | ${(s.added / base.added).toFixed(1)} | ${s.triangles} |`);
  }
}
