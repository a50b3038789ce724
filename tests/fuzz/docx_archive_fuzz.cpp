// A whole .docx as it comes from outside: the archive's end records,
// directory, local headers and compressed data, then the parts. Reading
// gives a model or a DocxError, never a crash or a read beyond the input;
// a model read is edited, written and read again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/docx/model_io.h"
#include "host/docx/package.h"

using namespace sonavel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4u << 20) return 0;
  docx::PackageLimits limits;
  limits.partBytes = 16u << 20;
  limits.totalBytes = 64u << 20;
  try {
    auto model = docx::loadDocxBytes(std::string(reinterpret_cast<const char*>(data), size), "fuzz.docx", limits);
    model->check();
    if (model->length(host::kMainStory) > 1)
      model->insert(host::kMainStory, 1, u"/x/", model->formatAt(host::kMainStory, 0));
    docx::loadDocxBytes(docx::saveDocxBytes(*model), "again.docx", limits)->check();
  } catch (const docx::DocxError&) {
  }
  return 0;
}
