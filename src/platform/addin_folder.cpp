/*
 * Turns data file names into paths inside one folder, which is fixed at construction from an
 * explicit path or the environment. Creation waits until a path is first requested, and file() and
 * userFile() both reach it through path().
 */
#include "platform/addin_folder.h"

#include <cstdlib>

#include "text/ustring.h"

namespace sonavel::platform {

namespace fs = std::filesystem;

AddinFolder::AddinFolder(fs::path folder) : folder_(folder.empty() ? defaultPath() : std::move(folder)) {}

fs::path AddinFolder::defaultPath() {
  // A variable set to an empty string counts as unset. If none of the three is usable, the result
  // is relative to the working directory.
  if (const char* env = std::getenv("SONAVEL_HOME"); env && *env) return fs::path(env);
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return fs::path(xdg) / "sonavel";
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local" / "share" / "sonavel";
  return fs::path("sonavel");
}

const fs::path& AddinFolder::path() const {
  if (!created_) {
    std::error_code ec;
    fs::create_directories(folder_, ec);
    created_ = true;
  }
  return folder_;
}

fs::path AddinFolder::file(std::u16string_view name) const { return path() / fs::path(text::toUtf8(name)); }

bool AddinFolder::isPlainFileName(std::u16string_view name) {
  // A name with a separator could leave the folder, and so could "." and
  // ".." themselves; dots inside a name ("v1..2.usd") are harmless.
  if (name.empty() || name == u"." || name == u"..") return false;
  for (char16_t c : name)
    if (c == u'/' || c == u'\\' || c == 0) return false;
  return true;
}

std::optional<fs::path> AddinFolder::userFile(std::u16string_view name) const {
  // The check comes first, so a refused name does not trigger creation of the folder either.
  if (!isPlainFileName(name)) return std::nullopt;
  return file(name);
}

}  // namespace sonavel::platform
