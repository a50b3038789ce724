// The text a voice reads for a passage of the document: the passage's own
// characters, with what the reader does not see replaced by spaces, so that
// every offset in the spoken text is still the offset in the document (the
// highlight selects document ranges by those offsets).
//
// Hidden from the reader, hence blanked: field marks and field codes. What a
// field shows stays: its result, or for an equation array drawn over a word
// (eq \a ...(phonetic,word)) the word, its last element.
#pragma once

#include <string>

namespace sonavel::speech {

std::u16string spokenText(const std::u16string& passage);

}  // namespace sonavel::speech
