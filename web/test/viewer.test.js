// The viewer page in a real headless Chromium: the shipped model drawn at start, a dropped textured
// model in its texture's colours, and both programs' modes changing the picture as they do.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { launchBrowser } from '../support/browser.js';
import { serve } from '../viewer/serve.js';
import { fixtures, root, temporaryFolder, toolRender } from '../support/native.js';

let server;
let browser;
let page;
const problems = [];

before(async () => {
  server = await serve(0);
  browser = await launchBrowser();
  page = await browser.browser.newPage();
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(message.text());
  });
  page.on('pageerror', (error) => problems.push(error.message));
  await page.setViewport({ width: 900, height: 520 });
  await page.goto(`http://127.0.0.1:${server.address().port}/web/viewer/`);
  await page.waitForSelector('body[data-model="bronco.obj"]', { timeout: 60000 });
});

after(async () => {
  await browser?.close();
  server?.close();
});

// What the canvas shows: its size, and the box and count of the pixels that are not the black
// background, with the mean colour in two spots given as fractions of the width.
function picture(spots = []) {
  return page.evaluate(async (spots) => {
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const canvas = document.getElementById('canvas');
    const copy = document.createElement('canvas');
    copy.width = canvas.width;
    copy.height = canvas.height;
    const context = copy.getContext('2d');
    context.drawImage(canvas, 0, 0);
    const { data, width, height } = context.getImageData(0, 0, copy.width, copy.height);
    let count = 0;
    let left = width;
    let right = -1;
    let top = height;
    let bottom = -1;
    for (let y = 0; y < height; y++)
      for (let x = 0; x < width; x++) {
        const at = 4 * (y * width + x);
        if (data[at] + data[at + 1] + data[at + 2] > 24) {
          count++;
          left = Math.min(left, x);
          right = Math.max(right, x);
          top = Math.min(top, y);
          bottom = Math.max(bottom, y);
        }
      }
    const colours = spots.map(([fx, fy]) => {
      const cx = Math.round(fx * width);
      const cy = Math.round(fy * height);
      const sum = [0, 0, 0];
      for (let y = cy - 3; y <= cy + 3; y++)
        for (let x = cx - 3; x <= cx + 3; x++)
          for (let c = 0; c < 3; c++) sum[c] += data[4 * (y * width + x) + c] / 49;
      return sum;
    });
    return { width, height, count, left, right, top, bottom, colours };
  }, spots);
}

async function choose(name, value) {
  await page.click(`input[name="${name}"][value="${value}"]`);
}

test('the shipped model is drawn lit at start', async () => {
  const shown = await picture();
  assert.ok(shown.width > shown.height * 1.5, 'a wide canvas');
  assert.ok(shown.count > shown.width * shown.height * 0.05, 'the model covers part of the canvas');
  assert.ok(shown.count < shown.width * shown.height * 0.9, 'the background shows around it');
  const status = await page.$eval('#status', (element) => element.textContent);
  assert.match(status, /bronco\.obj: 4242 vertices, 5472 triangles, 9 materials/);
});

test('kasto_ortho: the fixed square volume stretches the model, the matched one keeps its proportions', async () => {
  await choose('program', 'ortho');
  await choose('volume', 'fixed');
  const fixed = await picture();
  await page.keyboard.press('Space');
  assert.equal(await page.$eval('input[name="volume"][value="matched"]', (input) => input.checked), true);
  const matched = await picture();
  const stretch = (fixed.right - fixed.left) / (matched.right - matched.left);
  const ratio = fixed.width / fixed.height;
  // The fixed volume widens the picture by the canvas's ratio; the height stays.
  assert.ok(Math.abs(stretch - ratio) < 0.1 * ratio, `stretched ${stretch} for a ratio of ${ratio}`);
  assert.ok(Math.abs((fixed.bottom - fixed.top) - (matched.bottom - matched.top)) <= 2);
  await page.keyboard.press('Space');
  assert.deepEqual(await picture(), fixed);
});

test('kasto_viewport: the square viewport leaves the right part of a wide canvas background', async () => {
  await choose('program', 'viewport');
  await choose('viewport', 'whole');
  const whole = await picture();
  await page.keyboard.press('Space');
  assert.equal(await page.$eval('input[name="viewport"][value="square"]', (input) => input.checked), true);
  const square = await picture();
  assert.ok(whole.right > whole.height, 'the whole window is drawn in');
  assert.ok(square.right < square.height, `nothing right of the square: ${square.right} of ${square.height}`);
  assert.ok(square.left < square.height * 0.2 && square.count > 0);
  // Within its square the model keeps its proportions: narrower than in the stretched whole window.
  assert.ok((square.right - square.left) < (whole.right - whole.left) * 0.7);
  if (process.env.VYR_VIEWER_SCREENSHOT) {
    await choose('program', 'ortho');
    await choose('volume', 'matched');
    await page.screenshot({ path: process.env.VYR_VIEWER_SCREENSHOT });
  }
  await page.keyboard.press('Space');
  assert.deepEqual(await picture(), whole);
});

