// The package against the native library: the same arrays bit for bit, the same written files byte
// for byte, the same messages, for every operation on the fixtures.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';

import vyr from '../vyr.js';
import { bytes, filesBeside, fixtures, libraryFixtures, nativeResult, root, temporaryFolder, toolInfo } from '../support/native.js';

const data = path.join(root, 'data');

// A model, the operations applied to it in order, and the mode it is written under.
const cases = [
  { folder: data, file: 'bronco.obj', operations: ['fit', 'facet', 'normals=90'], mode: ['smooth', 'materials'] },
  { folder: libraryFixtures, file: 'cornell_box.obj', operations: [], mode: ['materials'] },
  { folder: libraryFixtures, file: 'cornell_box.obj', operations: ['scale=0.001', 'flip', 'facet'], mode: ['flat', 'materials'] },
  { folder: libraryFixtures, file: 'spot_quadrangulated.obj', operations: ['weld=0.001', 'facet', 'normals=45'],
    mode: ['smooth', 'texcoords', 'materials'] },
  { folder: libraryFixtures, file: 'rabbit.obj', operations: ['fit', 'planar', 'facet', 'smoothing'],
    mode: ['smooth', 'texcoords', 'materials'] },
  { folder: libraryFixtures, file: 'groups.obj', operations: ['facet', 'normals=30'], mode: ['smooth', 'texcoords', 'materials'] },
  { folder: libraryFixtures, file: 'negative_indices.obj', operations: [], mode: ['smooth', 'texcoords'] },
  { folder: libraryFixtures, file: 'toyplane.obj', operations: ['weld=0.01', 'fit'], mode: ['smooth', 'texcoords', 'materials'] },
  { folder: libraryFixtures, file: 'wallhole.obj', operations: ['facet', 'normals=180'], mode: ['smooth'], mtlOptional: true },
  // Over 4 MiB: natively read on threads, in the module on one; the same model either way.
  { folder: libraryFixtures, file: 'material-sphere.obj', operations: ['flip', 'facet', 'normals=60'],
    mode: ['smooth', 'texcoords', 'materials'] },
  { folder: fixtures, file: 'coloured.obj', operations: ['facet', 'smoothing', 'weld=2'], mode: ['smooth', 'materials'] },
  { folder: fixtures, file: 'two-colours.obj', operations: ['fit'], mode: ['texcoords', 'materials'] },
  { folder: fixtures, file: 'lines.obj', operations: ['fit'], mode: ['smooth', 'texcoords'] },
  // Numbers the writer formats without the fast way, where the module has no std::to_chars.
  { folder: fixtures, file: 'numbers.obj', operations: [], mode: ['materials'] },
  { folder: fixtures, file: 'numbers.obj', operations: ['scale=3', 'facet'], mode: ['flat', 'materials'] },
];

const operations = {
  fit: (model) => model.fit(),
  facet: (model) => model.facetNormals(),
  normals: (model, angle) => model.vertexNormals(angle),
  smoothing: (model) => model.smoothingGroupNormals(),
  weld: (model, tolerance) => model.weld(tolerance),
  flip: (model) => model.flip(),
  planar: (model) => model.planarTexCoords(),
  sphere: (model) => model.sphereTexCoords(),
  scale: (model, factor) => model.scale(factor),
};

async function wasmResult({ folder, file, operations: steps, mode, mtlOptional = false }) {
  const messages = [];
  const model = await vyr.load(fs.readFileSync(path.join(folder, file)), {
    name: file, files: filesBeside(folder, file), mtlOptional, onWarning: (line) => messages.push(line),
  });
  for (const step of steps) {
    const [name, value] = step.split('=');
    operations[name](model, value === undefined ? undefined : Math.fround(Number(value)));
  }
  const written = model.toOBJ({ mode, name: file });
  return { model, written, messages: messages.join('') };
}

describe('the package gives what the native library gives', () => {
  for (const entry of cases) {
    test(`${entry.file} after ${entry.operations.join(', ') || 'reading'}`, async () => {
      const native = nativeResult(entry.folder, entry.file, entry.mode, entry.operations,
        { flags: entry.mtlOptional ? vyr.MTL_OPTIONAL : 0 });
      const { model, written, messages } = await wasmResult(entry);
      assert.ok(model.positions.length > 0);
      for (const name of ['positions', 'normals', 'uvs', 'colors', 'indices', 'segments', 'points'])
        assert.ok(bytes(model[name]).equals(native[name]), `${name} differ`);
      const draws = model.draws.flatMap((draw) => [draw.material, draw.first, draw.count]);
      assert.ok(bytes(new Uint32Array(draws)).equals(native.draws), 'draw ranges differ');
      assert.equal(written.obj, native.obj);
      assert.equal(written.mtl, native.mtl);
      assert.equal(messages, native.messages);
      model.free();
    });
  }
});

