// The add-in folder: where the data files live (dictionaries, record files,
// the phonetic font, temporary files of online lookups).
//
// $SONAVEL_HOME, else $XDG_DATA_HOME/sonavel (default ~/.local/share/sonavel),
// created on first use. A data file is found as folder + "/" + name.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace sonavel::platform {

class AddinFolder {
 public:
  // An empty path means the default location.
  explicit AddinFolder(std::filesystem::path folder = {});

  static std::filesystem::path defaultPath();

  // The folder, created when missing.
  const std::filesystem::path& path() const;

  // folder + "/" + name, for the add-in's own fixed file names.
  std::filesystem::path file(std::u16string_view name) const;

  // A file name that comes from a setting or the user: only a plain name
  // inside the folder is accepted (no separator "/" or "\", hence no
  // absolute path; not "." or ".."; no NUL). Anything else gives nothing,
  // so a setting can never point elsewhere.
  std::optional<std::filesystem::path> userFile(std::u16string_view name) const;

  static bool isPlainFileName(std::u16string_view name);

 private:
  std::filesystem::path folder_;
  mutable bool created_ = false;
};

}  // namespace sonavel::platform
