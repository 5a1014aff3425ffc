// The GLB that vyr convert writes, read by three.js's GLTFLoader in headless Chromium and drawn in
// the programs' view, against vyr render's picture of the OBJ file: the same coverage and, where
// both draw, the same colours up to the lighting, which the two light differently. The faults the
// page can put into what it read show that the comparison catches a wrong texture coordinate, a
// missing texture and wrong geometry.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { launchBrowser } from '../support/browser.js';
import { serve } from '../viewer/serve.js';
import { fixtures, temporaryFolder, toolConvert, toolRender } from '../support/native.js';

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
  await page.goto(`http://127.0.0.1:${server.address().port}/web/test/pages/three-gltf.html`);
  await page.waitForSelector('body[data-ready="yes"]', { timeout: 60000 });
});

after(async () => {
  await browser?.close();
  server?.close();
});

// The fixture as a GLB prepared as vyr render prepares a model (fitted, facet and corner normals).
function glbOf(obj) {
  const folder = temporaryFolder();
  try {
    const out = path.join(folder, 'model.glb');
    toolConvert(obj, out, ['--fit', '--facet-normals', '--normals', '90']);
    return fs.readFileSync(out).toString('base64');
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

test('three.js draws the textured GLB as vyr render draws the OBJ, and the check catches each fault', async () => {
  const obj = path.join(fixtures, 'four-colours.obj');
  const [width, height] = [320, 240];
  const glb = glbOf(obj);
  const png = toolRender(obj, width, height).toString('base64');
  const compare = (fault) => page.evaluate((...args) => window.compareGLB(...args), glb, png, width, height, fault);
  const same = (result) => result.disagree < result.drawn * 0.02 && result.chroma < 0.08;

  const written = await compare('none');
  assert.ok(written.drawn > width * height * 0.3, `the programs draw the model: ${written.drawn} pixels`);
  assert.ok(same(written), `as written: ${JSON.stringify(written)}`);
  for (const fault of ['v not flipped', 'no texture', 'geometry squashed']) {
    const broken = await compare(fault);
    assert.ok(!same(broken), `${fault} passes as the same picture: ${JSON.stringify(broken)}`);
  }
  assert.deepEqual(problems, []);
});
