#include "phonetics.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <utility>

namespace sonavel::dictdata {
namespace {

struct Mnemonic {
  std::string_view espeak;
  PhoneKind kind;
  std::string_view ipa;
};

// espeak-ng's English phoneme mnemonics (voice en-gb-x-rp) and the British
// dictionary phone each one stands for. Reduced vowels (a#, 3, @-, @2) are all
// ə; the BATH vowel (aa) and the vowel before r (A@, O@) are the long vowels.
constexpr std::array kMnemonics{
    Mnemonic{"a", PhoneKind::Vowel, "æ"},      Mnemonic{"a#", PhoneKind::Vowel, "ə"},
    Mnemonic{"aa", PhoneKind::Vowel, "ɑː"},    Mnemonic{"A:", PhoneKind::Vowel, "ɑː"},
    Mnemonic{"A@", PhoneKind::Vowel, "ɑː"},    Mnemonic{"A~", PhoneKind::Vowel, "ɒ"},
    Mnemonic{"O~", PhoneKind::Vowel, "ɒ"},     Mnemonic{"aI", PhoneKind::Vowel, "aɪ"},
    Mnemonic{"aI@", PhoneKind::Vowel, "aɪ"},  Mnemonic{"aI3", PhoneKind::Vowel, "aɪ"},
    Mnemonic{"aU", PhoneKind::Vowel, "aʊ"},    Mnemonic{"aU@", PhoneKind::Vowel, "aʊ"},
    Mnemonic{"@", PhoneKind::Vowel, "ə"},      Mnemonic{"@2", PhoneKind::Vowel, "ə"},
    Mnemonic{"@5", PhoneKind::Vowel, "ə"},     Mnemonic{"@-", PhoneKind::Vowel, "ə"},
    Mnemonic{"3", PhoneKind::Vowel, "ə"},      Mnemonic{"3:", PhoneKind::Vowel, "ɜː"},
    Mnemonic{"e", PhoneKind::Vowel, "e"},      Mnemonic{"E", PhoneKind::Vowel, "e"},
    Mnemonic{"E2", PhoneKind::Vowel, "e"},     Mnemonic{"E3", PhoneKind::Vowel, "e"},
    Mnemonic{"e@", PhoneKind::Vowel, "eə"},    Mnemonic{"eI", PhoneKind::Vowel, "eɪ"},
    Mnemonic{"i", PhoneKind::Vowel, "i"},      Mnemonic{"i:", PhoneKind::Vowel, "iː"},
    Mnemonic{"i::", PhoneKind::Vowel, "iː"},   Mnemonic{"i@", PhoneKind::Vowel, "ɪə"},
    Mnemonic{"i@3", PhoneKind::Vowel, "ɪə"},   Mnemonic{"I", PhoneKind::Vowel, "ɪ"},
    Mnemonic{"I2", PhoneKind::Vowel, "ɪ"},     Mnemonic{"I#", PhoneKind::Vowel, "ɪ"},
    Mnemonic{"0", PhoneKind::Vowel, "ɒ"},      Mnemonic{"O", PhoneKind::Vowel, "ɒ"},
    Mnemonic{"o", PhoneKind::Vowel, "ɒ"},      Mnemonic{"O:", PhoneKind::Vowel, "ɔː"},
    Mnemonic{"O@", PhoneKind::Vowel, "ɔː"},    Mnemonic{"OI", PhoneKind::Vowel, "ɔɪ"},
    Mnemonic{"oU", PhoneKind::Vowel, "əʊ"},    Mnemonic{"u:", PhoneKind::Vowel, "uː"},
    Mnemonic{"u", PhoneKind::Vowel, "u"},      Mnemonic{"U", PhoneKind::Vowel, "ʊ"},
    Mnemonic{"U@", PhoneKind::Vowel, "ʊə"},    Mnemonic{"V", PhoneKind::Vowel, "ʌ"},
    Mnemonic{"p", PhoneKind::Consonant, "p"},  Mnemonic{"b", PhoneKind::Consonant, "b"},
    Mnemonic{"t", PhoneKind::Consonant, "t"},  Mnemonic{"d", PhoneKind::Consonant, "d"},
    Mnemonic{"k", PhoneKind::Consonant, "k"},  Mnemonic{"g", PhoneKind::Consonant, "ɡ"},
    Mnemonic{"f", PhoneKind::Consonant, "f"},  Mnemonic{"v", PhoneKind::Consonant, "v"},
    Mnemonic{"T", PhoneKind::Consonant, "θ"},  Mnemonic{"D", PhoneKind::Consonant, "ð"},
    Mnemonic{"s", PhoneKind::Consonant, "s"},  Mnemonic{"z", PhoneKind::Consonant, "z"},
    Mnemonic{"S", PhoneKind::Consonant, "ʃ"},  Mnemonic{"Z", PhoneKind::Consonant, "ʒ"},
    Mnemonic{"h", PhoneKind::Consonant, "h"},  Mnemonic{"m", PhoneKind::Consonant, "m"},
    Mnemonic{"n", PhoneKind::Consonant, "n"},  Mnemonic{"N", PhoneKind::Consonant, "ŋ"},
    Mnemonic{"l", PhoneKind::Consonant, "l"},  Mnemonic{"l#", PhoneKind::Consonant, "l"},
    Mnemonic{"r", PhoneKind::Consonant, "r"},  Mnemonic{"j", PhoneKind::Consonant, "j"},
    Mnemonic{"w", PhoneKind::Consonant, "w"},  Mnemonic{"tS", PhoneKind::Consonant, "tʃ"},
    Mnemonic{"dZ", PhoneKind::Consonant, "dʒ"}, 
    // The syllabic n of -n't (wasn't) is ən, as in couldn't.
    Mnemonic{"n-", PhoneKind::Vowel, "ə"},
    // The velar fricative of loan words and names: learners' dictionaries
    // give k as the English form.
    Mnemonic{"x", PhoneKind::Consonant, "k"},  Mnemonic{"C", PhoneKind::Consonant, "k"},
};

struct Rendering {
  std::string_view ipa;
  std::string_view oldVud;
  std::string_view newVud;
};

// IPA phone -> VUD letters in the old and the new notation.
constexpr std::array kRenderings{
    Rendering{"iː", "i:", "i:"},  Rendering{"ɪ", "i", "I"},     Rendering{"i", "i", "I"},
    Rendering{"e", "e", "e"},     Rendering{"æ", "A", "A"},     Rendering{"ʌ", "Q", "Q"},
    Rendering{"ɜː", "E:", "\\:"}, Rendering{"ə", "E", "E"},     Rendering{"ɒ", "C", "D"},
    Rendering{"ɔː", "C:", "C:"},  Rendering{"ʊ", "u", "J"},     Rendering{"u", "u", "J"},
    Rendering{"uː", "u:", "u:"},  Rendering{"ɑː", "B:", "B:"},  Rendering{"aɪ", "ai", "aI"},
    Rendering{"eɪ", "ei", "eI"},  Rendering{"ɔɪ", "Ci", "CI"},  Rendering{"aʊ", "au", "aJ"},
    Rendering{"əʊ", "Eu", "EJ"},  Rendering{"ɪə", "iE", "IE"},  Rendering{"eə", "ZE", "eE"},
    Rendering{"ʊə", "uE", "JE"},
    Rendering{"p", "p", "p"},     Rendering{"b", "b", "b"},     Rendering{"t", "t", "t"},
    Rendering{"d", "d", "d"},     Rendering{"k", "k", "k"},     Rendering{"ɡ", "^", "^"},
    Rendering{"f", "f", "f"},     Rendering{"v", "v", "v"},     Rendering{"θ", "W", "W"},
    Rendering{"ð", "T", "T"},     Rendering{"s", "s", "s"},     Rendering{"z", "z", "z"},
    Rendering{"ʃ", "F", "F"},     Rendering{"ʒ", "V", "V"},     Rendering{"h", "h", "h"},
    Rendering{"m", "m", "m"},     Rendering{"n", "n", "n"},     Rendering{"ŋ", "N", "N"},
    Rendering{"l", "l", "l"},     Rendering{"r", "r", "r"},     Rendering{"j", "j", "j"},
    Rendering{"w", "w", "w"},     Rendering{"tʃ", "tF", "tF"},  Rendering{"dʒ", "dV", "dV"},
    Rendering{"ˈ", "5", "5"},     Rendering{"ˌ", "7", "7"},     Rendering{",", ",", ","},
    Rendering{";", ";", ";"},
};

const Rendering& rendering(const Phone& phone) {
  for (const auto& r : kRenderings)
    if (r.ipa == phone.ipa) return r;
  throw UnknownSymbol{phone.ipa, "rendering"};
}


// Syllable onsets of English beyond single consonants (ŋ never begins one).
const std::set<std::vector<std::string>>& clusterOnsets() {
  static const std::set<std::vector<std::string>> onsets = [] {
    std::set<std::vector<std::string>> s;
    for (std::string_view c : {"p", "b", "k", "ɡ", "f"}) {
      s.insert({std::string(c), "l"});
      s.insert({std::string(c), "r"});
    }
    for (std::string_view c : {"t", "d", "θ", "ʃ"}) s.insert({std::string(c), "r"});
    for (std::string_view c : {"k", "ɡ", "t", "d", "s", "θ"}) s.insert({std::string(c), "w"});
    for (std::string_view c : {"p", "b", "t", "d", "k", "ɡ", "m", "n", "f", "v", "h", "l", "s", "θ", "z"})
      s.insert({std::string(c), "j"});
    for (std::string_view c : {"p", "t", "k", "m", "n", "l", "w", "f"}) s.insert({"s", std::string(c)});
    for (auto t : std::initializer_list<std::vector<std::string>>{
             {"s", "p", "l"}, {"s", "p", "r"}, {"s", "t", "r"}, {"s", "k", "r"}, {"s", "k", "w"},
             {"s", "k", "l"}, {"s", "p", "j"}, {"s", "t", "j"}, {"s", "k", "j"}, {"s", "m", "j"}})
      s.insert(t);
    return s;
  }();
  return onsets;
}

// Settles which marks a British dictionary keeps on one reading [begin,
// end) and moves each from before its vowel to the start of its syllable:
// none on one syllable; of several primaries the last is the main stress and
// the earlier ones are secondary (kənˌɡrætʃuˈleɪʃnz); no secondary after the
// primary.
void settleStress(Phones& phones, std::size_t begin, std::size_t end, Phones& out) {
  Phones reading(phones.begin() + static_cast<std::ptrdiff_t>(begin), phones.begin() + static_cast<std::ptrdiff_t>(end));
  Syllables syl = unmark(reading);
  Phones& seq = syl.seq;
  std::vector<int>& level = syl.level;
  std::vector<std::size_t> nuclei;
  for (std::size_t i = 0; i < seq.size(); ++i)
    if (isNucleus(seq[i])) nuclei.push_back(i);

  if (nuclei.size() <= 1) {
    for (auto& l : level) l = 0;
  } else {
    std::size_t primary = seq.size();
    for (std::size_t n : nuclei)
      if (level[n] == 1) {
        if (primary != seq.size()) level[primary] = 2;  // an earlier primary
        primary = n;
      }
    if (primary == seq.size()) {
      for (std::size_t n : nuclei)
        if (level[n] == 2) { primary = n; break; }
      if (primary == seq.size()) {
        // No stress at all: the first full vowel carries it.
        primary = nuclei.front();
        for (std::size_t n : nuclei)
          if (seq[n].kind == PhoneKind::Vowel && seq[n].ipa != "ə" && seq[n].ipa != "i") { primary = n; break; }
      }
      level[primary] = 1;
    }
    for (std::size_t n : nuclei)
      if (n > primary && level[n] == 2) level[n] = 0;
  }
  Phones marked = mark(syl);
  out.insert(out.end(), marked.begin(), marked.end());
}

}  // namespace

bool isNucleus(const Phone& p) { return p.kind == PhoneKind::Vowel || p.kind == PhoneKind::SyllabicL; }

Syllables unmark(const Phones& reading) {
  Syllables s;
  int pending = 0;
  for (const Phone& p : reading) {
    if (p.kind == PhoneKind::Primary) { pending = 1; continue; }
    if (p.kind == PhoneKind::Secondary) { if (pending != 1) pending = 2; continue; }
    s.seq.push_back(p);
    s.level.push_back(isNucleus(p) ? pending : 0);
    if (isNucleus(p)) pending = 0;
  }
  return s;
}

Phones mark(const Syllables& syl, std::size_t floor) {
  const Phones& seq = syl.seq;
  // Where each mark goes: before the longest legal onset that precedes its
  // nucleus within the consonants since the previous nucleus (and not before
  // the floor, for a nucleus after it).
  std::vector<int> markBefore(seq.size() + 1, 0);
  std::size_t prevEnd = 0;
  for (std::size_t n = 0; n < seq.size(); ++n) {
    if (!isNucleus(seq[n])) continue;
    if (syl.level[n] != 0) {
      std::size_t from = prevEnd;
      if (n >= floor && floor > from) from = floor;
      std::size_t start = n;
      for (std::size_t s = from; s < n; ++s) {
        std::vector<std::string> cons;
        bool allConsonants = true;
        for (std::size_t k = s; k < n; ++k) {
          if (seq[k].kind != PhoneKind::Consonant) { allConsonants = false; break; }
          cons.push_back(seq[k].ipa);
        }
        if (allConsonants && legalOnset(cons)) { start = s; break; }
      }
      markBefore[start] = syl.level[n];
    }
    prevEnd = n + 1;
  }
  Phones out;
  for (std::size_t i = 0; i < seq.size(); ++i) {
    if (markBefore[i] == 1) out.push_back({PhoneKind::Primary, "ˈ"});
    if (markBefore[i] == 2) out.push_back({PhoneKind::Secondary, "ˌ"});
    out.push_back(seq[i]);
  }
  return out;
}

bool legalOnset(const std::vector<std::string>& consonants) {
  if (consonants.empty()) return true;
  if (consonants.size() == 1) return consonants[0] != "ŋ";
  return clusterOnsets().count(consonants) > 0;
}

int nucleusCount(const Phones& phones, std::size_t begin, std::size_t end) {
  int n = 0;
  for (std::size_t i = begin; i < end && i < phones.size(); ++i)
    if (isNucleus(phones[i])) ++n;
  return n;
}

Phones fromEspeak(std::string_view mnemonics, std::string_view spelling) {
  struct Raw {
    Phone phone;
    int stress = 0;
    std::string_view name;
  };
  std::vector<Raw> raw;
  std::size_t pos = 0;
  while (pos <= mnemonics.size()) {
    std::size_t bar = mnemonics.find_first_of("| ", pos);
    if (bar == std::string_view::npos) bar = mnemonics.size();
    std::string_view tok = mnemonics.substr(pos, bar - pos);
    pos = bar + 1;
    if (tok.empty()) continue;
    int stress = 0;
    while (!tok.empty() && (tok.front() == '\'' || tok.front() == ',')) {
      if (tok.front() == '\'') stress = 1;
      else if (stress == 0) stress = 2;
      tok.remove_prefix(1);
    }
    if (tok.empty()) continue;
    // Syllable boundaries and pauses carry no sound.
    if (tok == ";" || tok.front() == '_') continue;
    if (tok == "r-") {
      raw.push_back({{PhoneKind::Consonant, "r"}, 0, tok});
      continue;
    }
    if (tok == "@L") {
      raw.push_back({{PhoneKind::SyllabicL, "l"}, stress, tok});
      continue;
    }
    const Mnemonic* m = nullptr;
    for (const auto& c : kMnemonics)
      if (c.espeak == tok) { m = &c; break; }
    if (!m) throw UnknownSymbol{std::string(tok), std::string(mnemonics)};
    raw.push_back({{m->kind, std::string(m->ipa)}, stress, tok});
    // The triphthongs aɪə and aʊə are written as diphthong + ə, two nuclei
    // as in learners' dictionaries (ˈfaɪə, ˈaʊə).
    if (tok == "aI@" || tok == "aI3" || tok == "aU@") raw.push_back({{PhoneKind::Vowel, "ə"}, 0, "@"});
    if (tok == "n-") raw.push_back({{PhoneKind::Consonant, "n"}, 0, "n"});
  }

  auto vowelAt = [&](std::size_t i) {
    return i < raw.size() && (raw[i].phone.kind == PhoneKind::Vowel || raw[i].phone.kind == PhoneKind::SyllabicL);
  };

  auto nextNucleusStressed = [&](std::size_t i) {
    for (std::size_t k = i + 1; k < raw.size(); ++k)
      if (vowelAt(k)) return raw[k].stress != 0;
    return false;
  };

  // espeak-ng sounds an r after ɔː and ɑː also where the spelling has none
  // (drawing, sawing): while there are more r than the spelling has, one
  // after such a vowel goes.
  std::size_t spelledR = spelling.empty() ? raw.size() : std::size_t(std::count(spelling.begin(), spelling.end(), 'r'));
  std::size_t soundedR = 0;
  for (const Raw& r : raw)
    if (r.phone.ipa == "r") ++soundedR;
  std::vector<bool> intrusive(raw.size(), false);
  for (std::size_t i = 1; i < raw.size() && soundedR > spelledR; ++i) {
    std::string_view before = raw[i - 1].name;
    if (raw[i].phone.ipa == "r" && (before == "O:" || before == "A:" || before == "aa")) {
      intrusive[i] = true;
      --soundedR;
    }
  }

  Phones phones;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    Raw r = raw[i];
    // Linking r only before a vowel, and only where the spelling has an r.
    if (r.name == "r-" && !vowelAt(i + 1)) continue;
    if (intrusive[i]) continue;
    if (r.phone.kind == PhoneKind::SyllabicL) {
      // After r, j or w (always before a vowel in British English) and in the
      // adverbs in -ally the l keeps its ə: ˈædmərəlti, ɪˈspeʃəli.
      bool afterConsonant = !phones.empty() && phones.back().kind == PhoneKind::Consonant &&
                            phones.back().ipa != "r" && phones.back().ipa != "j" && phones.back().ipa != "w";
      bool adverb = i + 1 < raw.size() && raw[i + 1].name == "i" &&
                    (i + 2 == raw.size() || (i + 3 == raw.size() && raw[i + 2].name == "z"));
      if (afterConsonant && !adverb) {
        // Before a vowel the l begins the next syllable (bottling).
        if (vowelAt(i + 1)) r.phone.kind = PhoneKind::Consonant;
      } else {
        phones.push_back({PhoneKind::Vowel, "ə"});
        if (r.stress == 1) phones.insert(phones.end() - 1, {PhoneKind::Primary, "ˈ"});
        if (r.stress == 2) phones.insert(phones.end() - 1, {PhoneKind::Secondary, "ˌ"});
        r.stress = 0;
        r.phone.kind = PhoneKind::Consonant;
      }
    }
    // ŋ of a prefix (in-, en-, un-, con-) before k or ɡ beginning a stressed
    // syllable is n in dictionaries (ɪnˈkluːd, kənˈɡrætʃuleɪt).
    bool prefixVowel = i >= 1 && raw[i - 1].phone.kind == PhoneKind::Vowel && raw[i - 1].stress == 0 &&
                       (i == 1 || (i == 2 && raw[0].name == "k"));
    if (r.name == "N" && prefixVowel && i + 2 < raw.size() && (raw[i + 1].name == "k" || raw[i + 1].name == "g")) {
      std::size_t v = i + 2;
      while (v < raw.size() && raw[v].phone.kind == PhoneKind::Consonant) ++v;
      if (v < raw.size() && raw[v].stress != 0) r.phone.ipa = "n";
    }
    if (r.phone.kind == PhoneKind::Vowel && r.stress == 0) {
      // Unstressed long i and u before a vowel are short (create, usual).
      if (vowelAt(i + 1) && r.phone.ipa == "iː") r.phone.ipa = "i";
      if (vowelAt(i + 1) && r.phone.ipa == "uː") r.phone.ipa = "u";
      // An unstressed e beginning a word whose next syllable is stressed is
      // ɪ, as in the prefixes en-, em-, ex- (ɪnˈvaɪrənmənt, ɪkˈspleɪn); before
      // a later stress it keeps its e (ˌeksɪˈbɪʃn).
      if (r.name == "E" && i == 0 && nextNucleusStressed(i)) r.phone.ipa = "ɪ";
      // The reduced vowel of -ible and -ity is ə.
      if (r.name == "I2") {
        auto name = [&](std::size_t k) { return k < raw.size() ? raw[k].name : std::string_view{}; };
        bool ible = name(i + 1) == "b" && name(i + 2) == "@L";
        bool ity = name(i + 1) == "t" && name(i + 2) == "i" && (i + 3 == raw.size() || (name(i + 3) == "z" && i + 4 == raw.size()));
        if (ible || ity) r.phone.ipa = "ə";
      }
    }
    if (r.stress == 1) phones.push_back({PhoneKind::Primary, "ˈ"});
    if (r.stress == 2) phones.push_back({PhoneKind::Secondary, "ˌ"});
    phones.push_back(r.phone);
  }
  Phones out;
  settleStress(phones, 0, phones.size(), out);
  return out;
}

