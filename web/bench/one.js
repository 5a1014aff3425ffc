// node --expose-gc bench/one.js LOADER FILE: one timed read of FILE by LOADER (vyr, three,
// loaders.gl) in this fresh process, printed as JSON: seconds, the resident size before and its
// peak during the read, and the triangles the result holds. The text is read from disk and the
// garbage of reading it collected before the clock starts.
import fs from 'node:fs';
import { StringDecoder } from 'node:string_decoder';
import { Worker } from 'node:worker_threads';

import vyr from '../vyr.js';
import { OBJLoader as ThreeOBJLoader } from 'three/examples/jsm/loaders/OBJLoader.js';
import { parse } from '@loaders.gl/core';
import { OBJLoader as LoadersGLOBJLoader } from '@loaders.gl/obj';

const [loader, file] = process.argv.slice(2);

// Each gives what a GPU takes: vyr its typed arrays, three a BufferGeometry per mesh, loaders.gl
// its mesh's attributes.
const loaders = {
  async vyr(text) {
    const model = await vyr.load(text, { mtlOptional: true, onWarning: () => {} });
    const triangles = model.indices.length / 3;
    void model.positions;
    void model.normals;
    void model.uvs;
    return triangles;
  },
  async three(text) {
    const group = new ThreeOBJLoader().parse(text);
    let triangles = 0;
    group.traverse((object) => {
      if (object.geometry) triangles += object.geometry.getAttribute('position').count / 3;
    });
    return triangles;
  },
  async 'loaders.gl'(text) {
    const mesh = await parse(text, LoadersGLOBJLoader, { worker: false });
    return mesh.attributes.POSITION.value.length / 3 / 3;
  },
};

// Modules and the WebAssembly are made ready outside the clock, on a tiny model.
await loaders[loader]('v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n');
// The text is read a piece at a time, so that no copy of the file's bytes raises the peak before
// the loader starts.
function readText(path) {
  const decoder = new StringDecoder('utf8');
  const piece = Buffer.alloc(1 << 20);
  const pieces = [];
  const descriptor = fs.openSync(path, 'r');
  for (let got; (got = fs.readSync(descriptor, piece, 0, piece.length, null)) > 0;)
    pieces.push(decoder.write(piece.subarray(0, got)));
  fs.closeSync(descriptor);
  pieces.push(decoder.end());
  return pieces.join('');
}

// The process's resident size, sampled every millisecond by a thread of its own while the loader
// runs on this one: the highest in KiB in peak[0].
const peak = new Int32Array(new SharedArrayBuffer(4));
const sampler = new Worker(`
  const { workerData } = require('node:worker_threads');
  const sample = () => Atomics.store(workerData, 0, Math.max(Atomics.load(workerData, 0), process.memoryUsage.rss() >> 10));
  setInterval(sample, 1);
`, { eval: true, workerData: peak });
await new Promise((resolve) => sampler.once('online', resolve));

const text = readText(file);
globalThis.gc();
const before = process.memoryUsage.rss() >> 10;
Atomics.store(peak, 0, before);
const start = process.hrtime.bigint();
const triangles = await loaders[loader](text);
const seconds = Number(process.hrtime.bigint() - start) / 1e9;
const peakKiB = Math.max(Atomics.load(peak, 0), process.memoryUsage.rss() >> 10);
await sampler.terminate();
console.log(JSON.stringify({ seconds, beforeKiB: before, peakKiB, triangles }));
