// The two programs' scene on a page: the model read and prepared by the library (vyr.js), drawn
// with WebGL 2 as examples/scene/ draws it with OpenGL 1.x: the same volume, turn and light, and the
// fixed-function lighting and texturing redone in the shaders.
import vyr from '../vyr.js';

// examples/scene/view.h and view.cpp.
const kSceneAngle = 90;
const kHalfExtent = 1.15;
const kNear = -10;
const kFar = 10;
const kLight = [0, 1, 1, 1]; // in eye coordinates: fixed to the viewer
// OpenGL's defaults that the scene keeps: light 0 white with no ambient part, the scene ambient
// 0.2, an infinite viewer, and the material a model without materials is drawn in.
const kSceneAmbient = [0.2, 0.2, 0.2, 1];
const kDefaultMaterial = { ambient: [0.2, 0.2, 0.2, 1], diffuse: [0.8, 0.8, 0.8, 1], specular: [0, 0, 0, 1],
  shininess: 0, opacity: 1, translucent: false, maps: [] };

const vertexShader = `#version 300 es
in vec3 position;
in vec3 normal;
in vec2 uv;
uniform mat4 modelview;
uniform mat4 projection;
uniform vec4 light;
uniform vec4 sceneAmbient;
uniform vec4 ambient;
uniform vec4 diffuse;
uniform vec4 specular;
uniform float shininess;
uniform vec4 placement; // the diffuse map's -s (xy) and -o (zw)
uniform bool unlit;
out vec4 lit;
out vec2 texcoord;
// Lit per vertex as OpenGL's fixed function lights it: emission 0, the scene ambient, then light 0
// (white, no ambient part, no attenuation) with an infinite viewer and one-sided lighting. Segments
// and points are drawn unlit, in OpenGL's current colour, which the scene leaves white.
void main() {
  vec4 eye = modelview * vec4(position, 1.0);
  vec3 n = mat3(modelview) * normal;
  vec3 l = normalize(light.xyz * eye.w - eye.xyz * light.w);
  float diffusePart = max(dot(n, l), 0.0);
  vec3 h = normalize(l + vec3(0.0, 0.0, 1.0));
  float specularPart = diffusePart > 0.0 ? pow(max(dot(n, h), 0.0), shininess) : 0.0;
  vec3 colour = sceneAmbient.rgb * ambient.rgb + diffusePart * diffuse.rgb + specularPart * specular.rgb;
  lit = unlit ? vec4(1.0) : vec4(clamp(colour, 0.0, 1.0), diffuse.a);
  texcoord = placement.zw + placement.xy * uv;
  gl_Position = projection * eye;
  gl_PointSize = 1.0;
}`;

const fragmentShader = `#version 300 es
precision highp float;
in vec4 lit;
in vec2 texcoord;
uniform bool textured;
uniform sampler2D image;
out vec4 colour;
// GL_MODULATE: the texture times the lit colour.
void main() {
  colour = textured ? lit * texture(image, texcoord) : lit;
}`;

const canvas = document.getElementById('canvas');
const status = document.getElementById('status');
const gl = canvas.getContext('webgl2', { antialias: false, preserveDrawingBuffer: true });
const state = { program: 'ortho', volume: 'fixed', viewport: 'whole', scene: null };

function compile(type, source) {
  const shader = gl.createShader(type);
  gl.shaderSource(shader, source);
  gl.compileShader(shader);
  if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(shader));
  return shader;
}

function link() {
  const program = gl.createProgram();
  gl.attachShader(program, compile(gl.VERTEX_SHADER, vertexShader));
  gl.attachShader(program, compile(gl.FRAGMENT_SHADER, fragmentShader));
  gl.linkProgram(program);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(program));
  const uniforms = {};
  for (const name of ['modelview', 'projection', 'light', 'sceneAmbient', 'ambient', 'diffuse', 'specular',
    'shininess', 'placement', 'unlit', 'textured', 'image'])
    uniforms[name] = gl.getUniformLocation(program, name);
  return { program, uniforms, attributes: { position: gl.getAttribLocation(program, 'position'),
    normal: gl.getAttribLocation(program, 'normal'), uv: gl.getAttribLocation(program, 'uv') } };
}