// Sphere-map coordinates come from the C library's acos and asin, whose last bit differs between
// glibc and Emscripten's musl for some arguments: they agree to a float's precision, not bit for bit.
test('sphere-map coordinates agree with the native ones to a float\'s precision', async () => {
  const entry = { folder: libraryFixtures, file: 'spot_quadrangulated.obj', operations: ['facet', 'normals=45', 'sphere'],
    mode: ['smooth', 'texcoords'] };
  const native = nativeResult(entry.folder, entry.file, entry.mode, entry.operations);
  const { model } = await wasmResult(entry);
  const expected = new Float32Array(native.uvs.buffer, native.uvs.byteOffset, native.uvs.length / 4);
  assert.equal(model.uvs.length, expected.length);
  let equal = 0;
  for (let i = 0; i < expected.length; i++) {
    assert.ok(Math.abs(model.uvs[i] - expected[i]) <= 2 ** -22 * Math.max(1, Math.abs(expected[i])), `uv ${i}`);
    equal += model.uvs[i] === expected[i];
  }
  assert.ok(equal > expected.length * 0.9, 'most coordinates are the same floats');
  assert.ok(bytes(model.normals).equals(native.normals));
});

describe('the description matches vyr info', () => {
  for (const file of ['bronco.obj', 'cornell_box.obj', 'rabbit.obj', 'groups.obj', 'spot_quadrangulated.obj']) {
    test(file, async () => {
      const folder = file === 'bronco.obj' ? data : libraryFixtures;
      const info = toolInfo(path.join(folder, file));
      const model = await vyr.load(fs.readFileSync(path.join(folder, file), 'utf8'),
        { name: file, files: filesBeside(folder, file), onWarning: () => {} });
      for (const key of ['vertices', 'normals', 'texcoords', 'triangles', 'groups', 'materials'])
        assert.equal(model.counts[key], info.counts[key], key);
      // vyr info lists the groups in file order, the library newest first.
      const groups = [...model.groups].reverse();
      assert.deepEqual(groups.map((group) => [group.name, group.triangles, model.materials[group.material]?.name ?? null]),
        info.groups.map((group) => [group.name, group.triangles, group.material]));
      assert.deepEqual(model.materials.map((material) => [material.name, material.diffuse, material.ambient,
        material.specular, material.shininess]),
      (info.materials ?? []).map((material) => [material.name, material.diffuse, material.ambient,
        material.specular, material.shininess]));
      assert.deepEqual(model.objects, (info.objects ?? []).map((object) => object.name));
      const { min, max } = model.bounds();
      if (info.extents) {
        assert.deepEqual(min, info.extents.min.map(Math.fround));
        assert.deepEqual(max, info.extents.max.map(Math.fround));
      }
    });
  }

  test('a map is found as the library finds it: a name with backslashes also with slashes', async () => {
    const model = await vyr.load(fs.readFileSync(path.join(fixtures, 'two-colours.obj')),
      { files: filesBeside(fixtures, 'two-colours.obj') });
    const [map] = model.materials[1].maps;
    assert.equal(map.keyword, 'map_Kd');
    assert.equal(map.path, 'textures\\two-colours.png');
    assert.equal(map.file, 'textures/two-colours.png');
    const without = await vyr.load(fs.readFileSync(path.join(fixtures, 'two-colours.obj')),
      { files: { 'two-colours.mtl': fs.readFileSync(path.join(fixtures, 'two-colours.mtl')) } });
    assert.equal(without.materials[1].maps[0].file, null);
  });
});

test('the writer\'s numbers are the native writer\'s for every power of two and many other floats', async () => {
  // Every float exponent's power of two and its neighbours, where the shortest text is hardest to
  // find, and random bit patterns, as material values, which the writer gives in their shortest form.
  const bits = new Uint32Array(1);
  const asFloat = new Float32Array(bits.buffer);
  const values = [];
  for (let exponent = 1; exponent < 255; exponent++)
    for (const offset of [-1, 0, 1]) {
      bits[0] = ((exponent << 23) + offset) >>> 0;
      if (Number.isFinite(asFloat[0])) values.push(asFloat[0]);
    }
  let state = 12345;
  while (values.length < 12000) {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    bits[0] = state & 0x7fffffff;
    if (Number.isFinite(asFloat[0])) values.push(asFloat[0]);
  }
  const lines = [];
  for (let i = 0; i < values.length; i += 3) {
    const [a, b = 1, c = 1] = values.slice(i, i + 3).map((value) => value.toPrecision(9));
    lines.push(`newmtl m${i}`, `Ke ${a} ${b} ${c}`);
  }
  const folder = temporaryFolder();
  const obj = 'mtllib many.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n';
  fs.writeFileSync(path.join(folder, 'many.obj'), obj);
  fs.writeFileSync(path.join(folder, 'many.mtl'), lines.join('\n') + '\n');
  const native = nativeResult(folder, 'many.obj', ['materials'], []);
  const model = await vyr.load(obj, { name: 'many.obj', files: filesBeside(folder, 'many.obj') });
  const written = model.toOBJ({ mode: ['materials'], name: 'many.obj' });
  assert.ok(native.mtl.split('\n').filter((line) => line.startsWith('Ke ')).length >= 4000);
  assert.equal(written.mtl, native.mtl);
  fs.rmSync(folder, { recursive: true, force: true });
});

