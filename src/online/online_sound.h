// Playback of a recorded pronunciation named by the online dictionary:
// download it into "temp.mp3" in the add-in folder, then play the file to
// its end through the output named by the setting "音频输出".
#pragma once

#include <string_view>

#include "platform/addin_folder.h"
#include "platform/internet.h"
#include "platform/settings_store.h"

namespace sonavel::online {

inline constexpr std::u16string_view kSoundFile = u"temp.mp3";

// Blocks until the recording has been played. A recording that cannot be
// downloaded plays nothing (not the previous, stale "temp.mp3") and, like
// a playback failure, is reported to nobody: the result only tells callers
// that care (the command line) whether something was played; `error` gets
// the reason when not.
bool PlayOnlineSound(std::u16string_view url, platform::Internet& internet, const platform::AddinFolder& folder,
                     const platform::SettingsStore& settings, std::string* error = nullptr);

}  // namespace sonavel::online
