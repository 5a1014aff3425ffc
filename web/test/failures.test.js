// What the caller's code and the caller's input can make go wrong around a call: a callback that
// throws, and files that cannot be placed. The module is left as it was before the call: no memory,
// folder or file of the call kept.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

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
