// Small file helpers shared by the stores of this layer.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sonavel::platform {

// The whole file as bytes, or nothing when it does not exist or cannot be read.
std::optional<std::string> readFile(const std::filesystem::path& file);

// Replaces the file's content atomically: the bytes go to a temporary file in
// the same folder, which is flushed and renamed over the target, so a crash
// or a full disk never leaves a half-written file. Creates missing folders.
// Throws std::runtime_error (Chinese message naming the file) on failure;
// the target is then unchanged.
void writeFileAtomic(const std::filesystem::path& file, std::string_view bytes);

// Appends bytes at the end of the file, creating it when missing; fsync'd.
// For growing record files where a rewrite per entry would be quadratic.
void appendFile(const std::filesystem::path& file, std::string_view bytes);

// A path as UTF-8 text for messages.
std::string displayPath(const std::filesystem::path& file);

}  // namespace sonavel::platform
