// Recordings of the dictionary service: a word spoken by espeak-ng's British
// voice and encoded to MP3 (LAME), written to a file of the data folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace sonavel::service {

// Speaks `word` (plain ASCII) into an MP3 file at `target`, replacing it only
// when the whole file is written. Throws std::runtime_error with a message
// on failure. Not for concurrent use: the caller takes its calls in turn
// (espeak-ng is one engine per process).
void makeRecording(std::string_view word, const std::filesystem::path& target);

}  // namespace sonavel::service
