// Table of CMUdict's stresses before the main one, for the generator's rule
// "a secondary stress before the primary where CMUdict has one": for each
// word of Debian's British word list whose first CMUdict pronunciation
// stresses (1 or 2) a syllable before its last primary, one digit a syllable
// (0 none, 1 primary, 2 secondary). Writes ../tables/cmudict-stress.tsv.
//
//   npm install && node cmudict-table.mjs
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const { dictionary: cmu } = await import(path.join(here, 'node_modules/cmu-pronouncing-dictionary/index.js'));

const words = new Set(fs.readFileSync('/usr/share/dict/british-english', 'utf8').split('\n')
  .filter((w) => /^[A-Za-z]+$/.test(w)).map((w) => w.toLowerCase()));
const rows = [];
for (const word of [...words].sort()) {
  const pron = cmu[word];
  if (!pron) continue;
  const pattern = pron.split(' ').filter((p) => /\d$/.test(p)).map((p) => p.slice(-1)).join('');
  const main = pattern.lastIndexOf('1');
  if (main > 0 && /[12]/.test(pattern.slice(0, main))) rows.push(`${word}\t${pattern}`);
}
const header = '# CMUdict (BSD-2-Clause, Carnegie Mellon University) stress patterns of the words\n' +
  '# whose first pronunciation stresses a syllable before the main stress; made by\n' +
  '# data/glosses/cmudict-table.mjs, do not edit by hand.\n';
fs.writeFileSync(path.join(here, '..', 'tables', 'cmudict-stress.tsv'), header + rows.join('\n') + '\n');
console.log(`${rows.length} words with a stress before the main one`);