Phones fromIpa(std::string_view ipa) {
  // Longest symbols first, so that "aɪ" wins over "a" and "tʃ" over "t".
  static const std::vector<std::pair<std::string, PhoneKind>> symbols = [] {
    std::vector<std::pair<std::string, PhoneKind>> v;
    for (const auto& r : kRenderings) {
      PhoneKind k = PhoneKind::Consonant;
      std::string s(r.ipa);
      if (s == "ˈ") k = PhoneKind::Primary;
      else if (s == "ˌ") k = PhoneKind::Secondary;
      else if (s == ",") k = PhoneKind::Variant;
      else if (s == ";") k = PhoneKind::Alternative;
      else if (r.oldVud.find_first_of("iuAQEeCBZ") != std::string_view::npos && s != "ʃ" && s != "ʒ") k = PhoneKind::Vowel;
      v.emplace_back(s, k);
    }
    std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    return v;
  }();
  std::string text(ipa);
  // Accept ":" and "'" as typed stand-ins for "ː" and "ˈ", and g for ɡ.
  for (std::size_t p; (p = text.find(':')) != std::string::npos;) text.replace(p, 1, "ː");
  for (std::size_t p; (p = text.find('\'')) != std::string::npos;) text.replace(p, 1, "ˈ");
  for (std::size_t p; (p = text.find('g')) != std::string::npos;) text.replace(p, 1, "ɡ");
  Phones phones;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == ' ') { ++pos; continue; }
    bool found = false;
    for (const auto& [sym, kind] : symbols) {
      if (text.compare(pos, sym.size(), sym) == 0) {
        phones.push_back({kind, sym});
        pos += sym.size();
        found = true;
        break;
      }
    }
    if (!found) throw UnknownSymbol{text.substr(pos, 4), std::string(ipa)};
  }
  // A written l after a consonant and not before a vowel is syllabic.
  for (std::size_t i = 0; i < phones.size(); ++i) {
    if (phones[i].ipa != "l" || i == 0 || phones[i - 1].kind != PhoneKind::Consonant) continue;
    std::size_t j = i + 1;
    bool beforeVowel = j < phones.size() && phones[j].kind == PhoneKind::Vowel;
    if (!beforeVowel) phones[i].kind = PhoneKind::SyllabicL;
  }
  return phones;
}

std::string toIpa(const Phones& phones) {
  std::string s;
  for (const auto& p : phones) s += p.ipa;
  return s;
}

std::string toOldVud(const Phones& phones) {
  std::string s;
  bool shortOBlocked = false;  // an ɔː or ɔɪ has been written
  for (const auto& p : phones) {
    const Rendering& r = rendering(p);
    if (p.ipa == "ɒ") {
      s += shortOBlocked ? "R" : "C";
      continue;
    }
    if (p.ipa == "ɔː" || p.ipa == "ɔɪ") shortOBlocked = true;
    s += r.oldVud;
  }
  return s;
}

std::string toNewVud(const Phones& phones) {
  std::string s;
  for (const auto& p : phones) s += rendering(p).newVud;
  return s;
}

}  // namespace sonavel::dictdata
