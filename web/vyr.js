// vyr for JavaScript: the library compiled to WebAssembly (dist/vyr-wasm.js), which does all the
// reading, preparing and writing; this module moves bytes in and typed arrays out.
import createVyrModule from './dist/vyr-wasm.js';

export const MTL_OPTIONAL = 1;

let instance = null;
// The call in progress: its files, open handles and warning callback. The module runs one call at a
// time, so one record is enough.
let call = null;

function module() {
  if (!instance) {
    instance = createVyrModule().then((wasm) => {
      wasm.vyrOpenFile = guarded(openFile, 0);
      wasm.vyrReadFile = guarded((handle, buffer, size) => readFile(wasm, handle, buffer, size), -1);
      wasm.vyrCloseFile = guarded((handle) => call.open.delete(handle), undefined);
      wasm.vyrMessage = guarded((line) => call.warn(line), undefined);
      wasm._vyrwebStart();
      return wasm;
    });
  }
  return instance;
}

// A hook that throws must not unwind through the library's frames, which would skip its clean-up
// and leak what it holds for good: the first exception is kept for the call to throw once the
// library has returned, and the library is given what it takes for a failure (a missing file, a read
// error: -1 is (size_t)-1 on the module's 32-bit side). Hooks after a failure do nothing.
function guarded(hook, failed) {
  return (...args) => {
    if (call.failure) return failed;
    try {
      return hook(...args);
    } catch (error) {
      call.failure = { error };
      return failed;
    }
  };
}

function openFile(path) {
  const source = call.files.get(path) ?? call.mtl;
  if (source === null || source === undefined) return 0;
  const handle = call.nextHandle++;
  call.open.set(handle, { source, taken: 0, pending: null });
  return handle;
}

const encoder = new TextEncoder();

// A file's next bytes into the reader's buffer. Text is turned into UTF-8 right there, a piece at a
// time, so that a long string is never held as a second, encoded copy.
function readFile(wasm, handle, buffer, size) {
  const file = call.open.get(handle);
  const into = wasm.HEAPU8.subarray(buffer, buffer + size);
  if (typeof file.source !== 'string') {
    const got = Math.min(size, file.source.length - file.taken);
    into.set(file.source.subarray(file.taken, file.taken + got));
    file.taken += got;
    return got;
  }
  if (file.pending) return takePending(file, into);
  const text = file.source;
  if (file.taken >= text.length) return 0;
  // No character takes fewer bytes than UTF-16 units, and encodeInto stops before one that does not
  // fit: a piece of size units never has half a surrogate pair encoded at its end.
  const end = Math.min(text.length, file.taken + size);
  const { read, written } = encoder.encodeInto(text.substring(file.taken, end), into);
  file.taken += read;
  if (written > 0) return written;
  // Room for less than the next character: its bytes are handed out over several reads.
  const width = isHighSurrogate(text.charCodeAt(file.taken)) ? 2 : 1;
  file.pending = encoder.encode(text.substring(file.taken, file.taken + width));
  file.taken += width;
  return takePending(file, into);
}

function isHighSurrogate(code) {
  return code >= 0xd800 && code <= 0xdbff;
}

function takePending(file, into) {
  const got = Math.min(into.length, file.pending.length);
  into.set(file.pending.subarray(0, got));
  file.pending = got < file.pending.length ? file.pending.subarray(got) : null;
  return got;
}

function bytesOf(source) {
  if (typeof source === 'string') return encoder.encode(source);
  if (source instanceof Uint8Array) return source;
  if (ArrayBuffer.isView(source)) return new Uint8Array(source.buffer, source.byteOffset, source.byteLength);
  if (source instanceof ArrayBuffer) return new Uint8Array(source);
  throw new TypeError('vyr: expected a string, an ArrayBuffer or a typed array');
}

function defaultWarning(line) {
  console.warn(line.replace(/\n$/, ''));
}

