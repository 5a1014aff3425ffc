// node bench/one.js LOADER FILE: one timed read of FILE by LOADER (vyr, three, loaders.gl) in this
// fresh process, printed as JSON: seconds, the peak resident size before and after, and the
// triangles the result holds. The text is read from disk before the clock starts.
import fs from 'node:fs';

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
const text = fs.readFileSync(file, 'utf8');
const before = process.resourceUsage().maxRSS;
const start = process.hrtime.bigint();
const triangles = await loaders[loader](text);
const seconds = Number(process.hrtime.bigint() - start) / 1e9;
console.log(JSON.stringify({ seconds, beforeKiB: before, peakKiB: process.resourceUsage().maxRSS, triangles }));
