#include "builder.h"

#include <espeak-ng/speak_lib.h>

#include <chrono>
#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <utility>
#include <sstream>

#include "lexicon/notation.h"
#include "phonetics.h"
#include "rules.h"
#include "text/codepage.h"
#include "text/ustring.h"

namespace sonavel::dictdata {
namespace {

namespace fs = std::filesystem;

// The dictionary is always GBK, whatever code page the program runs with.
constexpr const char* kDictionaryCodePage = "windows-936";

std::vector<std::string> readLines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw BuildError{"cannot read " + file.string()};
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool allOf(const std::string& s, bool (*pred)(char)) {
  if (s.empty()) return false;
  for (char c : s)
    if (!pred(c)) return false;
  return true;
}
bool isLowerAscii(char c) { return c >= 'a' && c <= 'z'; }

// espeak-ng keeps global state and does not start again after
// espeak_Terminate, so it is started once per process and kept.
class Espeak {
 public:
  static Espeak& instance() {
    static Espeak e;
    return e;
  }
  Espeak(const Espeak&) = delete;
  Espeak& operator=(const Espeak&) = delete;

  // Phoneme mnemonics with "|" between phonemes.
  std::string phonemes(const std::string& word) {
    std::string out;
    const void* p = word.c_str();
    while (p) {
      const char* r = espeak_TextToPhonemes(&p, espeakCHARS_UTF8, '|' << 8);
      if (r) {
        if (!out.empty()) out += ' ';
        out += r;
      }
    }
    return out;
  }

 private:
  Espeak() {
    if (espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT) < 0)
      throw BuildError{"espeak-ng cannot start (is espeak-ng-data installed?)"};
    if (espeak_SetVoiceByName("en-gb-x-rp") != EE_OK) throw BuildError{"espeak-ng has no voice en-gb-x-rp"};
  }
};

// A gloss as the dictionary holds it: its pieces kept only where they are
// not empty after dropping what GBK cannot write and the field separators.
std::string glossBytes(const std::string& utf8) {
  std::u16string text = text::fromUtf8(utf8);
  std::string out;
  for (const std::u16string& piece : text::split(text, u"；")) {
    std::u16string clean;
    for (char16_t c : text::trim(piece))
      if (c != u'|' && c != u'=' && c != u'\r' && c != u'\n' && c != u'\t') clean += c;
    std::string bytes = text::encodeCodePageLossy(clean, kDictionaryCodePage);
    if (bytes.empty()) continue;
    if (!out.empty()) out += text::encodeCodePage(u"；", kDictionaryCodePage);
    out += bytes;
  }
  return out;
}

// Bases an inflected form may come from: plural and third person, past and
// participles. A base of two letters is trusted for -ed and -ing only, with
// an e (used, died; use, not us) or in -oing (going, doing); plurals need
// three (toes is not to).
std::vector<std::string> inflectionBases(const std::string& w) {
  std::vector<std::string> bases;
  auto ends = [&](std::string_view e) { return w.size() > e.size() + 1 && w.ends_with(e); };
  auto cut = [&](std::size_t n) { return w.substr(0, w.size() - n); };
  if (ends("ies")) bases.push_back(cut(3) + "y");
  if (ends("s") && !ends("ss")) bases.push_back(cut(1));
  if (ends("es")) bases.push_back(cut(2));
  std::erase_if(bases, [](const std::string& b) { return b.size() < 3; });
  if (ends("ied")) bases.push_back(cut(3) + "y");
  for (std::string_view e : {"ed", "ing"}) {
    if (!ends(e)) continue;
    std::string stem = cut(e.size());
    if (stem.size() < 3) {
      bases.push_back(stem + "e");
      if (e == "ing" && stem.back() == 'o') bases.push_back(stem);  // going, doing
    } else {
      bases.push_back(stem);
      bases.push_back(stem + "e");
    }
    if (stem.size() >= 3 && stem[stem.size() - 1] == stem[stem.size() - 2]) bases.push_back(stem.substr(0, stem.size() - 1));
  }
  std::erase_if(bases, [](const std::string& b) { return b.size() < 2; });
  return bases;
}

}  // namespace

