// Equation field codes: any code text is parsed as the array form the
// annotation writes. Never a crash; what comes out is text of the code.
#include <cstddef>
#include "fuzz_input.h"
#include <cstdint>
#include <string>

#include "host/eq_field.h"
#include "text/ustring.h"

using namespace sonavel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16 * 1024) return 0;
  std::u16string code = text::fromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  if (auto eq = host::parseEqArray(code)) {
    std::size_t total = 0;
    for (const auto& e : eq->elements) total += e.size();
    FUZZ_CHECK(!(total > code.size()));
  }
  return 0;
}
