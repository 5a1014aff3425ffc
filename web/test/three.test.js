// The three.js adapter with three itself: the model's arrays as the geometry's attributes, a group
// per material, and the materials' colours, opacity and diffuse maps.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import * as THREE from 'three';

import vyr from '../vyr.js';
import { toThree } from '../three.js';
import { filesBeside, fixtures, root } from '../support/native.js';

test('bronco as a BufferGeometry with a group and a material per material', async () => {
  const data = path.join(root, 'data');
  const model = await vyr.load(fs.readFileSync(path.join(data, 'bronco.obj'), 'utf8'),
    { files: { 'bronco.mtl': fs.readFileSync(path.join(data, 'bronco.mtl')) } });
  model.fit();
  model.vertexNormals(90);
  const { geometry, materials, mesh } = toThree(model, THREE);
  assert.ok(geometry instanceof THREE.BufferGeometry);
  assert.equal(geometry.getAttribute('position').array, model.positions);
  assert.equal(geometry.getAttribute('normal').array, model.normals);
  assert.equal(geometry.getAttribute('uv'), undefined);
  assert.equal(geometry.getIndex().array, model.indices);
  assert.deepEqual(geometry.groups.map((group) => [group.start, group.count, group.materialIndex]),
    model.draws.map((draw) => [draw.first, draw.count, draw.material]));
  assert.equal(materials.length, model.materials.length);
  for (const [index, material] of model.materials.entries()) {
    assert.equal(materials[index].name, material.name);
    const shown = materials[index].color.getRGB({}, THREE.SRGBColorSpace);
    for (const [channel, value] of ['r', 'g', 'b'].entries())
      assert.ok(Math.abs(shown[value] - material.diffuse[channel]) < 1e-4, `${material.name} ${value}`);
    assert.equal(materials[index].shininess, material.shininess);
  }
  assert.equal(mesh.material, materials);
  geometry.computeBoundingBox();
  assert.ok(geometry.boundingBox.max.x <= 1 && geometry.boundingBox.min.x >= -1);
});

test('a material given an opacity below 1 blends and leaves depth alone, an opaque one does neither', async () => {
  const mtl = 'newmtl glass\nKd 0.5 0.5 1\nd 0.5\nnewmtl paint\nKd 1 0 0\nd 1\n';
  const obj = 'mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl glass\nf 1 2 3\nusemtl paint\nf 1 3 2\n';
  const model = await vyr.load(obj, { files: { 'm.mtl': mtl } });
  const { materials } = toThree(model, THREE);
  const byName = Object.fromEntries(materials.map((material) => [material.name, material]));
  assert.deepEqual([byName.glass.transparent, byName.glass.depthWrite, byName.glass.opacity], [true, false, 0.5]);
  assert.deepEqual([byName.paint.transparent, byName.paint.depthWrite, byName.paint.opacity], [false, true, 1]);
  assert.deepEqual([byName.default.transparent, byName.default.depthWrite], [false, true]);
});

test('a diffuse map takes the texture given for its file, and a model without materials one default', async () => {
  const model = await vyr.load(fs.readFileSync(path.join(fixtures, 'two-colours.obj')),
    { files: filesBeside(fixtures, 'two-colours.obj') });
  const texture = new THREE.Texture();
  const { geometry, materials } = toThree(model, THREE, { textures: { 'textures/two-colours.png': texture } });
  assert.equal(geometry.getAttribute('uv').array, model.uvs);
  const painted = materials[model.draws[0].material];
  assert.equal(painted.map, texture);
  assert.equal(toThree(model, THREE).materials[model.draws[0].material].map, null);

  const bare = await vyr.load('v 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 0 1 0 0 0 1\nf 1 2 3\n');
  const plain = toThree(bare, THREE);
  assert.equal(plain.materials.length, 1);
  assert.equal(plain.materials[0].vertexColors, true);
  assert.equal(plain.geometry.getAttribute('color').array, bare.colors);
});
