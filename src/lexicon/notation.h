// Conversion of phonetic transcriptions between the phonetic font's letter
// encoding (VUD letters) and Unicode IPA, and from the old notation (IPA13)
// to the new one (IPA14).
#pragma once

#include <string>
#include <string_view>

namespace sonavel::lexicon {

// VUD letters -> Unicode IPA. Characters outside the table pass unchanged.
std::u16string KPPtoUnicode(std::u16string_view vud);
// Unicode IPA -> VUD letters. Characters outside the table pass unchanged.
std::u16string UnicodetoVUD(std::u16string_view ipa);
// Old-notation VUD text -> new-notation VUD text.
std::u16string OldToNewSymbol(std::u16string_view oldNotation);

}  // namespace sonavel::lexicon
