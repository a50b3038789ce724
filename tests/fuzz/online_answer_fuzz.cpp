// The online dictionary's answer: a Content-Type and a body, decoded in the
// charset they declare and parsed as the service's XML. Never a crash.
//   input: content type \0 body
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "online/online_lookup.h"
#include "platform/internet.h"

using namespace sonavel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64 * 1024) return 0;
  auto f = fuzz::fields(data, size, 2);
  const std::string charset = platform::declaredCharset(f[0], f[1]);
  const std::u16string page = platform::decodeBody(f[1], charset);
  if (auto answer = online::parseDictAnswer(page)) {
    // Texts come from the page (a "rel" inside a "rel" is counted in both,
    // so each on its own).
    for (const auto& r : answer->rel) FUZZ_CHECK(r.size() <= page.size());
  }
  (void)online::percentEncode(f[1].substr(0, 256));
  return 0;
}
