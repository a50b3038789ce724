// Rules of the dictionary generator that need the spelling or other words:
// morpheme boundaries of prefixes and compounds, reduced prefix vowels, the
// stress of the -teen numbers and of re- "again", secondary stresses taken
// from CMUdict, and the regular endings of derived forms.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "phonetics.h"

namespace sonavel::dictdata {

// Whether a spelling is a headword (of the word list or the tables).
using WordTest = std::function<bool(std::string_view)>;

// A prefix's (or a compound's first part's) last consonant stays with it:
// the stress mark never takes it across the boundary (ʌnˈeɪbl, trænsˈleɪʃn,
// dɪsˈɒnɪst, ˌəʊvərˈɔːl, wɒtˈevə, ˌwiːkˈend). The linking r of over-,
// under-, inter-, counter-, super-, where-, there-, here- stays with it too.
// dis-, mis- and in- count only before a free base (inability, not
// initial); an s before p, t or k begins the stressed syllable as the
// dictionaries have it (dɪˈskʌvə, mɪˈsteɪk). Returns whether `reading` changed.
bool keepPrefixConsonant(Phones& reading, std::string_view spelling, const WordTest& isWord);

// The full vowel of an unstressed prefix before the primary stress is ə:
// ob- (əbˈzɜːv), sub- (səbˈmɪt), ab-, ac-, ad- and a- before one consonant
// letter and a vowel (əˈtɒmɪk); kept where the prefix has a secondary stress
// or sub-/ab- stand before a free word of the core vocabulary (æbˈnɔːml).
bool reducePrefixVowel(Phones& reading, std::string_view spelling, const WordTest& isCoreWord);

// thirteen … nineteen and their -th and -s forms: ˌθɜːˈtiːn.
bool stressTeen(Phones& reading, std::string_view spelling);

// A secondary stress before the primary where CMUdict has a stress on that
// syllable (`pattern`: one digit a syllable, 0 none, 1 primary, 2
// secondary), the syllable counts agree, CMUdict's main stress (its last 1)
// is ours, and our syllable has a long vowel or a diphthong: ˌaʊtˈsaɪd,
// ˌəʊˈkeɪ (CMUdict's secondaries on short vowels, instead, are American).
bool addSecondaryBeforePrimary(Phones& reading, std::string_view pattern);

// The endings a derived form adds to its base.
enum class Ending { Plural, Past, Ing, Er, Est, Ly };

// One reading (no "," or ";") + a regular ending: -s after a sibilant ɪz,
// after a voiceless consonant s, else z; -ed after t or d ɪd, after a
// voiceless consonant t, else d; -ing ɪŋ, -er ə, -est ɪst, -ly li; an r
// between a base spelled with a final r or re and an ending beginning with
// a vowel. A base of one syllable gets the primary stress when the ending
// adds one.
Phones withEnding(const Phones& base, Ending ending, bool spelledWithR);

// re- "again" + word: ˌriː before the word's reading, whose primary stays
// (ˌriːˈbɪld).
Phones againPrefixed(const Phones& baseReading);

// The parts of a hyphenated compound joined: `mainOnFirst` keeps the first
// part's primary and drops the second's stresses (ˈfɒləʊʌp); otherwise the
// first part's primary becomes secondary before the second's (ˌwelˈnəʊn).
Phones joinCompound(const Phones& first, const Phones& second, bool mainOnFirst);

// The first reading of a table entry: before the first ";" and ",".
Phones defaultReading(const Phones& entry);

}  // namespace sonavel::dictdata