// Runs body with the call record set, warnings to onWarning; what a hook threw is thrown in place of
// what body gives or throws. body calls hookFailed() to release what the library gave back before.
function during(record, body) {
  const outer = call;
  call = { files: new Map(), open: new Map(), nextHandle: 1, mtl: null, failure: null, ...record };
  const current = call;
  try {
    const result = body();
    if (current.failure) throw current.failure.error;
    return result;
  } catch (error) {
    throw current.failure ? current.failure.error : error;
  } finally {
    call = outer;
  }
}

function hookFailed() {
  return call.failure !== null;
}

function withString(wasm, text, body) {
  const size = wasm.lengthBytesUTF8(text) + 1;
  const pointer = wasm._malloc(size);
  wasm.stringToUTF8(text, pointer, size);
  try {
    return body(pointer);
  } finally {
    wasm._free(pointer);
  }
}

// The library's message: its error line, less the line end.
function takeError(wasm, slot) {
  const pointer = wasm.HEAPU32[slot >> 2];
  const message = pointer ? wasm.UTF8ToString(pointer).replace(/\n$/, '') : 'vyr: out of memory';
  wasm._free(pointer);
  return new Error(message);
}

let nextFolder = 1;

// The files a model names, in a folder of the module's file system of its own, where the library
// looks for the maps of its materials (vyrMapPath); the bytes are kept, not copied.
function placeFiles(wasm, folder, files) {
  wasm.FS.mkdir(folder);
  for (const [name, bytes] of files) {
    const parts = name.split('/').filter((part) => part && part !== '.');
    let at = folder;
    for (const part of parts.slice(0, -1)) {
      at += '/' + part;
      const found = wasm.FS.analyzePath(at);
      if (!found.exists) wasm.FS.mkdir(at);
      else if (!wasm.FS.isDir(found.object.mode)) throw fileAndFolder(folder, at);
    }
    if (parts.length && !name.startsWith('/') && !parts.includes('..')) {
      const file = at + '/' + parts[parts.length - 1];
      const found = wasm.FS.analyzePath(file);
      if (found.exists && wasm.FS.isDir(found.object.mode)) throw fileAndFolder(folder, file);
      wasm.FS.writeFile(file, bytes, { canOwn: true });
    }
  }
}

function fileAndFolder(folder, path) {
  return new Error(`vyr: files names "${path.slice(folder.length + 1)}" both as a file and as a folder`);
}

function removeFolder(wasm, folder) {
  const entries = wasm.FS.readdir(folder).filter((entry) => entry !== '.' && entry !== '..');
  for (const entry of entries) {
    const path = folder + '/' + entry;
    if (wasm.FS.isDir(wasm.FS.stat(path).mode)) removeFolder(wasm, path);
    else wasm.FS.unlink(path);
  }
  wasm.FS.rmdir(folder);
}

// The folders of path (a list of names) under folder, as far as they stay within it.
function makeFolders(wasm, folder, path) {
  let at = folder;
  for (const part of path.filter((entry) => entry && entry !== '.' && entry !== '..')) {
    at += '/' + part;
    if (!wasm.FS.analyzePath(at).exists) wasm.FS.mkdir(at);
  }
}

function inFolder(wasm, folder, body) {
  const outer = wasm.FS.cwd();
  wasm.FS.chdir(folder);
  try {
    return body();
  } finally {
    wasm.FS.chdir(outer);
  }
}

const countKeys = ['vertices', 'normals', 'texcoords', 'facetnormals', 'triangles', 'groups', 'materials', 'colors',
  'segments', 'points'];

// The members of a model from its description: the groups newest first, as the library keeps them,
// with their material as an index (the first material of its name, as usemtl finds it; 0 without a
// material table).
function membersOf(description) {
  const { counts, groups, objects, materials, mtllib } = description;
  const index = new Map();
  materials.forEach((material, i) => { if (!index.has(material.name)) index.set(material.name, i); });
  return {
    counts: Object.fromEntries(countKeys.map((key) => [key, counts[key]])),
    groups: groups.map(({ name, material, triangles }) => ({ name, material: index.get(material) ?? 0, triangles }))
      .reverse(),
    objects: objects.map((object) => object.name),
    materials,
    mtllib,
  };
}

