#include "builder.h"

#include <espeak-ng/speak_lib.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>

#include "lexicon/notation.h"
#include "phonetics.h"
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
// participles. Bases shorter than three letters are not trusted.
std::vector<std::string> inflectionBases(const std::string& w) {
  std::vector<std::string> bases;
  auto ends = [&](std::string_view e) { return w.size() > e.size() + 2 && w.ends_with(e); };
  auto cut = [&](std::size_t n) { return w.substr(0, w.size() - n); };
  if (ends("ies")) bases.push_back(cut(3) + "y");
  if (ends("s") && !ends("ss")) bases.push_back(cut(1));
  if (ends("es")) bases.push_back(cut(2));
  if (ends("ied")) bases.push_back(cut(3) + "y");
  for (std::string_view e : {"ed", "ing"}) {
    if (!ends(e)) continue;
    std::string stem = cut(e.size());
    bases.push_back(stem);
    bases.push_back(stem + "e");
    if (stem.size() >= 2 && stem[stem.size() - 1] == stem[stem.size() - 2]) bases.push_back(stem.substr(0, stem.size() - 1));
  }
  std::erase_if(bases, [](const std::string& b) { return b.size() < 3; });
  return bases;
}

}  // namespace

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

BuildResult buildDictionary(const BuildInputs& in) {
  auto start = std::chrono::steady_clock::now();
  BuildResult result;
  BuildStats& st = result.stats;

  std::set<std::string> proper;
  for (const std::string& line : readLines(in.tables / "proper-words.txt"))
    if (!line.empty() && line[0] != '#') proper.insert(line);
  // Phonetic tables, later ones override earlier ones.
  std::map<std::string, std::string> fixed;
  for (const char* name : {"function-words.tsv", "heteronyms.tsv", "fixups.tsv"})
    for (auto& [w, ipa] : readTable(in.tables / name)) fixed[w] = ipa;
  const auto reviewed = readTable(in.tables / "core-glosses.tsv");
  const auto cedict = readTable(in.tables / "cedict-glosses.tsv");

  // Headword -> the spelling espeak-ng reads (a kept capitalised word keeps
  // its capital; the lower-case word wins when both are listed).
  std::map<std::string, std::string> words;
  for (const std::string& raw : readLines(in.wordList)) {
    ++st.wordsRead;
    std::string w = raw;
    if (allOf(w, isLowerAscii)) {
      words[w] = w;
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
  // American spellings and continent names of the core vocabulary, say.
  for (const auto& [w, ipa] : fixed)
    if (allOf(w, isLowerAscii)) words.emplace(w, w);
  for (const auto& [w, gloss] : reviewed)
    if (allOf(w, isLowerAscii)) words.emplace(w, w);

  auto glossOf = [&](const std::string& w, bool* fromReviewed) -> const std::string* {
    if (auto it = reviewed.find(w); it != reviewed.end()) { *fromReviewed = true; return &it->second; }
    if (auto it = cedict.find(w); it != cedict.end()) { *fromReviewed = false; return &it->second; }
    return nullptr;
  };

  Espeak& espeak = Espeak::instance();
  const std::string crlf = "\r\n";
  for (const auto& [head, spelling] : words) {
    Phones phones;
    try {
      if (auto it = fixed.find(head); it != fixed.end()) {
        phones = fromIpa(it->second);
        ++st.fromTables;
      } else {
        std::string mnemonics = espeak.phonemes(spelling);
        // Lower-case roman numerals of the word list (xiv) are read as
        // "Roman fourteen": no headword.
        if (mnemonics.find(' ') != std::string::npos && head.find_first_not_of("ivxlcdm") == std::string::npos)
          continue;
        phones = fromEspeak(mnemonics);
      }
    } catch (const UnknownSymbol& u) {
      result.problems.push_back(head + ": unknown symbol \"" + u.symbol + "\" in " + u.context);
      continue;
    }
    std::string oldVud = toOldVud(phones);
    std::string newVud = toNewVud(phones);
    std::string converted = text::toUtf8(lexicon::OldToNewSymbol(text::fromUtf8(oldVud)));
    if (converted != newVud)
      result.problems.push_back(head + ": old " + oldVud + " converts to " + converted + ", direct new is " + newVud);

    std::string gloss;
    bool fromReviewed = false;
    if (const std::string* g = glossOf(head, &fromReviewed)) {
      gloss = glossBytes(*g);
      if (!gloss.empty()) ++(fromReviewed ? st.glossReviewed : st.glossCedict);
    }
    if (gloss.empty()) {
      for (const std::string& base : inflectionBases(head)) {
        if (!words.count(base)) continue;
        if (const std::string* g = glossOf(base, &fromReviewed)) {
          gloss = glossBytes(*g);
          if (!gloss.empty()) { ++st.glossInherited; break; }
        }
      }
    }
    if (gloss.empty() && head.size() > 5 && head.ends_with("ly")) {
      // An adverb in -ly of an adjective glossed "…的" is glossed "…地".
      std::string base = head.substr(0, head.size() - 2);
      if (head.ends_with("ily")) base = head.substr(0, head.size() - 3) + "y";
      if (const std::string* g = words.count(base) ? glossOf(base, &fromReviewed) : nullptr) {
        std::string adverbs;
        for (const std::u16string& piece : text::split(text::fromUtf8(*g), u"；")) {
          if (piece.size() < 2 || !piece.ends_with(u"的")) continue;
          if (!adverbs.empty()) adverbs += "；";
          adverbs += text::toUtf8(piece.substr(0, piece.size() - 1)) + "地";
        }
        gloss = glossBytes(adverbs);
        if (!gloss.empty()) ++st.glossInherited;
      }
    }
    if (!gloss.empty()) ++st.withGloss;
    ++st.headwords;
    result.bytes += head + "=|" + gloss + "|" + oldVud + "|" + converted + "|" + crlf;
  }
  st.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

}  // namespace sonavel::dictdata
