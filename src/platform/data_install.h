// Seeding the add-in folder with the data the program ships: the default
// main dictionary "dictionary.txt", the phonetic font "VedivuvoV.ttf" and the
// user guide.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/addin_folder.h"

namespace sonavel::platform {

// The user guide (HTML) in the add-in folder, which the About box's help opens.
inline constexpr std::u16string_view kUserGuideFile = u"sonavel-guide.html";

// Where the shipped data is: $SONAVEL_DATA_DIR; else <program>/../share/sonavel
// (an installed program); else the data/ folder of the source tree the
// program was built in (found upwards from the program). Nothing when none
// holds the files.
std::optional<std::filesystem::path> shippedDataDir();

struct InstallResult {
  bool dictionary = false;  // copied now
  bool font = false;        // copied now
  std::string warning;      // why the font or notice could not be copied
};

// Copies what the add-in folder lacks; a file already there (a user's own
// dictionary above all) is never replaced. Then makes the folder's font
// available to the process. A dictionary that is missing and cannot be
// copied (a full disk, no permission) throws FileError with the reason, so
// the user hears that rather than "the dictionary is empty"; a failed font
// copy is only reported in the result. A copy cut short leaves nothing
// behind: the target appears whole or not at all.
// A command that never shows text in the phonetic font (a lookup printing
// to a terminal) skips making it available: fontconfig reads its whole
// configuration for that, the larger part of such a command's start.
enum class FontUse { kAdd, kSkip };
InstallResult installDefaultData(const AddinFolder& folder,
                                 const std::optional<std::filesystem::path>& from = shippedDataDir(),
                                 FontUse font = FontUse::kAdd);
inline InstallResult installDefaultData(const AddinFolder& folder, FontUse font) {
  return installDefaultData(folder, shippedDataDir(), font);
}

}  // namespace sonavel::platform
