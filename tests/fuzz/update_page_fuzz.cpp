// The update page's marked fields and the version comparison: any page text
// and any published version. A field is text of the page; the comparison is
// a strict order (never both newer).
#include <cstddef>
#include "fuzz_input.h"
#include <cstdint>
#include <string>

#include "online/update_check.h"
#include "platform/internet.h"

using namespace sonavel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64 * 1024) return 0;
  std::string_view body(reinterpret_cast<const char*>(data), size);
  const std::u16string page = platform::decodeBody(body, platform::declaredCharset("", body));
  for (auto marker : {online::kSwitchMarker, online::kVersionMarker, online::kNoteMarker, online::kDownloadMarker}) {
    std::u16string field = online::GetMarkedText(page, marker);
    FUZZ_CHECK(!(field.size() > page.size()));
  }
  const std::u16string version = online::GetMarkedText(page, online::kVersionMarker);
  const std::u16string running = online::runningVersion();
  FUZZ_CHECK(!(online::isNewerVersion(version, running) && online::isNewerVersion(running, version)));
  FUZZ_CHECK(!(online::isNewerVersion(version, version)));
  online::UpdateInfo info;
  info.strUpdatePage = page;
  return 0;
}