const finalizer = typeof FinalizationRegistry === 'function'
  ? new FinalizationRegistry(({ wasm, pointer, folder }) => {
    wasm._vyrFreeModel(pointer);
    removeFolder(wasm, folder);
  })
  : null;

/**
 * Reads OBJ text (a string, or its bytes) and the material libraries it names into a Model.
 * options.files maps a name, as the model names it, to the bytes of an MTL file or an image;
 * options.mtl is the text of the library for every mtllib line that files lacks; options.name is
 * the OBJ file's name in messages ("model.obj"), and the names in files are looked for as the
 * library looks for them beside a file of that name; options.onWarning gets each warning line;
 * options.mtlOptional makes a missing library a warning.
 * Rejects with the library's error message.
 */
export async function load(source, options = {}) {
  const wasm = await module();
  const name = options.name ?? 'model.obj';
  const named = new Map(Object.entries(options.files ?? {}).map(([key, value]) => [key, bytesOf(value)]));
  const files = new Map(named).set(name, typeof source === 'string' ? source : bytesOf(source));
  const mtl = options.mtl === undefined ? null : bytesOf(options.mtl);
  const warn = options.onWarning ?? defaultWarning;
  const flags = options.mtlOptional ? MTL_OPTIONAL : 0;
  const folder = `/vyr${nextFolder++}`;
  // The folder holds the caller's bytes: it goes with the model, or at once when there is none.
  try {
    placeFiles(wasm, folder, named);
    const pointer = during({ files, mtl, warn }, () => inFolder(wasm, folder, () =>
      withString(wasm, name, (path) => {
        const slot = wasm._malloc(4);
        try {
          const model = wasm._vyrwebLoad(path, flags, slot);
          if (!model) throw takeError(wasm, slot);
          if (hookFailed()) wasm._vyrFreeModel(model);
          return model;
        } finally {
          wasm._free(slot);
        }
      })));
    return new Model(wasm, pointer, folder, warn);
  } catch (error) {
    if (wasm.FS.analyzePath(folder).exists) removeFolder(wasm, folder);
    throw error;
  }
}

/** A model read by load: typed arrays for GPU buffers, its description, and the operations. */
export class Model {
  #wasm;
  #pointer;
  #folder;
  #warn;
  #mesh = null;
  #description = null;

  constructor(wasm, pointer, folder, warn) {
    this.#wasm = wasm;
    this.#pointer = pointer;
    this.#folder = folder;
    this.#warn = warn;
    finalizer?.register(this, { wasm, pointer, folder }, this);
  }

  #live() {
    if (!this.#pointer) throw new Error('vyr: the model has been freed');
    return this.#pointer;
  }

