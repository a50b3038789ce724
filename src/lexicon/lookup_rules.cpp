/*
 * Turns the dictionary value of a stem into the transcription of an inflected word, by pure
 * functions that keep no state. inflectPhonetic takes the kind of ending from the word's last
 * letter, cuts the stem's transcription into variants and has spokenEnding choose a sound for
 * each. The remaining functions cut dictionary fields, normalize apostrophes and filter out text
 * that is no word. Those returning a view point into their argument, whose storage must outlive
 * the result.
 */
#include "lexicon/lookup_rules.h"

#include "text/ustring.h"

namespace sonavel::lexicon {
namespace {

using View = std::u16string_view;

bool endsWithAny(View s, std::initializer_list<View> suffixes) {
  for (View x : suffixes)
    if (s.ends_with(x)) return true;
  return false;
}

bool endsInShortI(View p) { return !p.empty() && (p.back() == u'I' || p.back() == u'i'); }

// The cast wraps anything below "a" to a large value, so one comparison tests both ends: "1" gives
// 0x31 - 0x61, which becomes 0xFFD0 and fails.
bool letter(char16_t c) { return static_cast<char16_t>((c | 0x20) - u'a') < 26 || (c >= 0xC0 && c <= 0x24F); }

}  // namespace

bool IStheendofQFY(View strS) {
  if (strS.empty()) return true;
  switch (strS.back()) {
    // "s" and "F" are sibilants too. The plural tests endsInSibilant first, so here they matter
    // only to the past, which takes "t" after them.
    case u'p': case u't': case u'k': case u'f': case u's': case u'W': case u'F':
      return true;
    default:
      return false;
  }
}

View valueField(View value, long long n) {
  if (n < 0) return {};
  std::size_t start = 0;
  // Each turn steps over one bar: for n = 1 in "a|bc|d", start becomes 2, the next bar is at 4,
  // and the field is "bc".
  for (long long i = 0; i < n; ++i) {
    std::size_t bar = value.find(u'|', start);
    if (bar == View::npos) return {};
    start = bar + 1;
  }
  std::size_t end = value.find(u'|', start);
  return value.substr(start, end == View::npos ? View::npos : end - start);
}

View trimSpaces(View s) {
  while (!s.empty() && s.front() == u' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == u' ') s.remove_suffix(1);
  return s;
}

View defaultPhonetic(View p) {
  p = p.substr(0, p.find(u';'));
  return p.substr(0, p.find(u','));
}

View stripApostrophes(View word) {
  if (word.starts_with(u'\'')) word.remove_prefix(1);
  // Tested on the already shortened view, so a lone "'" is removed once and remove_suffix never
  // meets an empty view.
  if (word.ends_with(u'\'')) word.remove_suffix(1);
  return word;
}

std::u16string straightApostrophes(View word) {
  std::u16string out(word);
  for (char16_t& c : out)
    if (c == u'\u2019' || c == u'\u2018') c = u'\'';
  return out;
}

bool notAWord(View t) {
  // One pass: an address ("@", "://") ends it; a letter, ".", a letter
  // marks a domain or file name ("example.com").
  bool anyLetter = false, dotted = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char16_t c = t[i];
    if (letter(c)) {
      anyLetter = true;
      continue;
    }
    if (c == u'@' || (c == u':' && t.substr(i + 1, 2) == u"//")) return true;
    if (c == u'.' && i >= 1 && i + 1 < t.size() && letter(t[i - 1]) && letter(t[i + 1])) dotted = true;
  }
  // Empty text ends here too.
  if (!anyLetter) return true;
  if (t.size() >= 4 && (t[0] | 0x20) == u'w' && (t[1] | 0x20) == u'w' && (t[2] | 0x20) == u'w' && t[3] == u'.')
    return true;
  return dotted;
}

bool endsInSibilant(View p) {
  if (p.empty()) return false;
  switch (p.back()) {
    case u's': case u'z': case u'F': case u'V':
      return true;
    default:
      return false;
  }
}

Inflection inflectionOf(View word) {
  if (word.empty()) return Inflection::None;
  // The order must match the enum values from 1 up: "d" is at index 1, giving 2, Past.
  static constexpr View kinds = u"sdgrty";
  std::size_t k = kinds.find(text::lowerChar(word.back()));
  return k == View::npos ? Inflection::None : static_cast<Inflection>(k + 1);
}

View doublingLetter(View stem) {
  if (stem.ends_with(u"r") || stem.ends_with(u"re")) return u"r";
  if (stem.ends_with(u"g")) return u"g";
  return {};
}

std::u16string spokenEnding(Inflection kind, View word, View stem, View variant, bool newStyle) {
  const View i = newStyle ? u"I" : u"i";
  const View c = doublingLetter(stem);
  std::u16string e;
  switch (kind) {
    case Inflection::Plural:
      // Judged by the sound, not the spelling: "churches" and "boss's" end
      // in a sibilant, "aches" does not.
      if (endsInSibilant(variant))
        e = std::u16string(i) + u"z";
      else
        e = IStheendofQFY(variant) ? u"s" : u"z";
      break;
    case Inflection::Past:
      // Here the spelling decides, before the sound: "wanted" gets the short i and "d", while
      // "walked" gets "t" after its "k".
      if (endsWithAny(word, {u"ded", u"ted"}))
        e = std::u16string(i) + u"d";
      else
        e = IStheendofQFY(variant) ? u"t" : u"d";
      break;
    case Inflection::Progressive:
      e.append(c).append(i).append(u"N");
      break;
    case Inflection::Comparative:
      e.append(c).append(u"E");
      break;
    case Inflection::Superlative:
      e.append(c);
      // A variant already ending in a short i lends it to the ending: "izi" becomes "izist", with
      // no second i.
      if (!endsInShortI(variant)) e.append(i);
      e.append(u"st");
      break;
    case Inflection::Adverb:
      e.append(u"l").append(i);
      break;
    case Inflection::None:
      break;
  }
  return e;
}

std::u16string inflectPhonetic(View stemPhonetic, View word, View stem, bool newStyle) {
  const Inflection kind = inflectionOf(word);
  if (kind == Inflection::None) return {};
  // Tells an empty variant in a list, which gets no ending, from a wholly empty transcription,
  // which does.
  const bool several = stemPhonetic.find_first_of(u";,") != View::npos;
  std::u16string out;
  out.reserve(stemPhonetic.size() + 8);
  std::size_t pos = 0;
  while (true) {
    std::size_t sep = stemPhonetic.find_first_of(u";,", pos);
    View piece = stemPhonetic.substr(pos, sep == View::npos ? View::npos : sep - pos);
    // The ending goes after the variant's last letter; spaces around it stay.
    std::size_t lead = piece.find_first_not_of(u' ');
    View core = lead == View::npos ? View() : trimSpaces(piece);
    // For " kAt " lead is 1 and the core 3 long, so a plural "s" goes in at 4: " kAts ". A piece
    // of spaces only is copied whole.
    std::size_t coreEnd = lead == View::npos ? piece.size() : lead + core.size();
    out.append(piece.substr(0, coreEnd));
    if (!core.empty() || !several) out.append(spokenEnding(kind, word, stem, core, newStyle));
    out.append(piece.substr(coreEnd));
    if (sep == View::npos) break;
    out.push_back(stemPhonetic[sep]);
    pos = sep + 1;
  }
  return out;
}

}  // namespace sonavel::lexicon
