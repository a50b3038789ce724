/*
 * Corrects the stress and vowels of transcribed readings by the word's spelling or a stress
 * pattern, and builds readings of inflected, prefixed and compound words from those of their
 * parts. The correcting functions share one path: unmark splits a reading into phones and stress
 * levels, the rule is checked or applied on these, and mark puts the marks back, sometimes with a
 * floor that no onset may cross. They return true only when the reading was changed. The building
 * functions leave their arguments alone and splice phones with the marks in place. Both kinds
 * expect a single reading, which defaultReading cuts from an entry.
 */
#include "rules.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <vector>

namespace sonavel::dictdata {
namespace {

// Lower case only, and y counts as a consonant letter.
bool isVowelLetter(char c) { return std::string_view("aeiou").find(c) != std::string_view::npos; }

// The indices fit both seq and level of the same Syllables, since those run in parallel.
std::vector<std::size_t> nucleiOf(const Phones& seq) {
  std::vector<std::size_t> n;
  for (std::size_t i = 0; i < seq.size(); ++i)
    if (isNucleus(seq[i])) n.push_back(i);
  return n;
}

// Whether the phones begin with the IPA symbols of `pattern`.
bool startsWith(const Phones& seq, const std::vector<std::string_view>& pattern) {
  // Compares symbols and ignores the kind, so the phones must already be unmarked: a leading ˈ
  // would count as a phone and spoil the match.
  if (seq.size() < pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i)
    if (seq[i].ipa != pattern[i]) return false;
  return true;
}

// A word of its own once a common suffix is taken off (inability: ability;
// dishonesty: honesty).
bool freeBase(std::string_view rest, const WordTest& isWord) {
  if (rest.size() < 2) return false;
  if (isWord(rest)) return true;
  for (std::string_view suffix : {"s", "es", "ed", "d", "ing", "ly", "ness", "ies", "ied"}) {
    // At least three letters must be left as the stem. "used" is too short for "ed" but passes
    // with "d", which leaves "use".
    if (rest.size() <= suffix.size() + 2 || !rest.ends_with(suffix)) continue;
    std::string stem(rest.substr(0, rest.size() - suffix.size()));
    // Restores an e dropped before the suffix: "making" gives "mak", then "make".
    if (isWord(stem) || isWord(stem + "e")) return true;
    // Restores a y that the suffix replaced: "abilities" less "ies" is "abilit", then "ability".
    if (suffix.starts_with('i') && isWord(stem + "y")) return true;
  }
  return false;
}

struct Prefix {
  std::string_view spelling;
  std::vector<std::vector<std::string_view>> forms;  // IPA phones of the prefix
  bool needsFreeBase;                                // also before a consonant
  std::vector<std::string_view> seconds;             // a compound: what must follow
};

// Tried in order, and a row whose spelling fits but whose phones or base do not falls through to
// later rows, so "inter" stands before the shorter "in".
const std::vector<Prefix>& prefixes() {
  static const std::vector<Prefix> table{
      {"un", {{"ʌ", "n"}, {"ə", "n"}}, false, {}},
      {"non", {{"n", "ɒ", "n"}}, false, {}},
      {"trans", {{"t", "r", "æ", "n", "s"}, {"t", "r", "æ", "n", "z"}, {"t", "r", "ɑː", "n", "s"}, {"t", "r", "ɑː", "n", "z"}}, false, {}},
      {"over", {{"əʊ", "v", "ə"}}, false, {}},
      {"under", {{"ʌ", "n", "d", "ə"}}, false, {}},
      {"inter", {{"ɪ", "n", "t", "ə"}}, false, {}},
      {"counter", {{"k", "aʊ", "n", "t", "ə"}}, false, {}},
      {"super", {{"s", "uː", "p", "ə"}, {"s", "j", "uː", "p", "ə"}}, false, {}},
      {"dis", {{"d", "ɪ", "s"}}, true, {}},
      {"mis", {{"m", "ɪ", "s"}}, true, {}},
      {"in", {{"ɪ", "n"}}, true, {}},
      {"what", {{"w", "ɒ", "t"}}, false, {"ever"}},
      {"when", {{"w", "e", "n"}}, false, {"ever"}},
      {"where", {{"w", "eə"}}, false, {"ever"}},
      {"for", {{"f", "ə"}, {"f", "ɔː"}}, false, {"ever"}},
      {"there", {{"ð", "eə"}}, false, {"in", "of", "after"}},
      {"here", {{"h", "ɪə"}}, false, {"in", "of", "after"}},
      {"week", {{"w", "iː", "k"}}, false, {"end"}},
  };
  return table;
}

}  // namespace

// Keeps the last consonant of a prefix out of the next syllable. For "unable", ʌˈneɪbl unmarks to
// ʌ n eɪ b l; the prefix takes two phones, so the floor is 2 and the mark lands before eɪ:
// ʌnˈeɪbl. This needs isWord to accept "able".
bool keepPrefixConsonant(Phones& reading, std::string_view spelling, const WordTest& isWord) {
  for (const Prefix& prefix : prefixes()) {
    // A word that is just the prefix is skipped, which also guarantees that rest[0] exists below.
    if (!spelling.starts_with(prefix.spelling) || spelling.size() == prefix.spelling.size()) continue;
    std::string_view rest = spelling.substr(prefix.spelling.size());
    // A doubled letter (dissent, unnatural) is one sound that begins the base.
    if (rest[0] == prefix.spelling.back()) continue;
    bool compound = !prefix.seconds.empty();
    if (compound && std::none_of(prefix.seconds.begin(), prefix.seconds.end(),
                                 [&](std::string_view s) { return rest.starts_with(s); }))
      continue;
    Syllables syl = unmark(reading);
    for (const auto& form : prefix.forms) {
      if (!startsWith(syl.seq, form) || syl.seq.size() <= form.size()) continue;
      // Index of the first phone after the prefix. In "forever" (f ə r e v ə) it starts at 2 and
      // the linking r moves it to 3, so the result is fərˈevə and not fəˈrevə.
      std::size_t boundary = form.size();
      bool vowelRest = isVowelLetter(rest[0]) || isNucleus(syl.seq[boundary]);  // also a silent h
      // The linking r of a prefix ending in ə, eə, ɪə or ɔː before a vowel.
      if (isNucleus(syl.seq[boundary - 1]) && syl.seq[boundary].ipa == "r" && isVowelLetter(rest[0])) ++boundary;
      // The r may have been the last phone; without this check the reads at the boundary would run
      // past the end.
      if (boundary >= syl.seq.size()) break;
      if (!compound) {
        // Before a vowel the rest must be a word, or the prefix may be only a chance run of
        // letters; rows with needsFreeBase ask this before consonants too. The break leaves only
        // the forms loop, so later prefixes still get their turn.
        if ((vowelRest || prefix.needsFreeBase) && !freeBase(rest, isWord)) break;
        const std::string& last = syl.seq[boundary - 1].ipa;
        const std::string& next = syl.seq[boundary].ipa;
        // An s before p, t or k may share an onset with it, so no boundary is forced between them.
        if (last == "s" && (next == "p" || next == "t" || next == "k")) break;
      }
      // The floor binds only nuclei at or after it; a mark on the prefix itself still goes before
      // the prefix's own onset.
      Phones marked = mark(syl, boundary);
      if (marked == reading) return false;
      reading = std::move(marked);
      return true;
    }
  }
  return false;
}

// Weakens the full vowel of an unstressed prefix right before the main stress: "subside" goes from
// sʌbˈsaɪd to səbˈsaɪd. Stress decides, so a verb ɒbˈdʒekt becomes əbˈdʒekt while a noun stressed
// on ˈɒb stays.
bool reducePrefixVowel(Phones& reading, std::string_view spelling, const WordTest& isCoreWord) {
  struct Reduced {
    std::string_view spelling;
    std::size_t onset;      // consonants before the vowel
    std::string_view full;  // the full vowel espeak-ng gives
    bool freeBaseKeeps;
  };
  static constexpr std::array kPrefixes{
      Reduced{"ob", 0, "ɒ", false}, Reduced{"sub", 1, "ʌ", true}, Reduced{"ab", 0, "æ", true},
      Reduced{"acc", 0, "æ", false}, Reduced{"acq", 0, "æ", false}, Reduced{"ack", 0, "æ", false},
      Reduced{"ad", 0, "æ", false}, Reduced{"a", 0, "æ", false},
  };
  // The first row whose spelling fits settles the outcome, as each path below returns. The bare
  // "a" must therefore stay last, or it would hide "ab", "acc" and "ad".
  for (const Reduced& p : kPrefixes) {
    if (!spelling.starts_with(p.spelling)) continue;
    std::string_view rest = spelling.substr(p.spelling.size());
    // a- alone only before one consonant letter and a vowel (atomic, not ambition).
    if (p.spelling == "a" && (rest.size() < 2 || isVowelLetter(rest[0]) || !isVowelLetter(rest[1]))) return false;
    // A base of five letters or more keeps the full vowel, as "normal" does in "abnormal" if it is
    // a core word. Shorter ones do not count: "side" in "subside" has four.
    if (p.freeBaseKeeps && rest.size() >= 5 &&
        (isCoreWord(rest) || (rest.ends_with('s') && isCoreWord(rest.substr(0, rest.size() - 1)))))
      return false;
    Syllables syl = unmark(reading);
    std::vector<std::size_t> nuclei = nucleiOf(syl.seq);
    // With the marks gone, the onset length is also the index of the first nucleus, so this checks
    // that the vowel stands where the prefix has it.
    if (nuclei.size() < 2 || nuclei[0] != p.onset || syl.seq[nuclei[0]].ipa != p.full) return false;
    // The prefix must carry no mark and the very next nucleus the primary; ˌækəˈdemɪk fails on
    // both counts.
    if (syl.level[nuclei[0]] != 0 || syl.level[nuclei[1]] != 1) return false;
    syl.seq[nuclei[0]].ipa = "ə";
    reading = mark(syl);
    return true;
  }
  return false;
}

bool stressTeen(Phones& reading, std::string_view spelling) {
  static constexpr std::array kNumbers{"thir", "four", "fif", "six", "seven", "eigh", "nine"};
  std::string_view w = spelling;
  // The plural s goes before the ordinal th: "sixteenths" becomes "sixteenth", then "sixteen", and
  // "six" is looked up. "canteen" leaves "can" and is rejected.
  if (w.ends_with('s')) w.remove_suffix(1);
  if (w.ends_with("th")) w.remove_suffix(2);
  if (!w.ends_with("teen")) return false;
  w.remove_suffix(4);
  if (std::find(kNumbers.begin(), kNumbers.end(), w) == kNumbers.end()) return false;
  Syllables syl = unmark(reading);
  std::vector<std::size_t> nuclei = nucleiOf(syl.seq);
  // With a single nucleus, first and last would be the same and the primary would overwrite the
  // secondary.
  if (nuclei.size() < 2) return false;
  for (auto& l : syl.level) l = 0;
  syl.level[nuclei.front()] = 2;
  syl.level[nuclei.back()] = 1;
  // The t of -teen begins its syllable (ˌsɪksˈtiːn, not ˌsɪˈkstiːn).
  std::size_t t = nuclei.back();
  while (t > 0 && syl.seq[t].ipa != "t") --t;
  // In s ɪ k s t iː n the t is at index 4, so the floor keeps the s before it in the first
  // syllable. If no t is found the index ends at 0, which sets no limit.
  Phones marked = mark(syl, t);
  if (marked == reading) return false;
  reading = std::move(marked);
  return true;
}

// The pattern holds one stress digit per nucleus. It is used only if its length and the place of
// its last '1' agree with the reading, so a differently divided or stressed pronunciation changes
// nothing.
bool addSecondaryBeforePrimary(Phones& reading, std::string_view pattern) {
  Syllables syl = unmark(reading);
  std::vector<std::size_t> nuclei = nucleiOf(syl.seq);
  if (nuclei.size() != pattern.size() || nuclei.size() < 2) return false;
  std::size_t main = pattern.rfind('1');
  if (main == std::string_view::npos || syl.level[nuclei[main]] != 1) return false;
  bool changed = false;
  for (std::size_t k = 0; k < main; ++k) {
    // Only a long vowel or a diphthong: CMUdict's secondaries on short
    // vowels (instead, immune) are not the British dictionaries'.
    const Phone& v = syl.seq[nuclei[k]];
    // Sizes are UTF-8 bytes: short vowels such as e or ɪ take one or two, while aɪ and iː take
    // three.
    bool longOrDiphthong = v.kind == PhoneKind::Vowel && (v.ipa.size() > 2 || v.ipa.find("ː") != std::string::npos);
    // Any digit but '0' asks for a secondary, even an earlier '1', because only the last '1' is
    // the main stress.
    if (pattern[k] == '0' || syl.level[nuclei[k]] != 0 || !longOrDiphthong) continue;
    syl.level[nuclei[k]] = 2;
    changed = true;
  }
  // Skipping mark when nothing changed leaves the existing marks exactly where they were.
  if (changed) reading = mark(syl);
  return changed;
}

Phones withEnding(const Phones& base, Ending ending, bool spelledWithR) {
  Phones out = base;
  // The last sound, by value: `out` grows below, which may move its phones.
  std::optional<Phone> last;
  for (const Phone& p : out)
    if (p.kind != PhoneKind::Primary && p.kind != PhoneKind::Secondary) last = p;
  // An empty base gives an empty string, which matches no set below, so the default ending is
  // added.
  std::string lastIpa = last ? last->ipa : "";
  bool lastIsVowel = last && last->kind == PhoneKind::Vowel;
  auto is = [&](std::initializer_list<std::string_view> set) {
    return std::find(set.begin(), set.end(), lastIpa) != set.end();
  };
  std::vector<Phone> add;
  auto vowel = [](const char* v) { return Phone{PhoneKind::Vowel, v}; };
  auto consonant = [](const char* c) { return Phone{PhoneKind::Consonant, c}; };
  switch (ending) {
    // Chosen by the last sound, not the letter: bʌs takes ɪz, kæt takes s, and voiced consonants,
    // vowels and a syllabic l take z.
    case Ending::Plural:
      if (is({"s", "z", "ʃ", "ʒ", "tʃ", "dʒ"})) add = {vowel("ɪ"), consonant("z")};
      else if (!lastIsVowel && is({"p", "t", "k", "f", "θ"})) add = {consonant("s")};
      else add = {consonant("z")};
      break;
    // t and d need a vowel to stay audible (wɒntɪd); other voiceless sounds take t (lʊkt), the
    // rest d.
    case Ending::Past:
      if (is({"t", "d"})) add = {vowel("ɪ"), consonant("d")};
      else if (is({"p", "k", "f", "θ", "s", "ʃ", "tʃ"})) add = {consonant("t")};
      else add = {consonant("d")};
      break;
    case Ending::Ing: add = {vowel("ɪ"), consonant("ŋ")}; break;
    case Ending::Er: add = {vowel("ə")}; break;
    case Ending::Est: add = {vowel("ɪ"), consonant("s"), consonant("t")}; break;
    case Ending::Ly: add = {consonant("l"), vowel("i")}; break;
  }
  // -ly after a syllabic l: the l of -ally, -ibly (ˌedʒuˈkeɪʃənəli).
  if (ending == Ending::Ly && last && last->kind == PhoneKind::SyllabicL) {
    // The l gets its own ə and serves as the l of -ly, so only i is left to add: ˈprɒbəbl gives
    // ˈprɒbəbəli, with one l.
    out.back().kind = PhoneKind::Consonant;
    out.insert(out.end() - 1, vowel("ə"));
    add = {vowel("i")};
    last->kind = PhoneKind::Consonant;
  }
  bool addsVowel = add.front().kind == PhoneKind::Vowel;
  // The silent r of the spelling sounds again before a vowel: stɑː gives stɑːrɪŋ when the caller
  // says an r is written.
  if (addsVowel && lastIsVowel && spelledWithR) out.push_back(consonant("r"));
  // A syllabic l before a vowel begins the next syllable (bottling).
  if (addsVowel && last && last->kind == PhoneKind::SyllabicL) out.back().kind = PhoneKind::Consonant;
  out.insert(out.end(), add.begin(), add.end());
  bool marked = std::any_of(out.begin(), out.end(), [](const Phone& p) { return p.kind == PhoneKind::Primary; });
  // One-syllable bases usually carry no mark, but need one once the ending adds a syllable: bʌs
  // gives ˈbʌsɪz, while kæts has one nucleus and stays bare.
  if (!marked && nucleusCount(out, 0, out.size()) > 1) out.insert(out.begin(), Phone{PhoneKind::Primary, "ˈ"});
  return out;
}

Phones againPrefixed(const Phones& baseReading) {
  Phones out{{PhoneKind::Secondary, "ˌ"}, {PhoneKind::Consonant, "r"}, {PhoneKind::Vowel, "iː"}};
  Phones base = baseReading;
  // The base must hold the main stress, since the prefix takes the secondary: unmarked raɪt gives
  // ˌriːˈraɪt. Secondaries within the base are kept.
  if (std::none_of(base.begin(), base.end(), [](const Phone& p) { return p.kind == PhoneKind::Primary; }))
    base.insert(base.begin(), Phone{PhoneKind::Primary, "ˈ"});
  out.insert(out.end(), base.begin(), base.end());
  return out;
}

// With mainOnFirst the second part loses its marks (ˈblæk and bɔːd give ˈblækbɔːd); otherwise the
// first part's primary is lowered and the second keeps its own (ˌbækˈdɔː).
Phones joinCompound(const Phones& first, const Phones& second, bool mainOnFirst) {
  auto stripped = [](const Phones& p) {
    Phones s;
    for (const Phone& x : p)
      if (x.kind != PhoneKind::Primary && x.kind != PhoneKind::Secondary) s.push_back(x);
    return s;
  };
  auto withPrimary = [&](const Phones& p, PhoneKind as) {
    // The part's primary kept (as `as`), its secondaries dropped; a part of
    // one syllable stressed at its start.
    Phones s;
    bool any = false;
    for (const Phone& x : p) {
      if (x.kind == PhoneKind::Secondary) continue;
      if (x.kind == PhoneKind::Primary) {
        s.push_back(as == PhoneKind::Primary ? x : Phone{PhoneKind::Secondary, "ˌ"});
        any = true;
        continue;
      }
      s.push_back(x);
    }
    // The mark goes to the very front, which suits a one-syllable part; a longer part without a
    // primary is stressed on its first syllable too.
    if (!any) s.insert(s.begin(), as == PhoneKind::Primary ? Phone{PhoneKind::Primary, "ˈ"} : Phone{PhoneKind::Secondary, "ˌ"});
    return s;
  };
  Phones out;
  if (mainOnFirst) {
    out = withPrimary(first, PhoneKind::Primary);
    Phones s = stripped(second);
    out.insert(out.end(), s.begin(), s.end());
  } else {
    out = withPrimary(first, PhoneKind::Secondary);
    Phones s = withPrimary(second, PhoneKind::Primary);
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

// Takes the phones before the first separator: "ə,eɪ" gives ə and "ˈrekɔːd;rɪˈkɔːd" gives ˈrekɔːd.
// An entry with no separator comes back whole.
Phones defaultReading(const Phones& entry) {
  Phones out;
  for (const Phone& p : entry) {
    if (p.kind == PhoneKind::Variant || p.kind == PhoneKind::Alternative) break;
    out.push_back(p);
  }
  return out;
}

}  // namespace sonavel::dictdata
