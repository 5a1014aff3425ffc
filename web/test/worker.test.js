// The module in a worker thread: the same model as on the main thread, its arrays sent back.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { Worker } from 'node:worker_threads';

import vyr from '../vyr.js';
import { root } from '../support/native.js';

const script = `
import { parentPort, workerData } from 'node:worker_threads';
import vyr from ${JSON.stringify(new URL('../vyr.js', import.meta.url).href)};
const model = await vyr.load(workerData.obj, { files: { 'bronco.mtl': workerData.mtl } });
model.fit();
model.vertexNormals(90);
const { positions, normals, indices } = model;
parentPort.postMessage({ positions, normals, indices, materials: model.materials.map((m) => m.name) },
  [positions.buffer, normals.buffer, indices.buffer]);
`;

test('a model read in a worker thread is the one read here', async () => {
  const obj = fs.readFileSync(path.join(root, 'data', 'bronco.obj'), 'utf8');
  const mtl = fs.readFileSync(path.join(root, 'data', 'bronco.mtl'));
  const worker = new Worker(new URL(`data:text/javascript,${encodeURIComponent(script)}`), { workerData: { obj, mtl } });
  const fromWorker = await new Promise((resolve, reject) => {
    worker.once('message', resolve);
    worker.once('error', reject);
  });
  await worker.terminate();
  const here = await vyr.load(obj, { files: { 'bronco.mtl': mtl } });
  here.fit();
  here.vertexNormals(90);
  assert.ok(fromWorker.positions.length > 0);
  assert.deepEqual(fromWorker.positions, here.positions);
  assert.deepEqual(fromWorker.normals, here.normals);
  assert.deepEqual(fromWorker.indices, here.indices);
  assert.deepEqual(fromWorker.materials, here.materials.map((m) => m.name));
});
