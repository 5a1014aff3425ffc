// Model.toGLB against the native writer: the same GLB byte for byte as vyr convert writes, with
// the images of the maps from the files given to load, and a missing image a warning.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import vyr from '../vyr.js';
import { filesBeside, fixtures, libraryFixtures, temporaryFolder, toolConvert } from '../support/native.js';

function nativeGLB(folder, file, args = []) {
  const out = temporaryFolder();
  try {
    toolConvert(path.join(folder, file), path.join(out, 'model.glb'), args);
    return fs.readFileSync(path.join(out, 'model.glb'));
  } finally {
    fs.rmSync(out, { recursive: true, force: true });
  }
}

test('toGLB gives the bytes vyr convert writes, images inside', async () => {
  for (const [folder, file, prepare, args] of [
    [fixtures, 'four-colours.obj', () => {}, []],
    [fixtures, 'two-colours.obj', (model) => model.fit(), ['--fit']],
    [libraryFixtures, 'cornell_box.obj', (model) => model.facetNormals(), ['--facet-normals']],
  ]) {
    const model = await vyr.load(fs.readFileSync(path.join(folder, file)), { name: file, files: filesBeside(folder, file) });
    prepare(model);
    const glb = model.toGLB();
    model.free();
    assert.ok(glb instanceof Uint8Array);
    assert.equal(Buffer.from(glb.subarray(0, 4)).toString('latin1'), 'glTF');
    assert.ok(Buffer.from(glb).equals(nativeGLB(folder, file, args)), file);
  }
});

test('toGLB of a model whose image was not given warns and keeps the material\'s colours', async () => {
  const warnings = [];
  const model = await vyr.load(fs.readFileSync(path.join(fixtures, 'four-colours.obj')),
    { files: { 'four-colours.mtl': fs.readFileSync(path.join(fixtures, 'four-colours.mtl')) },
      onWarning: (line) => warnings.push(line) });
  const glb = Buffer.from(model.toGLB());
  model.free();
  const json = JSON.parse(glb.subarray(20, 20 + glb.readUInt32LE(12)).toString('utf8'));
  assert.equal(json.images, undefined);
  const painted = json.materials.find((material) => material.name === 'painted');
  assert.deepEqual(painted.pbrMetallicRoughness.baseColorFactor, [1, 1, 1, 1]);
  assert.equal(painted.pbrMetallicRoughness.baseColorTexture, undefined);
  assert.equal(warnings.length, 1);
  assert.match(warnings[0], /four-colours\.png/);
});
