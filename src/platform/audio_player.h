// Plays an MP3 file to its end, blocking the caller, with libmpg123 for the
// decoding and libout123 for the output.
//
// The output is named, never probed: out123's default probe, with no sound
// device, can settle on a driver that then never finishes. The output text
// is a comma-separated list of out123 modules, tried in order, optionally
// followed by ":" and a device ("pulse,alsa", "alsa:hw:0,0",
// "wav:/tmp/out.wav", "dummy").
#pragma once

#include <filesystem>
#include <string>

namespace sonavel::platform {

struct AudioOutput {
  std::string modules;  // "pulse,alsa"
  std::string device;   // empty: the module's default
};

// Splits an output text; an empty text gives the default "pulse,alsa".
AudioOutput parseAudioOutput(const std::string& text);

class AudioPlayer {
 public:
  explicit AudioPlayer(AudioOutput output);

  // Decodes and plays the whole file, returning when the output has played
  // its last sample. Returns false (with a Chinese message in `error`) when
  // the file cannot be opened or decoded or no output module opens.
  bool playFile(const std::filesystem::path& file, std::string* error = nullptr) const;

 private:
  AudioOutput output_;
};

}  // namespace sonavel::platform