describe('toOBJ writes into folders that its names hold', () => {
  const mtl = 'newmtl red\nKd 1 0 0\n';
  const body = 'v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n';
  const cases = [
    { mtllib: 'mats/car.mtl', name: 'model.obj' },
    { mtllib: 'car.mtl', name: 'out/model.obj' },
    { mtllib: 'mats/deep/car.mtl', name: 'out/in/model.obj' },
  ];
  for (const { mtllib, name } of cases) {
    test(`mtllib ${mtllib} beside ${name}`, async () => {
      const model = await vyr.load(`mtllib ${mtllib}\n${body}`, { files: { [mtllib]: mtl } });
      const written = model.toOBJ({ name });
      assert.equal(written.mtlName, mtllib);
      assert.match(written.obj, new RegExp(`^mtllib ${mtllib}$`, 'm'));
      assert.match(written.mtl, /^newmtl red\nKa [^\n]*\nKd 1.000000 0.000000 0.000000$/m);
      assert.match(written.obj, /^f 1 2 3$/m);
    });
  }

  test('a library named out of its folder is written by its own name, and an OBJ name may not leave it', async () => {
    const model = await vyr.load(`mtllib ../shared/car.mtl\n${body}`, { files: { '../shared/car.mtl': mtl }, mtl });
    const written = model.toOBJ({ name: 'out/model.obj' });
    assert.equal(written.mtlName, 'car.mtl');
    assert.match(written.mtl, /^newmtl red$/m);
    assert.throws(() => model.toOBJ({ name: '../model.obj' }), /^Error: vyr: toOBJ's name "..\/model.obj" must stay within its folder$/);
  });
});

describe('what the library decides of a model, as the description gives it', () => {
  const mtl = ['newmtl half', 'd 0.5', 'newmtl whole', 'd 1', 'newmtl unsaid', 'Kd 1 0 0',
    'newmtl mapped', 'map_Kd -clamp on -s 2 2 1 -type cube_top -o 0.5 0 0 paint.png', 'newmtl plain', 'map_Kd paint.png'].join('\n');
  const obj = 'mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nusemtl half\nf 1/1/1 2/1/1 3/1/1\n';

  test('a material is translucent with its opacity given below 1, and a map lists the options it gave', async () => {
    const model = await vyr.load(obj, { files: { 'm.mtl': mtl } });
    const byName = Object.fromEntries(model.materials.map((material) => [material.name, material]));
    assert.deepEqual(['half', 'whole', 'unsaid', 'mapped', 'default'].map((name) => byName[name].translucent),
      [true, false, false, false, false]);
    assert.deepEqual(byName.mapped.maps[0].options, ['clamp', 'o', 's', 'type']);
    assert.deepEqual(byName.plain.maps[0].options, []);
    assert.deepEqual([byName.mapped.maps[0].type, byName.plain.maps[0].type], ['cube_top', 'sphere']);
  });

  test('toOBJ writes by default what the model has', async () => {
    const model = await vyr.load(obj, { files: { 'm.mtl': mtl } });
    assert.equal(model.toOBJ().obj, model.toOBJ({ mode: ['smooth', 'texcoords', 'materials'] }).obj);
    model.facetNormals();
    assert.equal(model.toOBJ().obj, model.toOBJ({ mode: ['smooth', 'texcoords', 'materials'] }).obj);
    const bare = await vyr.load('v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n');
    bare.facetNormals();
    assert.equal(bare.toOBJ().obj, bare.toOBJ({ mode: ['flat'] }).obj);
    assert.notEqual(bare.toOBJ().obj, bare.toOBJ({ mode: [] }).obj);
    assert.throws(() => bare.toOBJ({ mode: ['shiny'] }), /^Error: vyr: unknown mode "shiny"$/);
  });
});

test('segments and points index the GPU vertices at the l and p lines\' vertices, unlit', async () => {
  const model = await vyr.load(fs.readFileSync(path.join(fixtures, 'lines.obj')));
  const at = (indices) => [...indices].map((index) => [...model.positions.subarray(3 * index, 3 * index + 3)]);
  assert.deepEqual(at(model.segments), [[0, 0, 0], [1, 0, 0], [1, 0, 0], [2, 2, 2], [1, 1, 0], [0, 1, 0]]);
  assert.deepEqual(at(model.points), [[0, 1, 0], [2, 2, 2], [0, 0, 0]]);
  const normal = (index) => [...model.normals.subarray(3 * index, 3 * index + 3)];
  const uv = (index) => [...model.uvs.subarray(2 * index, 2 * index + 2)];
  assert.deepEqual([...model.segments, ...model.points].map(normal), Array(9).fill([0, 0, 0]));
  assert.deepEqual([...model.segments.subarray(0, 4)].map(uv), [[0, 0], [1, 0], [1, 0], [1, 1]]);
  // The triangle's corners have a normal: none of its GPU vertices is a segment's or a point's.
  assert.ok([...model.segments, ...model.points].every((index) => index >= 3));
  assert.equal(model.counts.segments * 2, model.segments.length);
  assert.equal(model.counts.points, model.points.length);
});