// How far the canvas is from the programs' picture of file, as vyr render draws it at its size:
// the pixels drawn in one and not the other, and the mean difference of the colours where both draw.
async function againstProgram(file) {
  const { width, height } = await picture();
  const png = toolRender(file, width, height).toString('base64');
  return page.evaluate(async (png) => {
    const pixels = (source) => {
      const copy = document.createElement('canvas');
      copy.width = source.width;
      copy.height = source.height;
      const context = copy.getContext('2d');
      context.drawImage(source, 0, 0);
      return context.getImageData(0, 0, copy.width, copy.height).data;
    };
    const image = new Image();
    image.src = `data:image/png;base64,${png}`;
    await image.decode();
    const page = pixels(document.getElementById('canvas'));
    const program = pixels(image);
    let drawn = 0;
    let disagree = 0;
    let difference = 0;
    let both = 0;
    for (let at = 0; at < page.length; at += 4) {
      const inPage = page[at] + page[at + 1] + page[at + 2] > 24;
      const inProgram = program[at] + program[at + 1] + program[at + 2] > 24;
      drawn += inProgram;
      disagree += inPage !== inProgram;
      if (inPage && inProgram) {
        both++;
        for (let c = 0; c < 3; c++) difference += Math.abs(page[at + c] - program[at + c]);
      }
    }
    return { drawn, disagree, mean: difference / (3 * both) };
  }, png);
}

function assertSamePicture(compared) {
  assert.ok(compared.drawn > 1000, 'the programs draw the model');
  // Two rasterizers differ along edges only, and the lit colours by a rounding or two.
  assert.ok(compared.disagree < compared.drawn * 0.01, `${compared.disagree} of ${compared.drawn} pixels differ in coverage`);
  assert.ok(compared.mean < 2, `the colours differ by ${compared.mean} on average`);
}

async function drop(files) {
  const encoded = Object.fromEntries(Object.entries(files).map(([name, bytes]) => [name, Buffer.from(bytes).toString('base64')]));
  await page.evaluate((files) => {
    delete document.body.dataset.model;
    const transfer = new DataTransfer();
    for (const [name, base64] of Object.entries(files))
      transfer.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name));
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, encoded);
  await page.waitForSelector(`body[data-model="${Object.keys(files).find((name) => name.endsWith('.obj'))}"]`, { timeout: 30000 });
}

// The two-colour square with its map placed by the options given: the files to drop, and the OBJ
// file in a folder of its own for vyr render.
function twoColours(options) {
  const files = {
    'two-colours.obj': fs.readFileSync(path.join(fixtures, 'two-colours.obj')),
    // The fixture's library names its image in a folder; a dropped file has no folder.
    'two-colours.mtl': Buffer.from(`newmtl painted\nKa 0.2 0.2 0.2\nKd 1 1 1\nKs 0 0 0\nmap_Kd ${options} two-colours.png\n`),
    'two-colours.png': fs.readFileSync(path.join(fixtures, 'textures', 'two-colours.png')),
  };
  const folder = temporaryFolder();
  for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(folder, name), bytes);
  return { files, obj: path.join(folder, 'two-colours.obj') };
}

test('the page\'s picture is the programs\' picture, as vyr render draws it', async () => {
  await choose('program', 'ortho');
  await choose('volume', 'matched');
  assertSamePicture(await againstProgram(path.join(root, 'data', 'bronco.obj')));
});

test('a dropped textured model shows its texture\'s colours', async () => {
  await choose('program', 'ortho');
  await choose('volume', 'fixed');
  await drop(twoColours('').files);
  const shown = await picture([[0.3, 0.5], [0.7, 0.5]]);
  const [left, right] = shown.colours;
  assert.ok(left[0] > 100 && left[0] > 3 * left[2] && left[1] < 40, `red on the left: ${left}`);
  assert.ok(right[2] > 100 && right[2] > 3 * right[0] && right[1] < 40, `blue on the right: ${right}`);
  const status = await page.$eval('#status', (element) => element.textContent);
  assert.doesNotMatch(status, /not given|could not/);
});

