// The package as a user gets it: packed with npm pack, installed from the tarball into a new folder,
// imported by its name, and its declarations checked by TypeScript against a user's program.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import vyr from '../vyr.js';
import { root, temporaryFolder, web } from '../support/native.js';

const program = `
import fs from 'node:fs';
import vyr from 'vyr';
import { toThree } from 'vyr/three';
const model = await vyr.load(fs.readFileSync(process.argv[2], 'utf8'), { files: { 'bronco.mtl': fs.readFileSync(process.argv[3]) } });
model.fit();
console.log(JSON.stringify({ counts: model.counts, vertices: model.positions.length / 3, adapter: typeof toThree,
  written: model.toOBJ().obj.length }));
`;

const typed = `
import vyr, { type Model, type Material } from 'vyr';
import { toThree } from 'vyr/three';
const model: Model = await vyr.load('v 0 0 0\\nv 1 0 0\\nv 0 1 0\\nf 1 2 3\\n', { onWarning: (line: string) => void line });
const factor: number = model.fit();
const first: Float32Array = model.positions;
const normals: Float32Array | null = model.normals;
const materials: Material[] = model.materials;
const written: string = model.toOBJ({ mode: ['flat', 'materials'] }).obj;
const adapted = toThree(model, {});
console.log(factor, first.length, normals, materials.length, written.length, model.draws[0].indices.length, adapted.materials.length);
`;

function npm(args, cwd) {
  return execFileSync('npm', args, { cwd, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
}

test('the packed tarball installs into a new folder and works as the package does here', async () => {
  const folder = temporaryFolder();
  try {
    const packed = JSON.parse(npm(['pack', '--json', '--pack-destination', folder], web))[0];
    const contents = packed.files.map((file) => file.path).sort();
    assert.deepEqual(contents, ['dist/vyr-wasm.js', 'package.json', 'three.d.ts', 'three.js', 'vyr.d.ts', 'vyr.js']);
    const app = path.join(folder, 'app');
    fs.mkdirSync(app);
    fs.writeFileSync(path.join(app, 'package.json'), JSON.stringify({ name: 'app', private: true, type: 'module' }));
    npm(['install', '--offline', '--no-audit', '--no-fund', path.join(folder, packed.filename)], app);
    fs.writeFileSync(path.join(app, 'app.mjs'), program);
    const data = path.join(root, 'data');
    const output = JSON.parse(execFileSync('node', ['app.mjs', path.join(data, 'bronco.obj'), path.join(data, 'bronco.mtl')],
      { cwd: app, encoding: 'utf8' }));
    const here = await vyr.load(fs.readFileSync(path.join(data, 'bronco.obj'), 'utf8'),
      { files: { 'bronco.mtl': fs.readFileSync(path.join(data, 'bronco.mtl')) } });
    here.fit();
    assert.deepEqual(output, { counts: here.counts, vertices: here.positions.length / 3, adapter: 'function',
      written: here.toOBJ().obj.length });

    // The declarations describe the module: a user's strict TypeScript program compiles against them.
    fs.writeFileSync(path.join(app, 'user.ts'), typed);
    const tsc = path.join(web, 'node_modules', 'typescript', 'bin', 'tsc');
    execFileSync('node', [tsc, '--noEmit', '--strict', '--module', 'nodenext', '--moduleResolution', 'nodenext',
      '--target', 'es2022', 'user.ts'], { cwd: app, encoding: 'utf8' });
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
});