const shading = gl ? link() : null;

// glOrtho's matrix, column-major.
function ortho(left, right, bottom, top, near, far) {
  return new Float32Array([2 / (right - left), 0, 0, 0, 0, 2 / (top - bottom), 0, 0, 0, 0, -2 / (far - near), 0,
    -(right + left) / (right - left), -(top + bottom) / (top - bottom), -(far + near) / (far - near), 1]);
}

// applySceneVolume: the cube with a margin, widened along the longer side by ratio.
function sceneVolume(ratio) {
  return ratio > 1
    ? ortho(-kHalfExtent * ratio, kHalfExtent * ratio, -kHalfExtent, kHalfExtent, kNear, kFar)
    : ortho(-kHalfExtent, kHalfExtent, -kHalfExtent / ratio, kHalfExtent / ratio, kNear, kFar);
}

// glRotatef(angle, 0, 1, 0).
function turn(degrees) {
  const a = (degrees * Math.PI) / 180;
  const c = Math.cos(a);
  const s = Math.sin(a);
  return new Float32Array([c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1]);
}

function buffer(target, data) {
  const name = gl.createBuffer();
  gl.bindBuffer(target, name);
  gl.bufferData(target, data, gl.STATIC_DRAW);
  return name;
}

// The buffer of an attribute, or null for one the model lacks.
function attribute(location, data, size) {
  if (location < 0) return null;
  if (!data) {
    gl.disableVertexAttribArray(location);
    gl.vertexAttrib4f(location, 0, 0, 0, 1);
    return null;
  }
  const name = buffer(gl.ARRAY_BUFFER, data);
  gl.enableVertexAttribArray(location);
  gl.vertexAttribPointer(location, size, gl.FLOAT, false, 0, 0);
  return name;
}

// vyrLoadTextures: RGBA, mipmapped, repeated unless the map's -clamp is on, the picture's bottom
// row at t = 0.
async function texture(bytes, clamp) {
  const url = URL.createObjectURL(new Blob([bytes]));
  try {
    const image = new Image();
    image.src = url;
    await image.decode();
    const name = gl.createTexture();
    gl.bindTexture(gl.TEXTURE_2D, name);
    gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, true);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, gl.RGBA, gl.UNSIGNED_BYTE, image);
    gl.generateMipmap(gl.TEXTURE_2D);
    const wrap = clamp ? gl.CLAMP_TO_EDGE : gl.REPEAT;
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, wrap);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, wrap);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR_MIPMAP_LINEAR);
    return name;
  } finally {
    URL.revokeObjectURL(url);
  }
}

// The triangles', the segments' and the points' indices in one element buffer, in that order.
function elements(model) {
  const all = new Uint32Array(model.indices.length + model.segments.length + model.points.length);
  all.set(model.indices);
  all.set(model.segments, model.indices.length);
  all.set(model.points, model.indices.length + model.segments.length);
  return all;
}

// Reads and prepares the model as prepareSceneModel does, and puts its arrays and textures on the GPU.
async function loadScene(name, obj, files) {
  const warnings = [];
  const model = await vyr.load(obj, { name, files, mtlOptional: true, onWarning: (line) => warnings.push(line) });
  model.fit();
  model.vertexNormals(90);
  const vertexArray = gl.createVertexArray();
  gl.bindVertexArray(vertexArray);
  const buffers = [attribute(shading.attributes.position, model.positions, 3),
    attribute(shading.attributes.normal, model.normals, 3), attribute(shading.attributes.uv, model.uvs, 2),
    buffer(gl.ELEMENT_ARRAY_BUFFER, elements(model))].filter(Boolean);
  gl.bindVertexArray(null);
  const materials = model.materials.length ? model.materials : [kDefaultMaterial];
  const textures = await Promise.all(materials.map((material) => {
    const map = material.maps.find((entry) => entry.keyword === 'map_Kd');
    if (!model.uvs || !map) return null;
    if (!map.file || !files[map.file]) {
      warnings.push(`the image ${map.path} of material ${material.name} was not given\n`);
      return null;
    }
    return texture(files[map.file], map.options.includes('clamp') && map.clamp).catch(() => {
      warnings.push(`the image ${map.file} could not be read\n`);
      return null;
    });
  }));
  const lines = { first: model.indices.length, count: model.segments.length };
  const points = { first: lines.first + lines.count, count: model.points.length };
  // The model stays with the scene, as it is shown, for the GLB download.
  return { name, model, vertexArray, buffers, draws: model.draws, lines, points, materials, textures,
    counts: model.counts, warnings };
}

