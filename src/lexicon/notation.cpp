#include "lexicon/notation.h"

namespace sonavel::lexicon {

std::u16string KPPtoUnicode(std::u16string_view vud) { return std::u16string(vud); }
std::u16string UnicodetoVUD(std::u16string_view ipa) { return std::u16string(ipa); }
std::u16string OldToNewSymbol(std::u16string_view oldNotation) { return std::u16string(oldNotation); }

}  // namespace sonavel::lexicon
