// Review list: headwords whose primary stress falls on another syllable than
// in CMUdict (American, so a disagreement is a prompt to look, not an error).
// Compares the default reading of field 2 when both have the same number of
// syllables; writes ../review/cmudict-stress.tsv and prints the figures.
//
//   npm install && node review-stress.mjs [DICTIONARY]   (default ../dictionary.txt;
//   another dictionary only prints its figures)
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const { dictionary: cmu } = await import(path.join(here, 'node_modules/cmu-pronouncing-dictionary/index.js'));

// Syllable nuclei of a VUD transcription and the index of the primary one.
const diphthongs = new Set(['ai', 'ei', 'Ci', 'au', 'Eu', 'iE', 'ZE', 'uE']);
const vowel = (c) => 'aeiuAQECRBZ'.includes(c);
function stressOf(vud) {
  let n = 0, primary = -1, pendingPrimary = false;
  for (let i = 0; i < vud.length;) {
    const c = vud[i];
    if (c === '5') { pendingPrimary = true; i++; continue; }
    const syllabicL = c === 'l' && i > 0 && !vowel(vud[i - 1]) && !':57'.includes(vud[i - 1]) &&
      (i + 1 === vud.length || !vowel(vud[i + 1]));
    if (vowel(c) || syllabicL) {
      if (pendingPrimary) { primary = n; pendingPrimary = false; }
      n++;
      i += vowel(c) && diphthongs.has(vud.slice(i, i + 2)) ? 2 : 1;
      continue;
    }
    i++;
  }
  return { syllables: n, primary };
}

const own = path.join(here, '..', 'dictionary.txt');
const file = process.argv[2] ? path.resolve(process.argv[2]) : own;
const lines = fs.readFileSync(file, 'latin1').split('\r\n');
let compared = 0, differentCount = 0, disagree = 0;
const review = ['# headword<TAB>our reading<TAB>CMUdict (ARPAbet); primary stress on another syllable'];
for (const line of lines) {
  const eq = line.indexOf('=');
  if (eq < 0) continue;
  const head = line.slice(0, eq);
  const ours = line.slice(eq + 1).split('|')[2].split(';')[0].split(',')[0];
  const variants = [cmu[head], cmu[`${head}(1)`], cmu[`${head}(2)`], cmu[`${head}(3)`]].filter(Boolean);
  if (!variants.length) continue;
  const { syllables, primary } = stressOf(ours);
  if (syllables < 2) continue;
  const comparable = variants.map((v) => v.split(' ').filter((p) => /\d$/.test(p)))
    .filter((vs) => vs.length === syllables);
  if (!comparable.length) { differentCount++; continue; }
  compared++;
  const agrees = comparable.some((vs) => vs.findIndex((p) => p.endsWith('1')) === primary);
  if (!agrees) {
    disagree++;
    review.push(`${head}\t${ours}\t${variants[0]}`);
  }
}
if (file === own) {
  fs.mkdirSync(path.join(here, '..', 'review'), { recursive: true });
  fs.writeFileSync(path.join(here, '..', 'review', 'cmudict-stress.tsv'), review.join('\n') + '\n');
}
console.log(`compared ${compared} polysyllabic headwords (${differentCount} more differ in syllable count); ` +
  `primary stress disagrees in ${disagree} (${(100 * disagree / compared).toFixed(1)} %)`);
