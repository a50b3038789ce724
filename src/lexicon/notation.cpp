#include "lexicon/notation.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace sonavel::lexicon {
namespace {

// The conversion tables: the VUD letters and the "|"-separated code points,
// paired by position.
//
// VUD -> Unicode writes standard IPA: ɪ U+026A, ɜ U+025C for "\", the
// stresses ˈ U+02C8 and ˌ U+02CC, the length mark ː U+02D0. "R" and "[" are
// second forms of ɔ and ə. (The font's own table had a dotless i, an
// apostrophe, a Greek numeral sign and no ɜ: text no reader without the
// font would take for IPA.)
//
// Unicode -> VUD takes the standard characters and the old table's ones
// (a service may answer in either): ɜ becomes the old notation's "E", so
// that "ɜː" is "E:", which OldToNewSymbol turns into "\:". There is no way
// back to "R" or "[".
constexpr std::string_view kVudLetters = "TIANBDCRE[ZFQVW75^J\\:";
constexpr std::string_view kVudCodes =
    "240|618|230|331|593|594|596|596|601|601|603|643|652|658|952|716|712|609|650|604|720";
constexpr std::string_view kUnicodeLetters = "TIIANBDCEEZFQVW7755^J:";
constexpr std::string_view kUnicodeCodes =
    "240|618|305|230|331|593|594|596|601|604|603|643|652|658|952|716|885|712|39|609|650|720";

struct Pair {
  char16_t from;
  char16_t to;
};

template <std::size_t N>
constexpr std::array<Pair, N> pairTable(std::string_view letters, std::string_view codes, bool letterIsSource) {
  std::array<Pair, N> out{};
  std::size_t pos = 0;
  for (std::size_t i = 0; i < N; ++i) {
    char16_t code = 0;
    while (pos < codes.size() && codes[pos] != '|') code = static_cast<char16_t>(code * 10 + (codes[pos++] - '0'));
    ++pos;
    char16_t letter = static_cast<char16_t>(letters[i]);
    out[i] = letterIsSource ? Pair{letter, code} : Pair{code, letter};
  }
  return out;
}

constexpr auto kToUnicode = pairTable<21>(kVudLetters, kVudCodes, true);
constexpr auto kToVud = pairTable<22>(kUnicodeLetters, kUnicodeCodes, false);

static_assert(kVudLetters.size() == 21 && kUnicodeLetters.size() == 22);
static_assert(kToUnicode[15].from == u'7' && kToUnicode[15].to == 0x02CC);
static_assert(kToUnicode[19].from == u'\\' && kToUnicode[19].to == 0x025C);
static_assert(kToVud[9].from == 0x025C && kToVud[9].to == u'E');
static_assert(kToVud[21].from == 0x02D0 && kToVud[21].to == u':');

// Each row replaces every occurrence of its source in the whole text, in
// table order. No target is the source of a later row, so one pass that maps
// each character by the first row naming it gives the same text.
template <std::size_t N>
std::u16string mapChars(std::u16string_view in, const std::array<Pair, N>& table) {
  std::u16string out(in);
  for (char16_t& c : out) {
    for (const Pair& p : table) {
      if (c == p.from) {
        c = p.to;
        break;
      }
    }
  }
  return out;
}

void replaceAllInPlace(std::u16string& s, std::u16string_view what, std::u16string_view with) {
  std::size_t pos = 0;
  while ((pos = s.find(what, pos)) != std::u16string::npos) {
    s.replace(pos, what.size(), with);
    pos += with.size();
  }
}

}  // namespace

std::u16string KPPtoUnicode(std::u16string_view vud) { return mapChars(vud, kToUnicode); }

std::u16string UnicodetoVUD(std::u16string_view ipa) {
  // The affricate ligatures some services write stand for two letters.
  std::u16string s(ipa);
  replaceAllInPlace(s, u"\u02A7", u"t\u0283");
  replaceAllInPlace(s, u"\u02A4", u"d\u0292");
  return mapChars(s, kToVud);
}

std::u16string OldToNewSymbol(std::u16string_view oldNotation) {
  std::u16string s(oldNotation);

  // Short o: a "C" or "R" not followed by ":" or "i" becomes "D". Each pass
  // looks at the first "C" and the first "R" only, so once the first of them
  // is a long o or the diphthong "Ci", later ones of that letter stay.
  auto shorten = [&s](char16_t letter) {
    std::size_t p = s.find(letter);
    if (p == std::u16string::npos || p + 1 >= s.size()) return false;
    char16_t next = s[p + 1];
    if (next == u':' || next == u'i') return false;
    s[p] = u'D';
    return true;
  };
  for (;;) {
    bool changedC = shorten(u'C');
    bool changedR = shorten(u'R');
    if (!changedC && !changedR) break;
  }

  // Short i and u (either case) not followed by the length mark become "I"
  // and "J". The whole text is converted, however long; dictionary fields
  // are far shorter than the 255 characters this was first written for.
  for (std::size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    bool longMark = i + 1 < s.size() && s[i + 1] == u':';
    if (longMark) continue;
    if (c == u'i' || c == u'I') s[i] = u'I';
    else if (c == u'u' || c == u'U') s[i] = u'J';
  }

  // ɛə becomes eə, then ə: becomes ɜ:.
  replaceAllInPlace(s, u"ZE", u"eE");
  replaceAllInPlace(s, u"E:", u"\\:");
  return s;
}

}  // namespace sonavel::lexicon