std::string espeakMnemonics(const std::string& spelling) { return Espeak::instance().phonemes(spelling); }

std::map<std::string, std::string> readTable(const fs::path& file) {
  std::map<std::string, std::string> table;
  for (const std::string& line : readLines(file)) {
    if (line.empty() || line[0] == '#') continue;
    auto tab = line.find('\t');
    if (tab == std::string::npos) throw BuildError{file.filename().string() + ": no tab in \"" + line + "\""};
    table.emplace(line.substr(0, tab), line.substr(tab + 1));
  }
  return table;
}

namespace {

bool isHeadwordChar(char c) { return isLowerAscii(c) || c == '\'' || c == '-'; }

// A headword: lower-case letters, with an apostrophe (don't) or a hyphen
// (well-known) only between letters.
bool validHeadword(const std::string& w) {
  if (!allOf(w, isHeadwordChar) || !isLowerAscii(w.front()) || !isLowerAscii(w.back())) return false;
  return w.find("''") == std::string::npos && w.find("--") == std::string::npos;
}

// A contraction of the word list: don't, you're, we've, I'll (not the
// poetic e'er or o'er, and not the possessive 's, which is a table's).
bool contraction(const std::string& w) {
  for (std::string_view end : {"n't", "'re", "'ve", "'ll", "'d", "'m"}) {
    if (!w.ends_with(end) || w.size() == end.size()) continue;
    std::string_view before(w.data(), w.size() - end.size());
    if (before == "i" || before.find_first_of("aeiouy") != std::string_view::npos) return true;
  }
  return false;
}

// Words of the list that are no words of a lesson: roman numerals (xiv,
// clvii) and abbreviations without a vowel, which espeak-ng spells letter by
// letter (fwd, hrs). Single letters, interjections and the words of the
// tables stay.
bool junk(const std::string& w) {
  if (w.size() < 2) return false;
  static const std::set<std::string, std::less<>> keep{"mix", "mi", "brr", "hmm", "psst", "sh", "shh", "nth", "tsk", "tv"};
  if (keep.count(w)) return false;
  static const std::regex roman("m{0,3}(cm|cd|d?c{0,3})(xc|xl|l?x{0,3})(ix|iv|v?i{0,3})");
  if (std::regex_match(w, roman)) return true;
  return w.find_first_of("aeiouy") == std::string::npos;
}

// Gloss pieces that name another word's irregular form (看见（see的过去式）)
// do not pass to a form built on the same spelling (sawing).
bool namesAnotherForm(std::u16string_view piece) {
  for (std::u16string_view mark : {u"过去式", u"过去分词", u"的复数", u"比较级", u"最高级", u"第三人称", u"现在分词"})
    if (piece.find(mark) != std::u16string_view::npos) return true;
  return false;
}

std::vector<std::u16string> pieces(const std::string& gloss) {
  std::vector<std::u16string> out;
  for (const std::u16string& p : text::split(text::fromUtf8(gloss), u"；")) {
    std::u16string t(text::trim(p));
    if (!t.empty()) out.push_back(t);
  }
  return out;
}

std::string joinPieces(const std::vector<std::u16string>& p, std::size_t limit = 3) {
  std::string out;
  for (std::size_t i = 0; i < p.size() && i < limit; ++i) {
    if (!out.empty()) out += "；";
    out += text::toUtf8(p[i]);
  }
  return out;
}

// Strength of a function word's variant: its vowels' fullness, then length.
int strength(const Phones& variant) {
  int score = 0;
  for (const Phone& p : variant) {
    if (p.kind != PhoneKind::Vowel) continue;
    if (p.ipa == "ə" || p.ipa == "i" || p.ipa == "u") continue;
    score += (p.ipa == "ɪ" || p.ipa == "ʊ") ? 10 : 20;
  }
  return score + static_cast<int>(variant.size());
}

std::vector<Phones> splitAt(const Phones& entry, PhoneKind separator) {
  std::vector<Phones> out(1);
  for (const Phone& p : entry) {
    if (p.kind == separator) out.emplace_back();
    else out.back().push_back(p);
  }
  return out;
}

Phones joinWith(const std::vector<Phones>& parts, PhoneKind separator, const char* ipa) {
  Phones out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out.push_back({separator, ipa});
    out.insert(out.end(), parts[i].begin(), parts[i].end());
  }
  return out;
}

