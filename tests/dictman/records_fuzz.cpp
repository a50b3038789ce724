// libFuzzer target: the dictionary manager's readers of lines from files it
// did not write (vocabulary lists, dictionaries, CSV files), and the
// decoding of such a file. Nothing may crash, and what a line gives must
// write back as a line the reader takes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dictman/records.h"
#include "text/ustring.h"

using namespace sonavel::dictman;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::u16string text = decodeInputFile(bytes);
  for (std::u16string_view line : sonavel::text::splitLines(text)) {
    for (std::u16string_view sep : {u"", u"\t", u","}) (void)vocabularyWord(line, sep);
    for (bool csv : {false, true}) {
      auto e = importLine(line, csv);
      if (!e) continue;
      // A word without "=" (and fields without "|") comes back whole from its own line.
      if (!csv && e->word.find(u'=') == std::u16string::npos) {
        auto again = importLine(dictionaryLine(*e), false);
        if (!again || again->word != e->word) std::abort();
      }
      (void)csvLine(*e, u"有", rowNumber(1));
    }
  }
  return 0;
}
