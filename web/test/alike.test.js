// One description from the three: vyr info --json, Python's Model.info() (the package installed for
// the interpreter VYR_PYTHON names) and the package's model.info() give equal JSON for each file,
// each reading it by its name from its folder, so that the file and map paths are the same too.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import vyr from '../vyr.js';
import { filesBeside, fixtures, libraryFixtures, nativeBuild } from '../support/native.js';

// Objects and materials; groups with materials of their own faces; smoothing groups; a map found
// through a name with backslashes and one whose image is missing; vertex colours; segments and
// points; map options and numbers of every size.
const files = [
  [libraryFixtures, 'cornell_box.obj'], [libraryFixtures, 'groups.obj'], [libraryFixtures, 'toyplane.obj'],
  [fixtures, 'two-colours.obj'], [fixtures, 'coloured.obj'], [fixtures, 'lines.obj'], [fixtures, 'numbers.obj'],
];

const python = process.env.VYR_PYTHON;
const describeInPython = 'import json, sys, vyr\nprint(json.dumps([vyr.load(f).info() for f in sys.argv[1:]]))';

test('the tool, Python and the package describe a file alike', { skip: !python && 'VYR_PYTHON is not set' }, async () => {
  for (const [folder, file] of files) {
    const run = (program, args) => JSON.parse(execFileSync(program, args,
      { cwd: folder, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }))[0];
    const fromTool = run(path.join(nativeBuild, 'tools', 'vyr', 'vyr'), ['info', '--json', file]);
    const fromPython = run(python, ['-c', describeInPython, file]);
    const model = await vyr.load(fs.readFileSync(path.join(folder, file)),
      { name: file, files: filesBeside(folder, file), onWarning: () => {} });
    assert.deepEqual(fromPython, fromTool, `${file}: Python`);
    assert.deepEqual(model.info(), fromTool, `${file}: the package`);
    model.free();
  }
});
