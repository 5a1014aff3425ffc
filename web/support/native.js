// What the tests share: where the repository and the native build are, and the native library's
// results through its helper (web/native/reference.cpp) and the vyr tool.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const root = path.resolve(web, '..');
// The native Release build that scripts/test makes; VYR_NATIVE_BUILD names another.
export const nativeBuild = process.env.VYR_NATIVE_BUILD ?? path.join(root, 'build-release');
export const fixtures = path.join(web, 'test', 'fixtures');
export const libraryFixtures = path.join(root, 'tests', 'data', 'fixtures');

const referenceProgram = path.join(nativeBuild, 'tests', 'vyr_web_reference');
const tool = path.join(nativeBuild, 'tools', 'vyr', 'vyr');

for (const program of [referenceProgram, tool])
  if (!fs.existsSync(program))
    throw new Error(`${program} is missing: build the native tree first (scripts/test web does)`);

export const modeBits = { flat: 1, smooth: 2, texcoords: 4, materials: 16 };

export function temporaryFolder() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'vyr-web-'));
}

// The native library's arrays, written files and messages for file in folder after operations,
// written under mode; { error } when the read fails.
export function nativeResult(folder, file, mode, operations, { flags = 0 } = {}) {
  const out = temporaryFolder();
  const bits = mode.reduce((all, word) => all | modeBits[word], 0);
  const run = spawnSync(referenceProgram, [folder, file, String(bits), ...operations],
    { env: { ...process.env, VYR_REFERENCE_OUT: out, VYR_REFERENCE_FLAGS: String(flags) }, encoding: 'utf8' });
  try {
    if (run.status !== 0) return { error: run.stderr };
    const read = (name) => fs.readFileSync(path.join(out, name));
    const written = fs.readdirSync(out).filter((name) => name !== file && !['positions', 'normals', 'uvs',
      'colors', 'indices', 'draws', 'segments', 'points', 'messages.txt'].includes(name));
    return {
      positions: read('positions'),
      normals: read('normals'),
      uvs: read('uvs'),
      colors: read('colors'),
      indices: read('indices'),
      draws: read('draws'),
      segments: read('segments'),
      points: read('points'),
      obj: read(file).toString('utf8'),
      mtl: written.length ? read(written[0]).toString('utf8') : null,
      messages: read('messages.txt').toString('utf8'),
    };
  } finally {
    fs.rmSync(out, { recursive: true, force: true });
  }
}

// The programs' picture of a model, as vyr render draws it, as PNG bytes.
export function toolRender(file, width, height) {
  const folder = temporaryFolder();
  try {
    const out = path.join(folder, 'render.png');
    execFileSync(tool, ['render', file, '-o', out, '--size', `${width}x${height}`], { stdio: 'ignore' });
    return fs.readFileSync(out);
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

export function toolInfo(file) {
  return JSON.parse(execFileSync(tool, ['info', '--json', file], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }))[0];
}

// The bytes of a typed array, or of nothing, as the native helper writes them.
export function bytes(array) {
  return array ? Buffer.from(array.buffer, array.byteOffset, array.byteLength) : Buffer.alloc(0);
}

// Every file beside an OBJ file that it may name, by its name relative to the OBJ file's folder.
export function filesBeside(folder, file) {
  const files = {};
  const walk = (at) => {
    for (const entry of fs.readdirSync(path.join(folder, at), { withFileTypes: true })) {
      const name = at ? `${at}/${entry.name}` : entry.name;
      if (entry.isDirectory()) walk(name);
      else if (name !== file && !name.endsWith('.obj')) files[name] = fs.readFileSync(path.join(folder, name));
    }
  };
  walk('');
  return files;
}

// vyr convert input output with the tool's options (args), as glTF when output ends in .glb or .gltf.
export function toolConvert(input, output, args = []) {
  execFileSync(tool, ['convert', ...args, input, output], { stdio: ['ignore', 'ignore', 'pipe'] });
}
