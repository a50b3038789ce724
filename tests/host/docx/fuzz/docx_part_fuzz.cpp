// libFuzzer target for the document part reader: the input is the main part
// of a package (or, with a leading 'P', a whole package); reading, the model
// and writing back must never crash, and reading once (a paragraph at a
// time) must give what a whole reading gives, or fail as it does.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "../fixture.h"
#include "host/docx/model_io.h"
#include "host/docx/package.h"
#include "host/dump.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sonavel::docx;
  std::string input(reinterpret_cast<const char*>(data), size);
  PackageLimits limits;
  limits.partBytes = 8u << 20;
  limits.totalBytes = 32u << 20;
  try {
    std::string docx;
    if (!input.empty() && input[0] == 'P') {
      docx = input.substr(1);
    } else {
      Package p = Package::fromBytes(testing::makeDocx("<w:p/>"));
      p.setPart("word/document.xml", input);
      docx = p.saveToBytes();
    }
    auto dumpOf = [&](auto load) -> std::optional<std::string> {
      try {
        return sonavel::host::dumpJson(*load(docx, "fuzz.docx", limits));
      } catch (const DocxError&) {
        return std::nullopt;
      }
    };
    if (dumpOf(loadDocxBytes) != dumpOf(loadDocxBytesForReading)) __builtin_trap();
    auto model = loadDocxBytes(docx, "fuzz.docx", limits);
    model->check();
    // Every paragraph mark gets a character before it, as an annotation would.
    long len = model->length(sonavel::host::kMainStory);
    if (len > 0) model->insert(sonavel::host::kMainStory, 0, u"/x/", model->formatAt(sonavel::host::kMainStory, 0));
    std::string out = saveDocxBytes(*model);
    loadDocxBytes(out, "again.docx", limits)->check();
  } catch (const DocxError&) {
  }
  return 0;
}
