// sonavel chart: the phonetic symbol chart's twenty letters, each with the
// IPA symbol the phonetic font draws for it.
#include <iostream>

#include "text/ustring.h"
#include "verb.h"
#include "windows/frm_inser_symbol.h"

namespace sonavel::cli {
namespace {

RegisterVerb reg("chart", [](CLI::App& app) -> VerbRun {
  app.description("音标符号对照表：要输入的字母和它在音标字体中显示的音标符号");
  return [](AppContext&) {
    for (int i = 0; i < windows::kChartCells; ++i) {
      const std::u16string letter(1, windows::kChartLetters[static_cast<std::size_t>(i)]);
      std::cout << i << "\t" << text::toUtf8(letter) << "\t"
                << text::toUtf8(windows::kChartSymbols[static_cast<std::size_t>(i)]) << "\n";
    }
    return 0;
  };
});

}  // namespace
}  // namespace sonavel::cli
