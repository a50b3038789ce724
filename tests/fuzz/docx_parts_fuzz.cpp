// Each part of a .docx on its own: the first byte picks the part (styles,
// footnotes, the main part's relationships, the package relationships, the
// content types, settings), the rest is its content inside an otherwise
// sound package. Reading, an edit, writing and reading again never crash
// and keep the model's invariants.
#include <cstddef>
#include "fuzz_input.h"
#include <cstdint>
#include <string>

#include "../host/docx/fixture.h"
#include "host/docx/model_io.h"
#include "host/docx/package.h"

using namespace sonavel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 256 * 1024) return 0;
  static const char* const kParts[] = {"word/styles.xml", "word/footnotes.xml", "word/_rels/document.xml.rels",
                                       "_rels/.rels", "[Content_Types].xml", "word/settings.xml"};
  static const std::string base = docx::testing::makeDocx(
      "<w:p><w:r><w:t>I don't know it\xE2\x80\x99s 3.5</w:t></w:r><w:r><w:footnoteReference w:id=\"1\"/></w:r></w:p>",
      "<w:footnote w:id=\"1\"><w:p><w:r><w:t>A note</w:t></w:r></w:p></w:footnote>");
  docx::PackageLimits limits;
  limits.partBytes = 8u << 20;
  limits.totalBytes = 32u << 20;
  try {
    docx::Package p = docx::Package::fromBytes(base);
    p.setPart(kParts[data[0] % (sizeof kParts / sizeof *kParts)],
              std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    auto model = docx::loadDocxBytes(p.saveToBytes(), "fuzz.docx", limits);
    model->check();
    if (model->length(host::kMainStory) > 0)
      model->insert(host::kMainStory, 0, u"/x/", model->formatAt(host::kMainStory, 0));
    std::string out = docx::saveDocxBytes(*model);
    docx::loadDocxBytes(out, "again.docx", limits)->check();
  } catch (const docx::DocxError&) {
  }
  return 0;
}
