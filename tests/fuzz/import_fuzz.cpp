// Vocabulary, dictionary and CSV files the dictionary manager imports: any
// bytes decoded as an input file, every line read in each form. An entry
// read from a line and written back as a dictionary line reads the same.
//   input: first byte picks the separator box text, the rest is the file
#include <cstddef>
#include <cstdint>
#include <string>

#include "dictman/records.h"
#include "fuzz_input.h"
#include "text/ustring.h"

using namespace sonavel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 64 * 1024) return 0;
  static const char16_t* const kBoxes[] = {u"", u"T", u"t", u",", u"=", u" ", u"\t", u"--"};
  const std::u16string separator = dictman::separatorFromBox(kBoxes[data[0] % 8]);
  const std::u16string text =
      dictman::decodeInputFile(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  for (std::u16string_view line : sonavel::text::splitLines(text)) {
    FUZZ_CHECK(line.find_first_of(u"\r\n") == std::u16string_view::npos);
    if (auto w = dictman::vocabularyWord(line, separator)) FUZZ_CHECK(!w->empty());
    for (bool csv : {false, true}) {
      auto e = dictman::importLine(line, csv);
      if (!e) continue;
      FUZZ_CHECK(!e->word.empty());
      if (!csv) FUZZ_CHECK(dictman::importLine(dictman::dictionaryLine(*e), false) == e);
      (void)dictman::csvLine(*e, u"是", dictman::rowNumber(1));
    }
  }
  return 0;
}
