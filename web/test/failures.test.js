// What the caller's code and the caller's input can make go wrong around a call: a callback that
// throws, and files that cannot be placed. The module is left as it was before the call: no memory,
// folder or file of the call kept.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import v8 from 'node:v8';
import vm from 'node:vm';

// The module's memory, taken as Emscripten instantiates it (before vyr.js first does), so that what
// the module holds can be measured without a way into it that the package would have to offer.
let memory = null;
const instantiate = WebAssembly.instantiate;
WebAssembly.instantiate = async (...args) => {
  const result = await instantiate(...args);
  memory = Object.values(result.instance.exports).find((value) => value instanceof WebAssembly.Memory);
  return result;
};
const { default: vyr } = await import('../vyr.js');

const triangle = 'v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n';

function throwing() {
  throw new Error('the callback failed');
}

describe('a callback that throws', () => {
  // Many vertices read before the warning of the missing library at the end: the reader holds
  // megabytes when the callback throws.
  const large = 'v 0 0 0\nv 1 0 0\nv 0 1 0\n'.repeat(20000) + 'f 1 2 3\n'.repeat(20000) + 'mtllib lost.mtl\nusemtl red\n';

  test('rejects the load with its error, and what the read held is released every time', async () => {
    await assert.rejects(vyr.load(large, { mtlOptional: true, onWarning: throwing }), /^Error: the callback failed$/);
    const before = memory.buffer.byteLength;
    for (let i = 0; i < 40; i++)
      await assert.rejects(vyr.load(large, { mtlOptional: true, onWarning: throwing }), /the callback failed/);
    assert.equal(memory.buffer.byteLength, before);
    const lines = [];
    const model = await vyr.load(large, { mtlOptional: true, onWarning: (line) => lines.push(line) });
    assert.equal(model.counts.triangles, 20000);
    assert.ok(lines.length > 0);
  });

  test('throws from the operation and leaves the description and arrays in step', async () => {
    let fail = true;
    // A vertex no triangle uses: vertexNormals warns of it, after the facet normals are made.
    const model = await vyr.load(triangle + 'v 5 5 5\n', { onWarning: (line) => { if (fail) throwing(line); } });
    assert.equal(model.normals, null);
    assert.throws(() => model.vertexNormals(90), /the callback failed/);
    fail = false;
    assert.equal(model.counts.normals > 0, model.normals !== null);
    assert.equal(model.counts.facetnormals, 1);
    assert.ok(model.normals.length > 0);
    assert.equal(model.toOBJ().obj, model.toOBJ({ mode: ['smooth'] }).obj);
  });

  test('throws from toOBJ, and the module writes again afterwards', async () => {
    let fail = true;
    const model = await vyr.load(triangle, { onWarning: (line) => { if (fail) throwing(line); } });
    // Writing texture coordinates the model lacks warns.
    assert.throws(() => model.toOBJ({ mode: ['texcoords'] }), /the callback failed/);
    fail = false;
    assert.match(model.toOBJ().obj, /^f 1 2 3$/m);
  });
});

// Forces a full collection: node --test gives no --expose-gc, and V8 takes it at run time too.
v8.setFlagsFromString('--expose-gc');
const collect = vm.runInNewContext('gc');

async function released(ref) {
  for (let i = 0; i < 10 && ref.deref(); i++) {
    await new Promise((resolve) => setTimeout(resolve, 10));
    collect();
  }
  return ref.deref() === undefined;
}

describe('a load that fails keeps nothing of the caller\'s', () => {
  // Each gives an image of its own, held by the module's file system while the call runs.
  const failures = [
    { title: 'the library\'s error', obj: 'v 0 0 0\nf 1 2 9\n', message: /^Error: vyrReadOBJ\(\) failed: .*out of range/ },
    { title: 'a callback that throws', obj: 'mtllib lost.mtl\n' + triangle, onWarning: throwing, message: /the callback failed/ },
    { title: 'files naming a file and a folder alike', obj: triangle, extra: { tex: new Uint8Array(4) },
      message: /^Error: vyr: files names "tex" both as a file and as a folder$/ },
  ];
  for (const { title, obj, onWarning, extra = {}, message } of failures) {
    test(title, async () => {
      let ref;
      await (async () => {
        const image = new Uint8Array(1 << 20);
        ref = new WeakRef(image.buffer);
        const files = { ...extra, 'tex/a.png': image };
        await assert.rejects(vyr.load(obj, { files, mtlOptional: true, onWarning }), message);
      })();
      assert.ok(await released(ref), 'the image is still held');
    });
  }

  test('the other order of a file and a folder alike, and the module reads on afterwards', async () => {
    await assert.rejects(vyr.load(triangle, { files: { 'tex/a.png': new Uint8Array(1), tex: new Uint8Array(1) } }),
      /^Error: vyr: files names "tex" both as a file and as a folder$/);
    const model = await vyr.load(triangle, { files: { 'tex/a.png': new Uint8Array(1) } });
    assert.equal(model.counts.triangles, 1);
  });
});