// The diffuse map's placement, as the drawing library sets the texture matrix: its coordinates
// scaled by -s, then moved by -o.
function placement(material) {
  const map = material.maps.find((entry) => entry.keyword === 'map_Kd');
  const scale = map && map.options.includes('s') ? map.scale : [1, 1];
  const offset = map && map.options.includes('o') ? map.offset : [0, 0];
  return [scale[0], scale[1], offset[0], offset[1]];
}

function applyMaterial(material, texture) {
  const u = shading.uniforms;
  gl.uniform4fv(u.placement, placement(material));
  const { translucent } = material;
  const diffuse = [...material.diffuse.slice(0, 3), translucent ? material.opacity : material.diffuse[3]];
  gl.uniform4fv(u.ambient, material.ambient);
  gl.uniform4fv(u.diffuse, diffuse);
  gl.uniform4fv(u.specular, material.specular);
  gl.uniform1f(u.shininess, material.shininess);
  gl.uniform1i(u.textured, texture ? 1 : 0);
  gl.bindTexture(gl.TEXTURE_2D, texture);
  if (translucent) {
    gl.enable(gl.BLEND);
    gl.blendFunc(gl.SRC_ALPHA, gl.ONE_MINUS_SRC_ALPHA);
    gl.depthMask(false);
  } else {
    gl.disable(gl.BLEND);
    gl.depthMask(true);
  }
}

// The viewport and volume of the chosen program's mode: kasto_ortho's whole window under the fixed
// square or the matched volume, kasto_viewport's fixed square volume in the whole window or in the
// largest square in its lower-left corner.
function viewFor(width, height) {
  if (state.program === 'ortho')
    return { viewport: [0, 0, width, height], ratio: state.volume === 'fixed' ? 1 : width / height };
  const side = Math.min(width, height);
  return { viewport: state.viewport === 'whole' ? [0, 0, width, height] : [0, 0, side, side], ratio: 1 };
}

// After the triangles, as vyrDraw sends them: untextured, opaque.
function drawUnlit(kind, range) {
  if (!range.count) return;
  const u = shading.uniforms;
  gl.uniform1i(u.unlit, 1);
  gl.uniform1i(u.textured, 0);
  gl.disable(gl.BLEND);
  gl.depthMask(true);
  gl.drawElements(kind, range.count, gl.UNSIGNED_INT, range.first * 4);
}

function draw() {
  const width = Math.max(1, Math.round(canvas.clientWidth * devicePixelRatio));
  const height = Math.max(1, Math.round(canvas.clientHeight * devicePixelRatio));
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  gl.viewport(0, 0, width, height);
  gl.clearColor(0, 0, 0, 1);
  gl.depthMask(true);
  gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT);
  const scene = state.scene;
  if (!scene) return;
  const view = viewFor(width, height);
  gl.viewport(...view.viewport);
  gl.enable(gl.DEPTH_TEST);
  gl.useProgram(shading.program);
  const u = shading.uniforms;
  gl.uniformMatrix4fv(u.projection, false, sceneVolume(view.ratio));
  gl.uniformMatrix4fv(u.modelview, false, turn(kSceneAngle));
  gl.uniform4fv(u.light, kLight);
  gl.uniform4fv(u.sceneAmbient, kSceneAmbient);
  gl.uniform1i(u.image, 0);
  gl.activeTexture(gl.TEXTURE0);
  gl.bindVertexArray(scene.vertexArray);
  gl.uniform1i(u.unlit, 0);
  for (const range of scene.draws) {
    const material = scene.materials[range.material] ?? kDefaultMaterial;
    applyMaterial(material, scene.textures[range.material] ?? null);
    gl.drawElements(gl.TRIANGLES, range.count, gl.UNSIGNED_INT, range.first * 4);
  }
  drawUnlit(gl.LINES, scene.lines);
  drawUnlit(gl.POINTS, scene.points);
  gl.bindVertexArray(null);
  gl.disable(gl.BLEND);
  gl.depthMask(true);
}