int primaryNucleus(const Phones& reading) {
  Syllables s = unmark(reading);
  int n = 0;
  for (std::size_t i = 0; i < s.seq.size(); ++i) {
    if (!isNucleus(s.seq[i])) continue;
    if (s.level[i] == 1) return n;
    ++n;
  }
  return 0;
}

bool endsWithIpa(const Phones& r, std::string_view a, std::string_view b) {
  return r.size() >= 2 && r[r.size() - 2].ipa == a && r.back().ipa == b;
}

// The derived forms of a base spelling with the ending each adds: plural
// and third person, past, -ing, -er, -est, -ly (with e dropped, y turned to
// i, a final consonant doubled).
std::vector<std::pair<std::string, Ending>> derivedSpellings(const std::string& t) {
  std::vector<std::pair<std::string, Ending>> out;
  if (t.size() < 2) return out;
  auto vowel = [](char c) { return std::string_view("aeiou").find(c) != std::string_view::npos; };
  char last = t.back();
  bool endsE = last == 'e' && !t.ends_with("ee") && !t.ends_with("ye") && !t.ends_with("oe");
  bool consonantY = last == 'y' && !vowel(t[t.size() - 2]);
  bool cvc = t.size() >= 3 && !vowel(last) && std::string_view("wxyh").find(last) == std::string_view::npos &&
             vowel(t[t.size() - 2]) && !vowel(t[t.size() - 3]);
  std::string stemY = consonantY ? t.substr(0, t.size() - 1) + "i" : "";
  std::string doubled = cvc ? t + last : "";
  // plural
  if (consonantY) out.push_back({stemY + "es", Ending::Plural});
  else if (t.ends_with("s") || t.ends_with("x") || t.ends_with("z") || t.ends_with("ch") || t.ends_with("sh"))
    out.push_back({t + "es", Ending::Plural});
  else out.push_back({t + "s", Ending::Plural});
  // past, -ing, -er, -est
  for (auto [suffix, ending] : {std::pair{"ed", Ending::Past}, std::pair{"ing", Ending::Ing},
                                std::pair{"er", Ending::Er}, std::pair{"est", Ending::Est}}) {
    std::string_view sfx = suffix;
    if (ending == Ending::Ing) {
      out.push_back({(endsE ? t.substr(0, t.size() - 1) : t) + "ing", ending});
      if (cvc) out.push_back({doubled + "ing", ending});
      continue;
    }
    if (endsE) out.push_back({t + std::string(sfx.substr(1)), ending});
    else if (consonantY) out.push_back({stemY + std::string(sfx), ending});
    else {
      out.push_back({t + std::string(sfx), ending});
      if (cvc) out.push_back({doubled + std::string(sfx), ending});
    }
  }
  if (!consonantY && !t.ends_with("le")) out.push_back({t + "ly", Ending::Ly});
  return out;
}

}  // namespace

