// Errors reject with the library's own message, and warnings reach the callback of the call or
// model they belong to, as the native library reports them.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';

import vyr from '../vyr.js';
import { nativeResult, temporaryFolder } from '../support/native.js';

// Writes the files of a case into a folder of its own, for the native helper to read.
function folderWith(files) {
  const folder = temporaryFolder();
  for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(folder, name), text);
  return folder;
}

describe('a read that fails rejects with the message the native library gives', () => {
  const cases = [
    { title: 'a corner out of range', obj: 'v 0 0 0\nf 1 2 3\n' },
    { title: 'an unknown v keyword', obj: 'v 0 0 0\nvp 1 2\n' },
    { title: 'a missing material library', obj: 'mtllib lost.mtl\nv 0 0 0\n' },
    { title: 'a bad line in the middle of a long file', obj: 'v 0 0 0\n'.repeat(20000) + 'f 1 2 99999\n' },
    { title: 'a corner out of range in a negative number', obj: 'v 0 0 0\nv 1 0 0\nf -1 -2 -3\n' },
  ];
  for (const { title, obj } of cases) {
    test(title, async () => {
      const native = nativeResult(folderWith({ 'model.obj': obj }), 'model.obj', [], []);
      assert.ok(native.error, 'the native read fails');
      await assert.rejects(vyr.load(obj), (error) => {
        assert.equal(error.message + '\n', native.error);
        return true;
      });
    });
  }

  test('an ArrayBuffer and a string read alike, and a failure leaves the module usable', async () => {
    const text = 'v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n';
    await assert.rejects(vyr.load('f 9 9 9\n'));
    const fromString = await vyr.load(text);
    const fromBuffer = await vyr.load(new TextEncoder().encode(text).buffer);
    assert.deepEqual(fromBuffer.positions, fromString.positions);
    assert.deepEqual([...fromString.indices], [0, 1, 2]);
  });
});

describe('warnings', () => {
  test('a missing optional library warns through the call\'s callback, as natively', async () => {
    const obj = 'mtllib lost.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n';
    const native = nativeResult(folderWith({ 'model.obj': obj }), 'model.obj', [], [], { flags: vyr.MTL_OPTIONAL });
    const lines = [];
    const model = await vyr.load(obj, { mtlOptional: true, onWarning: (line) => lines.push(line) });
    assert.ok(lines.length > 0);
    assert.equal(lines.join(''), native.messages);
    assert.equal(model.materials.length, 1);
  });

  test('each model\'s operations warn to its own callback only', async () => {
    // A vertex no triangle uses: vertexNormals reports it.
    const unused = 'v 0 0 0\nv 1 0 0\nv 0 1 0\nv 5 5 5\nf 1 2 3\n';
    const clean = 'v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n';
    const first = [];
    const second = [];
    const withUnused = await vyr.load(unused, { onWarning: (line) => first.push(line) });
    const withoutUnused = await vyr.load(clean, { onWarning: (line) => second.push(line) });
    withUnused.vertexNormals(90);
    withoutUnused.vertexNormals(90);
    const native = nativeResult(folderWith({ 'model.obj': unused }), 'model.obj', [], ['facet', 'normals=90']);
    assert.ok(first.length > 0);
    assert.equal(first.join(''), native.messages);
    assert.deepEqual(second, []);
  });

  test('writing under a mode the model lacks warns, and the text drops it', async () => {
    const obj = 'v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n';
    const native = nativeResult(folderWith({ 'model.obj': obj }), 'model.obj', ['smooth', 'texcoords'], []);
    const lines = [];
    const model = await vyr.load(obj, { onWarning: (line) => lines.push(line) });
    const written = model.toOBJ({ mode: ['smooth', 'texcoords'] });
    assert.equal(lines.join(''), native.messages);
    assert.ok(lines.length >= 2);
    assert.equal(written.obj, native.obj);
    assert.equal(written.mtl, null);
  });

  test('a freed model refuses its operations', async () => {
    const model = await vyr.load('v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n');
    model.free();
    assert.throws(() => model.fit(), /freed/);
    assert.throws(() => model.positions, /freed/);
  });
});

test('text beyond ASCII reads as its UTF-8 bytes do, wherever the reader\'s windows split it', async () => {
  // Names of one-, two-, three- and four-byte characters, and lines of odd lengths, so that the
  // windows of the reader end inside characters and surrogate pairs.
  const lines = ['v 0 0 0', 'v 1 0 0', 'v 0 1 0'];
  for (let i = 0; i < 6000; i++) lines.push(`g é${'€'.repeat(i % 7)}😀${'x'.repeat(i % 5)} ${i}`, 'f 1 2 3');
  const text = lines.join('\n') + '\n';
  const fromString = await vyr.load(text);
  const fromBytes = await vyr.load(new TextEncoder().encode(text));
  assert.equal(fromString.groups.length, 6001);
  assert.deepEqual(fromString.groups, fromBytes.groups);
  assert.equal(fromString.groups[0].name, ` é${'€'.repeat(5999 % 7)}😀${'x'.repeat(5999 % 5)} 5999`);
  assert.equal(fromString.toOBJ().obj, fromBytes.toOBJ().obj);
});