test('a map placed by its -o, -s and -clamp options is drawn where the programs draw it', async () => {
  await choose('program', 'ortho');
  await choose('volume', 'matched');
  for (const options of ['-o 0.5 0 0', '-s 2 1 1 -o -0.5 0 0', '-s 2 1 1 -o -0.5 0 0 -clamp on']) {
    const { files, obj } = twoColours(options);
    await drop(files);
    assertSamePicture(await againstProgram(obj));
    fs.rmSync(path.dirname(obj), { recursive: true, force: true });
  }
});

test('a model that replaces another gives back the old one\'s vertex array, buffers and textures', async () => {
  // Every vertex array, buffer and texture made from here on, and how many of them GL still has.
  await page.evaluate(() => {
    const prototype = WebGL2RenderingContext.prototype;
    window.madeOnGpu = [];
    for (const kind of ['VertexArray', 'Buffer', 'Texture']) {
      const create = prototype[`create${kind}`];
      prototype[`create${kind}`] = function () {
        const name = create.call(this);
        window.madeOnGpu.push([kind, name]);
        return name;
      };
    }
  });
  const alive = () => page.evaluate(() => {
    const gl = document.getElementById('canvas').getContext('webgl2');
    return window.madeOnGpu.filter(([kind, name]) => gl[`is${kind}`](name)).map(([kind]) => kind).sort();
  });
  const { files } = twoColours('');
  await drop(files);
  const once = await alive();
  // A vertex array, the positions, normals, texture coordinates and indices, and the map.
  assert.deepEqual(once, ['Buffer', 'Buffer', 'Buffer', 'Buffer', 'Texture', 'VertexArray']);
  await drop(files);
  await drop(files);
  assert.deepEqual(await alive(), once);
});

test('segments are drawn as lines and points as points', async () => {
  await choose('program', 'ortho');
  await choose('volume', 'fixed');
  // A diagonal from corner to corner of the cube the model is fitted into, and points off it.
  const only = (lines) => ({ 'marks.obj': Buffer.from(`v -1 -1 -1\nv 1 1 1\nv 1 -1 0\nv -1 1 0\n${lines}`) });
  const shown = {};
  for (const [kind, lines] of [['nothing', ''], ['segment', 'l 1 2\n'], ['points', 'p 3 4\n']]) {
    await drop(only(lines));
    shown[kind] = await picture();
  }
  assert.equal(shown.nothing.count, 0);
  // The diagonal crosses the picture: about one pixel per column along the height it covers.
  assert.ok(shown.segment.count > (shown.segment.bottom - shown.segment.top) * 0.9, `${shown.segment.count} pixels`);
  assert.ok(shown.segment.bottom - shown.segment.top > shown.segment.height * 0.5);
  assert.ok(shown.points.count >= 2 && shown.points.count <= 8, `${shown.points.count} pixels`);
  assert.ok(shown.points.bottom - shown.points.top > shown.points.height * 0.3, 'two points apart');
});

test('the module reads a model in a Web Worker of the page', async () => {
  const counts = await page.evaluate(async () => {
    const module = new URL('../vyr.js', location.href).href;
    const model = new URL('../../data/bronco.obj', location.href).href;
    const source = `import vyr from ${JSON.stringify(module)};
      const text = await (await fetch(${JSON.stringify(model)})).text();
      const model = await vyr.load(text, { mtlOptional: true, onWarning: () => {} });
      postMessage({ counts: model.counts, vertices: model.positions.length / 3 });`;
    const worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })), { type: 'module' });
    return new Promise((resolve, reject) => {
      worker.onmessage = (event) => resolve(event.data);
      worker.onerror = (event) => reject(new Error(event.message));
    });
  });
  assert.equal(counts.counts.triangles, 5472);
  assert.equal(counts.counts.vertices, 4242);
  assert.ok(counts.vertices >= 4242);
});

test('the download button gives the model shown as a GLB file, its texture inside', async () => {
  const folder = temporaryFolder();
  try {
    const session = await page.createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder });
    await drop(twoColours('').files);
    await page.click('#download');
    const file = path.join(folder, 'two-colours.glb');
    for (let waited = 0; !fs.existsSync(file) && waited < 100; waited++) await new Promise((resolve) => setTimeout(resolve, 100));
    const glb = fs.readFileSync(file);
    assert.equal(glb.subarray(0, 4).toString('latin1'), 'glTF');
    assert.equal(glb.readUInt32LE(8), glb.length);
    const json = JSON.parse(glb.subarray(20, 20 + glb.readUInt32LE(12)).toString('utf8'));
    assert.deepEqual(json.images.map((image) => image.mimeType), ['image/png']);
    assert.ok(json.materials.some((material) => material.name === 'painted' && material.pbrMetallicRoughness.baseColorTexture));
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

test('the page logged no errors', () => {
  assert.deepEqual(problems, []);
});
