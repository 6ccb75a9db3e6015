// The recorded answers of the outside services that the tests replay: the
// repository's tests/fixtures/real, or the folder OSTREL_FIXTURES_DIR names (the
// build's option of the same name).
import fs from 'node:fs';
import path from 'node:path';
import { uiDir } from '../../tools/sources.mjs';

export const realFixturesDir = process.env.OSTREL_FIXTURES_DIR
  ? path.resolve(process.env.OSTREL_FIXTURES_DIR)
  : path.join(uiDir, '..', 'tests', 'fixtures', 'real');

export const realFixture = (rel) => path.join(realFixturesDir, rel);
export const readRealJson = (rel) => JSON.parse(fs.readFileSync(realFixture(rel), 'utf8'));
