// Plain-text documents in every encoding the reader knows (UTF-8 with or
// without a mark, UTF-16 LE/BE with a mark, the code page): what is read,
// written back in the same form and read again is the same text.
#include <cstddef>
#include "fuzz_input.h"
#include <cstdint>
#include <iostream>
#include <string>

#include "host/docx/document_files.h"
#include "verb.h"

using namespace sonavel;

namespace {
// Line ends as the document model sees them: each CR LF, CR or LF is one "\n".
std::u16string lines(std::u16string_view t) {
  std::u16string out;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == u'\r') {
      out += u'\n';
      if (i + 1 < t.size() && t[i + 1] == u'\n') ++i;
    } else {
      out += t[i];
    }
  }
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64 * 1024) return 0;
  // The writer's warnings (a fallback to UTF-8) would flood the log.
  static const bool quiet = (std::cerr.rdbuf(nullptr), true);
  (void)quiet;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  host::TextFormat format;
  std::u16string t;
  try {
    t = host::decodeText(bytes, format, "fuzz.txt");
  } catch (const cli::CliError&) {
    return 0;  // refused with a message
  }
  std::u16string text = lines(t);
  if (!text.empty() && text.back() != u'\n') text += u'\n';
  host::TextFormat again;
  std::u16string back;
  try {
    back = host::decodeText(host::encodeText(text, format, "fuzz.txt"), again, "fuzz.txt");
  } catch (const cli::CliError&) {
    FUZZ_CHECK(!"what was written must read again");
  }
  std::u16string reread = lines(back);
  if (!reread.empty() && reread.back() != u'\n') reread += u'\n';
  FUZZ_CHECK(!(reread != text));
  return 0;
}
