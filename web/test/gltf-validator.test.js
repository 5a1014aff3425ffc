// Every fixture written as GLB and as .gltf by vyr convert and checked by the Khronos glTF
// validator: a file passes with no error and no warning; infos and hints are listed, not failed.
// The fixtures: the library's (tests/data/fixtures), this package's, and those of the shared folder
// beside the repository where it is there and holds a file the copies lack.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import validator from 'gltf-validator';

import { fixtures, libraryFixtures, root, temporaryFolder, toolConvert } from '../support/native.js';

const sharedFixtures = path.join(root, '..', 'shared', 'fixtures');
const kSeverity = ['error', 'warning', 'info', 'hint'];

function objFiles(folder) {
  if (!fs.existsSync(folder)) return [];
  return fs.readdirSync(folder, { recursive: true }).filter((name) => name.endsWith('.obj'))
    .map((name) => path.join(folder, name));
}

// The shared folder's files that are not byte for byte a copy in the library's fixtures.
function sharedOnly() {
  return objFiles(sharedFixtures).filter((file) => {
    const copy = path.join(libraryFixtures, path.relative(sharedFixtures, file));
    return !fs.existsSync(copy) || !fs.readFileSync(copy).equals(fs.readFileSync(file));
  });
}

const inputs = [...objFiles(libraryFixtures), ...objFiles(fixtures), ...sharedOnly()];
const out = temporaryFolder();
const summary = { files: 0, errors: 0, warnings: 0, notes: [] };

after(() => {
  fs.rmSync(out, { recursive: true, force: true });
  console.log(`glTF validator ${validator.version()}: ${summary.files} files, ${summary.errors} errors, ` +
    `${summary.warnings} warnings`);
  for (const note of summary.notes) console.log(`  ${note}`);
});

// The validator's messages for the file at output, the .gltf's buffer and images read beside it.
async function validate(output) {
  const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(output)), {
    uri: path.basename(output),
    writeTimestamp: false,
    externalResourceFunction: (uri) =>
      fs.promises.readFile(path.join(path.dirname(output), decodeURIComponent(uri))).then((bytes) => new Uint8Array(bytes)),
  });
  // The report's record that lists its messages, at most the validator's first 100.
  const findings = Object.values(report).find((entry) => Array.isArray(entry?.messages));
  assert.equal(findings.truncated, false, `${path.basename(output)}: more messages than the report holds`);
  return findings.messages;
}

test('vyr convert writes every fixture as glTF the validator finds no error or warning in', async () => {
  assert.ok(inputs.length >= 8, `fixtures found: ${inputs.join(', ')}`);
  for (const input of inputs) {
    for (const extension of ['.glb', '.gltf']) {
      const folder = fs.mkdtempSync(path.join(out, 'f-'));
      const output = path.join(folder, path.basename(input, '.obj') + extension);
      toolConvert(input, output);
      const messages = await validate(output);
      summary.files++;
      const failing = messages.filter((message) => message.severity <= 1);
      summary.errors += failing.filter((message) => message.severity === 0).length;
      summary.warnings += failing.filter((message) => message.severity === 1).length;
      for (const message of messages)
        summary.notes.push(`${path.basename(output)}: ${kSeverity[message.severity]} ${message.code} ` +
          `${message.pointer ?? ''} ${message.message}`);
      assert.deepEqual(failing.map((message) => `${message.code} ${message.pointer ?? ''}: ${message.message}`), [],
        `${path.relative(root, input)} as ${extension}`);
    }
  }
});