function show(text, error = false) {
  status.textContent = text;
  status.classList.toggle('error', error);
}

// What a scene holds on the GPU and in the module, given back when another takes its place.
function release(scene) {
  scene.model.free();
  gl.deleteVertexArray(scene.vertexArray);
  for (const name of scene.buffers) gl.deleteBuffer(name);
  for (const name of scene.textures) if (name) gl.deleteTexture(name);
}

async function open(name, obj, files) {
  try {
    show(`Reading ${name}…`);
    const scene = await loadScene(name, obj, files);
    if (state.scene) release(state.scene);
    state.scene = scene;
    const { counts, warnings } = state.scene;
    show(`${name}: ${counts.vertices} vertices, ${counts.triangles} triangles, ${counts.materials} materials` +
      (warnings.length ? `; ${warnings.join(' ').trim()}` : ''));
    document.body.dataset.model = name;
    document.getElementById('download').disabled = false;
  } catch (error) {
    show(error.message, true);
  }
  draw();
}

// The dropped or chosen files: the OBJ file, and every other file by its name, as the model names them.
async function openFiles(list) {
  const all = [...list];
  const objFile = all.find((file) => file.name.toLowerCase().endsWith('.obj'));
  if (!objFile) {
    show('No .obj file among the files given', true);
    return;
  }
  const files = {};
  for (const file of all) if (file !== objFile) files[file.name] = new Uint8Array(await file.arrayBuffer());
  await open(objFile.name, new Uint8Array(await objFile.arrayBuffer()), files);
}

function choose(name, value) {
  state[name] = value;
  document.querySelector(`input[name="${name}"][value="${value}"]`).checked = true;
  document.getElementById('ortho-modes').disabled = state.program !== 'ortho';
  document.getElementById('viewport-modes').disabled = state.program !== 'viewport';
  draw();
}

for (const name of ['program', 'volume', 'viewport'])
  for (const input of document.querySelectorAll(`input[name="${name}"]`))
    input.addEventListener('change', () => choose(name, input.value));

// SPACE switches the chosen program's mode, as it does in the program.
document.addEventListener('keydown', (event) => {
  if (event.key !== ' ' || event.target instanceof HTMLInputElement && event.target.type === 'file') return;
  event.preventDefault();
  if (state.program === 'ortho') choose('volume', state.volume === 'fixed' ? 'matched' : 'fixed');
  else choose('viewport', state.viewport === 'whole' ? 'square' : 'whole');
});

// The model shown, fitted and with its normals, as one GLB file named after the OBJ file.
function downloadGLB() {
  const { model, name } = state.scene;
  const url = URL.createObjectURL(new Blob([model.toGLB()], { type: 'model/gltf-binary' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name.replace(/\.obj$/i, '') + '.glb';
  link.click();
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

document.getElementById('download').addEventListener('click', () => {
  try {
    downloadGLB();
  } catch (error) {
    show(error.message, true);
  }
});
document.getElementById('files').addEventListener('change', (event) => openFiles(event.target.files));
const dropZone = document.getElementById('drop');
dropZone.addEventListener('dragover', (event) => {
  event.preventDefault();
  dropZone.classList.add('over');
});
dropZone.addEventListener('dragleave', () => dropZone.classList.remove('over'));
dropZone.addEventListener('drop', (event) => {
  event.preventDefault();
  dropZone.classList.remove('over');
  openFiles(event.dataTransfer.files);
});
new ResizeObserver(draw).observe(canvas);

async function start() {
  if (!gl) {
    show('This browser has no WebGL 2', true);
    return;
  }
  choose('program', 'ortho');
  const [obj, mtl] = await Promise.all(['bronco.obj', 'bronco.mtl'].map(async (file) => {
    const response = await fetch(new URL(`../../data/${file}`, import.meta.url));
    if (!response.ok) throw new Error(`${file}: ${response.status}`);
    return new Uint8Array(await response.arrayBuffer());
  }));
  await open('bronco.obj', obj, { 'bronco.mtl': mtl });
}

start().catch((error) => show(error.message, true));
