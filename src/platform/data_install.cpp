#include "platform/data_install.h"

#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <system_error>

#include "platform/files.h"
#include "platform/fonts.h"

namespace sonavel::platform {

namespace fs = std::filesystem;

namespace {

bool holdsData(const fs::path& dir) {
  std::error_code ec;
  return fs::is_regular_file(dir / "dictionary.txt", ec) || fs::is_regular_file(dir / "font" / "VedivuvoV.ttf", ec) ||
         fs::is_regular_file(dir / "VedivuvoV.ttf", ec);
}

fs::path programDir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

// The font is data/font/VedivuvoV.ttf in the source tree, VedivuvoV.ttf
// beside the dictionary once installed.
fs::path fontIn(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_regular_file(dir / "VedivuvoV.ttf", ec)) return dir / "VedivuvoV.ttf";
  return dir / "font" / "VedivuvoV.ttf";
}

// Copies without replacing: the file goes in under a temporary name and is
// linked to the target only when the target still does not exist. Returns
// whether it copied; throws FileError when the copy failed for a reason the
// user must hear of (a full disk, no permission). A target that exists, or
// appears meanwhile from another process, is no failure.
bool copyIfMissing(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (fs::exists(to, ec) || !fs::is_regular_file(from, ec)) return false;
  auto bytes = readFile(from);
  if (!bytes) return false;
  fs::path tmp = to;
  tmp += ".part" + std::to_string(::getpid());
  writeFileAtomic(tmp, *bytes);
  const int linked = ::link(tmp.c_str(), to.c_str());
  const int err = errno;
  fs::remove(tmp, ec);
  if (linked == 0) return true;
  if (err == EEXIST) return false;
  throw FileError("无法安装 " + displayPath(to) + "：" + errnoReason(err), errnoReason(err));
}

// The guide is data/help/ in the source tree, beside the dictionary once installed.
fs::path guideIn(const fs::path& dir) {
  std::error_code ec;
  fs::path flat = dir / fs::path(kUserGuideFile);
  return fs::is_regular_file(flat, ec) ? flat : dir / "help" / fs::path(kUserGuideFile);
}

}  // namespace

std::optional<fs::path> shippedDataDir() {
  if (const char* env = std::getenv("SONAVEL_DATA_DIR"); env && *env) {
    if (holdsData(env)) return fs::path(env);
    return std::nullopt;
  }
  fs::path dir = programDir();
  if (dir.empty()) return std::nullopt;
  if (holdsData(dir.parent_path() / "share" / "sonavel")) return dir.parent_path() / "share" / "sonavel";
  for (fs::path up = dir; !up.empty() && up != up.root_path(); up = up.parent_path())
    if (holdsData(up / "data") && fs::exists(up / "CMakeLists.txt")) return up / "data";
#ifdef SONAVEL_SOURCE_DATA
  // A build outside the source tree runs from its build folder.
  if (holdsData(SONAVEL_SOURCE_DATA)) return fs::path(SONAVEL_SOURCE_DATA);
#endif
  return std::nullopt;
}

InstallResult installDefaultData(const AddinFolder& folder, const std::optional<fs::path>& from, FontUse font) {
  InstallResult r;
  if (from) {
    // Without its dictionary nothing works: that failure goes to the caller.
    // The font and the notice only cost their own features.
    r.dictionary = copyIfMissing(*from / "dictionary.txt", folder.file(u"dictionary.txt"));
    auto optional = [&](const fs::path& source, std::u16string_view name) {
      try {
        return copyIfMissing(source, folder.file(name));
      } catch (const FileError& e) {
        if (r.warning.empty()) r.warning = e.what();
        return false;
      }
    };
    r.font = optional(fontIn(*from), kPhoneticFontFile);
    // The dictionary's licence and sources go with it.
    optional(*from / "dictionary-NOTICE.txt", u"dictionary-NOTICE.txt");
    optional(guideIn(*from), kUserGuideFile);
  }
  if (font == FontUse::kAdd) addFontResource(folder.file(kPhoneticFontFile));
  return r;
}

}  // namespace sonavel::platform
