// A whole .docx as it comes from outside: the archive's end records,
// directory, local headers and compressed data, then the parts. Reading
// gives a model or a DocxError, never a crash or a read beyond the input;
// the model built on a second thread while the body is read (as a long
// document's is) is the same model, or the same error. A model read is
// edited, written and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/docx/model_io.h"
#include "host/docx/package.h"
#include "host/dump.h"

using namespace sonavel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4u << 20) return 0;
  docx::PackageLimits limits;
  limits.partBytes = 16u << 20;
  limits.totalBytes = 64u << 20;
  const std::string in(reinterpret_cast<const char*>(data), size);
  // The dump of the model, or the error.
  auto read = [&](auto load) -> std::string {
    try {
      auto model = load();
      model->check();
      return host::dumpJson(*model);
    } catch (const docx::DocxError& e) {
      return std::string("error: ") + e.what();
    }
  };
  const std::string after = read([&] { return docx::loadDocxBytes(in, "fuzz.docx", limits); });
  const std::string during = read([&] { return docx::loadDocxBytesModelWhileReading(in, "fuzz.docx", limits, 0); });
  if (after != during) std::abort();
  try {
    auto model = docx::loadDocxBytes(in, "fuzz.docx", limits);
    if (model->length(host::kMainStory) > 1)
      model->insert(host::kMainStory, 1, u"/x/", model->formatAt(host::kMainStory, 0));
    docx::loadDocxBytes(docx::saveDocxBytes(*model), "again.docx", limits)->check();
  } catch (const docx::DocxError&) {
  }
  return 0;
}