BuildResult buildDictionary(const BuildInputs& in) {
  auto start = std::chrono::steady_clock::now();
  BuildResult result;
  BuildStats& st = result.stats;
  auto count = [&](const char* rule) { ++st.rules[rule]; };

  std::set<std::string> proper;
  for (const std::string& line : readLines(in.tables / "proper-words.txt"))
    if (!line.empty() && line[0] != '#') proper.insert(line);
  auto optionalTable = [&](const char* name) {
    return fs::exists(in.tables / name) ? readTable(in.tables / name) : std::map<std::string, std::string>{};
  };
  // Phonetic tables, later ones override earlier ones.
  const auto functionWords = readTable(in.tables / "function-words.tsv");
  const auto heteronyms = readTable(in.tables / "heteronyms.tsv");
  std::map<std::string, std::string> fixed;
  for (const char* name : {"function-words.tsv", "heteronyms.tsv", "fixups.tsv", "contractions.tsv"})
    for (auto& [w, ipa] : optionalTable(name)) fixed[w] = ipa;
  const auto compounds = optionalTable("compounds.tsv");
  const auto cmuStress = optionalTable("cmudict-stress.tsv");
  const auto reviewed = readTable(in.tables / "core-glosses.tsv");
  const auto cedict = readTable(in.tables / "cedict-glosses.tsv");

  // Headword -> the spelling espeak-ng reads (a kept capitalised word keeps
  // its capital; the lower-case word wins when both are listed).
  std::map<std::string, std::string> words;
  for (const std::string& raw : readLines(in.wordList)) {
    ++st.wordsRead;
    const std::string& w = raw;
    if (allOf(w, isLowerAscii)) {
      if (junk(w) && !fixed.count(w) && !reviewed.count(w)) { count("junk: roman numerals, vowelless abbreviations"); continue; }
      words[w] = w;
      continue;
    }
    std::string lowerI = w.starts_with("I'") ? "i" + w.substr(1) : w;
    if (validHeadword(lowerI) && contraction(lowerI)) {
      if (words.emplace(lowerI, lowerI).second) count("new: contractions");
      continue;
    }
    if (w.size() < 2 || w[0] < 'A' || w[0] > 'Z' || !allOf(w.substr(1), isLowerAscii)) continue;
    bool keep = proper.count(w) || (w.back() == 's' && proper.count(w.substr(0, w.size() - 1)));
    if (!keep) continue;
    std::string lower = w;
    lower[0] = static_cast<char>(lower[0] - 'A' + 'a');
    words.emplace(lower, w);
  }
  // Words of the tables that the word list lacks are still wanted: the
  // American spellings and continent names of the core vocabulary, say, the
  // contractions with 's and the hyphenated compounds.
  for (const std::map<std::string, std::string>* table : {&std::as_const(fixed), &reviewed, &compounds})
    for (const auto& [w, value] : *table)
      if (validHeadword(w) && words.emplace(w, w).second && table != &reviewed) {
        if (w.find('-') != std::string::npos) count("new: hyphenated compounds");
        else if (w.find('\'') != std::string::npos) count("new: contractions");
      }
  auto isWord = [&](std::string_view w) { return words.count(std::string(w)) > 0; };
  auto isCoreWord = [&](std::string_view w) { return reviewed.count(std::string(w)) > 0; };

  // Glosses.
  auto ownGloss = [&](const std::string& w, bool* fromReviewed) -> std::string {
    if (auto it = reviewed.find(w); it != reviewed.end()) {
      std::string g = glossBytes(it->second);
      if (!g.empty()) { *fromReviewed = true; return it->second; }
    }
    if (auto it = cedict.find(w); it != cedict.end()) {
      std::string g = glossBytes(it->second);
      if (!g.empty()) { *fromReviewed = false; return it->second; }
    }
    return {};
  };
  // The base's gloss without the senses that name another word's form.
  auto baseGloss = [&](const std::string& base) -> std::vector<std::u16string> {
    if (!words.count(base)) return {};
    bool r = false;
    std::vector<std::u16string> p = pieces(ownGloss(base, &r));
    std::erase_if(p, [](const std::u16string& x) { return namesAnotherForm(x); });
    return p;
  };
  std::map<std::string, std::string> glosses;  // UTF-8
  for (const auto& [head, spelling] : words) {
    bool fromReviewed = false;
    std::string gloss = ownGloss(head, &fromReviewed);
    if (!gloss.empty() && fromReviewed) { ++st.glossReviewed; glosses[head] = gloss; continue; }
    // A regular plural glosses as its base, before its own plural-only
    // senses from CC-CEDICT (works: 工作, not only 书籍).
    if (!gloss.empty()) {
      std::vector<std::u16string> base;
      if (head.ends_with("ies") && head.size() > 4) base = baseGloss(head.substr(0, head.size() - 3) + "y");
      if (base.empty() && head.ends_with("es") && head.size() > 4) base = baseGloss(head.substr(0, head.size() - 2));
      if (base.empty() && head.ends_with('s') && !head.ends_with("ss") && head.size() > 3) base = baseGloss(head.substr(0, head.size() - 1));
      // Adjective senses of the base (…的) have no plural.
      std::erase_if(base, [](const std::u16string& p) { return p.ends_with(u"的") || p.ends_with(u"地"); });
      if (!base.empty()) {
        std::vector<std::u16string> own = pieces(gloss);
        std::vector<std::u16string> merged;
        for (auto& p : base)
          if (merged.size() < 2) merged.push_back(p);
        for (auto& p : own)
          if (std::find(merged.begin(), merged.end(), p) == merged.end()) merged.push_back(p);
        std::string m = joinPieces(merged);
        if (m != gloss) count("gloss: regular plural as its base");
        gloss = m;
      }
      ++st.glossCedict;
      glosses[head] = gloss;
      continue;
    }
    // -er and -est of an adjective or adverb: 更… and 最….
    for (auto [suffix, word] : {std::pair{std::string_view("er"), u"更"}, std::pair{std::string_view("est"), u"最"}}) {
      if (!gloss.empty() || !head.ends_with(suffix) || head.size() < suffix.size() + 3) continue;
      std::string stem = head.substr(0, head.size() - suffix.size());
      std::vector<std::string> bases{stem, stem + "e"};
      if (stem.ends_with('i')) bases.push_back(stem.substr(0, stem.size() - 1) + "y");
      if (stem.size() >= 3 && stem[stem.size() - 1] == stem[stem.size() - 2]) bases.push_back(stem.substr(0, stem.size() - 1));
      for (const std::string& b : bases) {
        std::vector<std::u16string> made;
        std::vector<std::u16string> bg = baseGloss(b);
        // Only where the base is first of all an adjective or adverb (not
        // downer from down 向下).
        if (bg.empty() || !(bg.front().ends_with(u"的") || bg.front().ends_with(u"地"))) continue;
        // The adjective's senses (…的), or else the adverb's (…地).
        bool adjective = std::any_of(bg.begin(), bg.end(), [](const std::u16string& p) { return p.ends_with(u"的"); });
        for (const std::u16string& p : bg)
          if (p.size() >= 2 && p.ends_with(adjective ? u"的" : u"地") && made.size() < 2) made.push_back(word + p);
        if (made.empty()) continue;
        gloss = joinPieces(made);
        count("gloss: -er/-est as 更…/最…");
        break;
      }
    }
    // Otherwise a superlative names its base: absurd的最高级 (an -er form is
    // as often a noun as a comparative: holder, copier). A superlative has
    // its comparative beside it, unglossed or glossed 更… (not divest: diver
    // 潜水员; not molest).
    std::string partner = head.size() > 5 ? head.substr(0, head.size() - 3) + "er" : "";
    bool comparativeBeside = words.count(partner) &&
                             (!glosses.count(partner) || glosses[partner].starts_with("更"));
    if (gloss.empty() && head.size() > 5 && head.ends_with("est") && comparativeBeside) {
      std::string stem = head.substr(0, head.size() - 3);
      std::vector<std::string> bases{stem, stem + "e"};
      if (stem.ends_with('i')) bases.push_back(stem.substr(0, stem.size() - 1) + "y");
      if (stem.size() >= 3 && stem[stem.size() - 1] == stem[stem.size() - 2]) bases.push_back(stem.substr(0, stem.size() - 1));
      for (const std::string& b : bases)
        if (b.size() >= 3 && !baseGloss(b).empty()) {
          gloss = b + "的最高级";
          count("gloss: -est as X的最高级");
          break;
        }
    }
    if (gloss.empty()) {
      for (const std::string& base : inflectionBases(head)) {
        std::vector<std::u16string> p = baseGloss(base);
        if (p.empty()) continue;
        gloss = joinPieces(p);
        if (base.size() < 3) count("gloss: inflection of a short base");
        break;
      }
    }
    if (gloss.empty() && head.size() > 5 && head.ends_with("ly")) {
      // An adverb in -ly of an adjective glossed "…的" is glossed "…地".
      std::string base = head.substr(0, head.size() - 2);
      if (head.ends_with("ily")) base = head.substr(0, head.size() - 3) + "y";
      std::vector<std::u16string> adverbs;
      for (const std::u16string& piece : baseGloss(base))
        if (piece.size() >= 2 && piece.ends_with(u"的")) adverbs.push_back(piece.substr(0, piece.size() - 1) + u"地");
      gloss = joinPieces(adverbs);
    }
    if (!gloss.empty()) {
      ++st.glossInherited;
      glosses[head] = gloss;
    } else if (head.size() == 1) {
      // A letter of the alphabet (b, c …), as the learners' dictionaries gloss it.
      glosses[head] = "字母" + std::string(1, static_cast<char>(head[0] - 'a' + 'A'));
      count("gloss: letters of the alphabet");
    }
  }

  // Readings, first of each word on its own.
  Espeak& espeak = Espeak::instance();
  std::map<std::string, Phones> readings;
  std::set<std::string> fromTable;
  for (const auto& [head, spelling] : words) {
    try {
      if (auto it = fixed.find(head); it != fixed.end()) {
        readings[head] = fromIpa(it->second);
        fromTable.insert(head);
        ++st.fromTables;
        continue;
      }
      if (compounds.count(head)) continue;  // from its parts, below
      std::string mnemonics = espeak.phonemes(spelling);
      // Lower-case roman numerals of the word list (xiv) are read as
      // "Roman fourteen": no headword.
      if (mnemonics.find(' ') != std::string::npos && head.find_first_not_of("ivxlcdm") == std::string::npos) continue;
      Phones phones = fromEspeak(mnemonics, head);
      if (mnemonics.find('r') != std::string::npos && fromEspeak(mnemonics) != phones) count("no r the spelling lacks");
      if (std::count(mnemonics.begin(), mnemonics.end(), '\'') > 1 && nucleusCount(phones, 0, phones.size()) > 1)
        count("several primaries: the last is the main stress");
      // The secondary first: the rules after it keep their boundaries when
      // the marks are placed again.
      if (auto it = cmuStress.find(head); it != cmuStress.end() && addSecondaryBeforePrimary(phones, it->second))
        count("secondary stress before the primary (CMUdict)");
      if (stressTeen(phones, head)) count("-teen numbers");
      if (reducePrefixVowel(phones, head, isCoreWord)) count("reduced vowel of an unstressed prefix");
      if (keepPrefixConsonant(phones, head, isWord)) count("prefix consonant stays with the prefix");
      readings[head] = std::move(phones);
    } catch (const UnknownSymbol& u) {
      result.problems.push_back(head + ": unknown symbol \"" + u.symbol + "\" in " + u.context);
    }
  }

  // re- "again" + a word, read ˌriː + the word (ˌriːˈbɪld). Two signs of
  // the "again" sense: a gloss 重…/再… with a character of the word's own
  // gloss (rebuild 重建, build 建造); or no gloss of its own while espeak-ng
  // reads it as r + a vowel + one of the word's readings (rewrite, refill),
  // which the opaque re- words (repeat, remark, return) never lack. Opaque
  // words of this shape that the rule would reach are in the fix-ups.
  auto bare = [](const Phones& p) {
    Phones b;
    for (const Phone& x : p)
      if (x.kind != PhoneKind::Primary && x.kind != PhoneKind::Secondary) b.push_back(x);
    return b;
  };
  for (auto& [head, phones] : readings) {
    if (fromTable.count(head) || !head.starts_with("re") || head.size() < 5) continue;
    bool formOfTableWord = false;
    for (const std::string& lemma : inflectionBases(head))
      if (fixed.count(lemma)) formOfTableWord = true;
    if (formOfTableWord) continue;
    std::string base = head.substr(2);
    auto baseIt = readings.find(base);
    if (baseIt == readings.end() || !glosses.count(base)) continue;
    std::vector<std::u16string> bg = pieces(glosses[base]);
    const Phones* again = nullptr;
    std::vector<Phones> baseReadings = splitAt(baseIt->second, PhoneKind::Alternative);
    if (glosses.count(head)) {
      std::u16string first = pieces(glosses[head]).front();
      std::u16string restOf;
      if (first.starts_with(u"重新")) restOf = first.substr(2);
      else if (first.starts_with(u"重") || first.starts_with(u"再")) restOf = first.substr(1);
      else continue;
      bool shares = false;
      for (char16_t c : restOf)
        for (const auto& p : bg)
          if (c >= 0x4E00 && p.find(c) != std::u16string::npos) shares = true;
      if (!shares) continue;
      again = &baseReadings.front();
    } else {
      Phones own = bare(phones);
      if (own.size() < 3 || own[0].ipa != "r" || own[1].kind != PhoneKind::Vowel) continue;
      if (own[1].ipa != "ɪ" && own[1].ipa != "i" && own[1].ipa != "iː" && own[1].ipa != "ə") continue;
      Phones rest(own.begin() + 2, own.end());
      for (const Phones& b : baseReadings)
        if (!again && bare(defaultReading(b)) == rest) again = &b;
      // The word, or the word its -s, -ed, -ing form comes from, is of the
      // core vocabulary (rare bases make opaque words: recede, regale).
      bool core = reviewed.count(base) > 0;
      for (const std::string& lemma : inflectionBases(base))
        if (reviewed.count(lemma)) core = true;
      if (!again || !core) continue;
    }
    Phones made = againPrefixed(defaultReading(*again));
    if (made != phones) { phones = made; count("re- \"again\" + word"); }
  }

  // Derived forms of the table words: the table's reading + the regular
  // ending (advanced ədˈvɑːnst, columns ˈkɒləmz), not espeak-ng's own.
  std::set<std::string> derived;
  for (const auto& [base, ipa] : fixed) {
    if (!readings.count(base) || base.find_first_of("'-") != std::string::npos) continue;
    const Phones& entry = readings[base];
    bool isFunction = functionWords.count(base) > 0;
    std::vector<Phones> alternatives = splitAt(entry, PhoneKind::Alternative);
    bool withR = base.ends_with('r') || base.ends_with("re");
    auto spellings = derivedSpellings(base);
    for (const auto& [d, ending] : spellings) {
      if (!readings.count(d) || fromTable.count(d) || derived.count(d)) continue;
      // Where the doubled form is a word, the undoubled one is another
      // word's (canned and caned).
      if (ending != Ending::Plural && ending != Ending::Ly && d.starts_with(base) &&
          readings.count(base + base.back() + d.substr(base.size())) && d.size() > base.size() && d[base.size()] != base.back())
        continue;
      Phones made;
      if (isFunction) {
        // The strong form, in plurals of words of three letters or more
        // (hers, yours) and in the verb forms of the main verbs (having,
        // doing, being, canned); never in another word that happens to be
        // spelled as one (herring, toes, bed).
        bool verbForm = ((base == "do" || base == "be" || base == "have") && ending == Ending::Ing) ||
                        (base == "can" && (ending == Ending::Ing || ending == Ending::Past));
        if (ending == Ending::Plural ? base.size() < 3 : !verbForm) continue;
        std::vector<Phones> variants = splitAt(alternatives.front(), PhoneKind::Variant);
        const Phones* strong = &variants.front();
        for (const Phones& v : variants)
          if (strength(v) > strength(*strong)) strong = &v;
        made = withEnding(*strong, ending, withR);
      } else if (alternatives.size() == 1) {
        std::vector<Phones> variants = splitAt(alternatives.front(), PhoneKind::Variant);
        for (Phones& v : variants) v = withEnding(v, ending, withR);
        made = joinWith(variants, PhoneKind::Variant, ",");
      } else {
        // A heteronym: the plural of every reading; the verb's for the
        // past, -ing and -er (the later stress, or -eɪt); the adjective's
        // for -ly (-ət, or the first). Readings that differ in their sounds
        // only (wind, live) are left to espeak-ng.
        std::vector<int> stress;
        for (const Phones& a : alternatives) stress.push_back(primaryNucleus(a));
        const Phones* ate = nullptr;
        const Phones* at = nullptr;
        for (const Phones& a : alternatives) {
          if (endsWithIpa(a, "eɪ", "t")) ate = &a;
          if (endsWithIpa(a, "ə", "t")) at = &a;
        }
        bool stressPair = std::adjacent_find(stress.begin(), stress.end(), std::not_equal_to<>()) != stress.end();
        if (ending == Ending::Plural && (stressPair || (ate && at))) {
          std::vector<Phones> each;
          for (const Phones& a : alternatives) each.push_back(withEnding(a, ending, withR));
          made = joinWith(each, PhoneKind::Alternative, ";");
        } else if (ending == Ending::Ly) {
          if (ate && at) made = withEnding(*at, ending, withR);
          else if (stressPair) made = withEnding(alternatives.front(), ending, withR);
          else continue;
        } else if (ending == Ending::Past || ending == Ending::Ing || ending == Ending::Er) {
          if (ate && at) made = withEnding(*ate, ending, withR);
          else if (stressPair) {
            std::size_t later = static_cast<std::size_t>(std::max_element(stress.begin(), stress.end()) - stress.begin());
            made = withEnding(alternatives[later], ending, withR);
          } else continue;
        } else continue;
      }
      derived.insert(d);
      if (made != readings[d]) { readings[d] = std::move(made); count("derived forms of table words"); }
    }
  }

  // Hyphenated compounds from their parts' readings.
  for (const auto& [head, pattern] : compounds) {
    auto dash = head.find('-');
    if (dash == std::string::npos) { result.problems.push_back(head + ": a compound without a hyphen"); continue; }
    auto a = readings.find(head.substr(0, dash));
    auto b = readings.find(head.substr(dash + 1));
    if (a == readings.end() || b == readings.end()) { result.problems.push_back(head + ": a part is no headword"); continue; }
    readings[head] = joinCompound(defaultReading(a->second), defaultReading(b->second), pattern == "1");
  }

  const std::string crlf = "\r\n";
  for (const auto& [head, phones] : readings) {
    std::string oldVud = toOldVud(phones);
    std::string newVud = toNewVud(phones);
    std::string converted = text::toUtf8(lexicon::OldToNewSymbol(text::fromUtf8(oldVud)));
    if (converted != newVud)
      result.problems.push_back(head + ": old " + oldVud + " converts to " + converted + ", direct new is " + newVud);
    std::string gloss = glosses.count(head) ? glossBytes(glosses[head]) : "";
    if (!gloss.empty()) ++st.withGloss;
    ++st.headwords;
    result.bytes += head + "=|" + gloss + "|" + oldVud + "|" + converted + "|" + crlf;
  }
  st.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

}  // namespace sonavel::dictdata
