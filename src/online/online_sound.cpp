/*
 * Downloads a recording to one fixed file and plays it before returning, reporting failures as
 * false with an optional message.
 */
#include "online/online_sound.h"

#include "platform/audio_player.h"
#include "settings/keys.h"
#include "text/ustring.h"

namespace sonavel::online {

bool PlayOnlineSound(std::u16string_view url, platform::Internet& internet, const platform::AddinFolder& folder,
                     const platform::SettingsStore& settings, std::string* error) {
  try {
    std::filesystem::path file = folder.file(kSoundFile);
    if (!internet.DownloadToFile(url, file)) {
      if (error) *error = "无法下载声音: " + text::toUtf8(url);
      return false;
    }
    // The setting is read again on each call, so a changed output applies from the next sound.
    platform::AudioPlayer player(
        platform::parseAudioOutput(text::toUtf8(settings.text(settings::keys::AudioOutput))));
    return player.playFile(file, error);
  } catch (const std::exception& e) {
    // An add-in folder that cannot be created, for instance.
    if (error) *error = e.what();
    return false;
  }
}

}  // namespace sonavel::online