  // An operation on the model: its warnings to the model's callback, the arrays made anew after it.
  #change(body) {
    const pointer = this.#live();
    try {
      return during({ warn: this.#warn }, () => inFolder(this.#wasm, this.#folder, () => body(pointer)));
    } finally {
      this.#mesh = null;
      this.#description = null;
    }
  }

  // The model's description as the library writes it (the same as vyr info --json gives), and the
  // members made from it.
  #describe() {
    if (!this.#description) {
      const wasm = this.#wasm;
      const pointer = inFolder(wasm, this.#folder, () => wasm._vyrwebDescribe(this.#live()));
      const text = wasm.UTF8ToString(pointer);
      wasm._free(pointer);
      this.#description = { text, members: membersOf(JSON.parse(text)) };
    }
    return this.#description;
  }

  #buffers() {
    if (!this.#mesh) {
      const wasm = this.#wasm;
      const mesh = wasm._vyrGpuArrays(this.#live(), 0);
      if (!mesh) throw new Error('vyr: out of memory');
      const slot = wasm._malloc(4);
      const take = (which, Type) => {
        const at = wasm._vyrwebGpuArray(mesh, which, slot);
        const length = wasm.HEAPU32[slot >> 2];
        return length ? new Type(wasm.HEAPU8.buffer, at, length).slice() : null;
      };
      const arrays = {
        positions: take(0, Float32Array) ?? new Float32Array(0),
        normals: take(1, Float32Array),
        uvs: take(2, Float32Array),
        colors: take(3, Float32Array),
        indices: take(4, Uint32Array) ?? new Uint32Array(0),
        segments: take(6, Uint32Array) ?? new Uint32Array(0),
        points: take(7, Uint32Array) ?? new Uint32Array(0),
      };
      const ranges = take(5, Uint32Array) ?? new Uint32Array(0);
      wasm._free(slot);
      wasm._vyrFreeGpuArrays(mesh);
      arrays.draws = [];
      // Each draw is a VyrGpuDraw: material, object, first, count, vertexfirst, vertexcount.
      for (let i = 0; i < ranges.length; i += 6) {
        const [material, , first, count] = ranges.subarray(i, i + 6);
        arrays.draws.push({ material, first, count, indices: arrays.indices.subarray(first, first + count) });
      }
      this.#mesh = arrays;
    }
    return this.#mesh;
  }

  /** One position (x, y, z) per GPU vertex. */
  get positions() { return this.#buffers().positions; }
  /** One normal per GPU vertex, or null when the model has neither corner nor facet normals. */
  get normals() { return this.#buffers().normals; }
  /** One texture coordinate (u, v) per GPU vertex, or null. */
  get uvs() { return this.#buffers().uvs; }
  /** One colour (r, g, b) per GPU vertex, from the v lines, or null. */
  get colors() { return this.#buffers().colors; }
  /** Every triangle's three GPU vertices, material by material. */
  get indices() { return this.#buffers().indices; }
  /** Per material with triangles: { material, first, count, indices }. */
  get draws() { return this.#buffers().draws; }
  /** Two GPU vertices per segment of the l lines, for drawing as lines. */
  get segments() { return this.#buffers().segments; }
  /** One GPU vertex per corner of the p lines, for drawing as points. */
  get points() { return this.#buffers().points; }
  get counts() { return this.#describe().members.counts; }
  get groups() { return this.#describe().members.groups; }
  get objects() { return this.#describe().members.objects; }
  get materials() { return this.#describe().members.materials; }
  get mtllib() { return this.#describe().members.mtllib; }

  /**
   * The model's description, a new object at each call, as `vyr info --json` and Python's
   * Model.info() give it: counts, extents, groups in file order (their material by name), objects,
   * smoothing groups, and the materials with all their values and maps.
   */
  info() { return JSON.parse(this.#describe().text); }

  /** Centres the model and scales it into the cube -1..1; returns the factor. */
  fit() { return this.#change((model) => this.#wasm._vyrFitUnitCube(model)); }
  scale(factor) { this.#change((model) => this.#wasm._vyrScaleModel(model, factor)); }
  flip() { this.#change((model) => this.#wasm._vyrFlipWinding(model)); }
  facetNormals() { this.#change((model) => this.#wasm._vyrComputeFacetNormals(model)); }
  /** Corner normals smoothed within angle degrees (the facet normals made first when missing). */
  vertexNormals(angle) {
    this.#change((model) => {
      if (!this.counts.facetnormals) this.#wasm._vyrComputeFacetNormals(model);
      this.#wasm._vyrVertexNormals(model, angle);
    });
  }
  smoothingGroupNormals() {
    this.#change((model) => {
      if (!this.counts.facetnormals) this.#wasm._vyrComputeFacetNormals(model);
      this.#wasm._vyrSmoothingGroupNormals(model);
    });
  }
  planarTexCoords() { this.#change((model) => this.#wasm._vyrPlanarTexCoords(model)); }
  sphereTexCoords() {
    if (!this.counts.normals) throw new Error('vyr: sphereTexCoords needs normals: call vertexNormals first');
    this.#change((model) => this.#wasm._vyrSphereTexCoords(model));
  }
  weld(tolerance) { this.#change((model) => this.#wasm._vyrWeldVertices(model, tolerance)); }

  /** The smallest and largest coordinate of x, y and z. */
  bounds() {
    const wasm = this.#wasm;
    const at = wasm._malloc(24);
    wasm._vyrBounds(this.#live(), at, at + 12);
    const values = Array.from(new Float32Array(wasm.HEAPU8.buffer, at, 6));
    wasm._free(at);
    return { min: values.slice(0, 3), max: values.slice(3) };
  }

  /**
   * The model as OBJ text and its material library's, as the library writes them. mode: a list of
   * 'flat', 'smooth', 'texcoords', 'colors', 'materials' (vyrParseMode's words); by default what the model has. name: the OBJ file's
   * name, written in its header ("model.obj"), folders allowed. Gives { obj, mtl, mtlName } (mtl
   * null without one; mtlName as the written mtllib line gives it).
   */
  toOBJ({ mode, name = 'model.obj' } = {}) {
    const wasm = this.#wasm;
    const bits = mode === undefined ? wasm._vyrModelMode(this.#live()) : mode.reduce((all, word) => {
      const bit = withString(wasm, String(word), (text) => wasm._vyrwebModeBit(text));
      if (!bit) throw new Error(`vyr: unknown mode "${word}"`);
      return all | bit;
    }, 0);
    const parts = name.split('/');
    if (name.startsWith('/') || parts.includes('..'))
      throw new Error(`vyr: toOBJ's name "${name}" must stay within its folder`);
    const folder = `/out${nextFolder++}`;
    const objPath = `${folder}/${name}`;
    const objFolder = objPath.slice(0, objPath.lastIndexOf('/'));
    wasm.FS.mkdir(folder);
    try {
      // The writer makes no folders: those of the OBJ name and of the library's name beside it.
      makeFolders(wasm, folder, parts.slice(0, -1));
      if (this.mtllib) makeFolders(wasm, objFolder, this.mtllib.split('\n')[0].split('/').slice(0, -1));
      during({ warn: this.#warn }, () => withString(wasm, objPath, (path) => {
        const slot = wasm._malloc(4);
        try {
          if (!wasm._vyrwebSave(this.#live(), path, bits, slot)) throw takeError(wasm, slot);
        } finally {
          wasm._free(slot);
        }
      }));
      const obj = wasm.FS.readFile(objPath, { encoding: 'utf8' });
      // The library is where the written mtllib line names it, which need not be the model's name.
      const mtlName = /^mtllib (.*)$/m.exec(obj)?.[1] ?? null;
      const mtl = mtlName === null ? null : wasm.FS.readFile(`${objFolder}/${mtlName}`, { encoding: 'utf8' });
      return { obj, mtl, mtlName };
    } finally {
      removeFolder(wasm, folder);
    }
  }

  /**
   * The model as one GLB file, glTF 2.0 as the library's glTF writer writes it (vyrgltf.h): the
   * images of its maps from the files given to load, found as the library finds them; a map whose
   * image is missing or unreadable is a warning, and its material keeps its colours.
   */
  toGLB() {
    const wasm = this.#wasm;
    // *data, *size and *error, one 32-bit slot each.
    const slots = wasm._malloc(12);
    try {
      return during({ warn: this.#warn }, () => inFolder(wasm, this.#folder, () => {
        if (!wasm._vyrWriteGLB(this.#live(), 0, slots, slots + 4, slots + 8)) throw takeError(wasm, slots + 8);
        const [data, size] = wasm.HEAPU32.subarray(slots >> 2, (slots >> 2) + 2);
        const glb = wasm.HEAPU8.slice(data, data + size);
        wasm._free(data);
        return glb;
      }));
    } finally {
      wasm._free(slots);
    }
  }

  /** Releases the model's memory in the module now, rather than when it is collected. */
  free() {
    if (!this.#pointer) return;
    finalizer?.unregister(this);
    this.#wasm._vyrFreeModel(this.#pointer);
    removeFolder(this.#wasm, this.#folder);
    this.#pointer = 0;
  }
}

export default { load, Model, MTL_OPTIONAL };
