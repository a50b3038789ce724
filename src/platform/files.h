// Small file helpers shared by the stores of this layer.
//
// Every writer of a shared file (the add-in folder's dictionaries and record
// files, the settings file) holds that file's advisory lock around its whole
// read-modify-write: the desktop and the command line run side by side, and
// a rewrite that read the file before another process appended to it would
// drop that process's lines.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sonavel::platform {

// A file that exists but cannot be read or written. what() is the whole
// Chinese message, naming the file; reason() is the cause alone ("磁盘已满").
class FileError : public std::runtime_error {
 public:
  FileError(const std::string& message, std::string reason)
      : std::runtime_error(message), reason_(std::move(reason)) {}
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

// The reason of a failed system call in Chinese ("磁盘已满" for ENOSPC).
std::string errnoReason(int err);

// The largest file readFile reads unless told otherwise: far above any
// dictionary or lesson, far below what would exhaust memory.
inline constexpr std::size_t kMaxReadBytes = std::size_t(256) << 20;

// The whole file as bytes, or nothing when it does not exist. Throws
// FileError when it exists but is not a regular file (a folder, a FIFO,
// a device: none of them is read, nor waited for), is larger than maxBytes,
// or cannot be read.
std::optional<std::string> readFile(const std::filesystem::path& file, std::size_t maxBytes = kMaxReadBytes);

// Replaces the file's content atomically: the bytes go to a temporary file in
// the same folder, which is flushed and renamed over the target, so a crash
// or a full disk never leaves a half-written file. Creates missing folders.
// Throws FileError (Chinese message naming the file and the reason) on
// failure; the target is then unchanged.
void writeFileAtomic(const std::filesystem::path& file, std::string_view bytes);

// Appends bytes at the end of the file under its lock, creating it when
// missing. For growing files where a rewrite per entry would be quadratic.
void appendFile(const std::filesystem::path& file, std::string_view bytes);

// The exclusive advisory lock of one file, held while the object lives:
// flock on ".<name>.lock" beside the file (the file itself is replaced by
// every rewrite, so it cannot carry the lock). Blocks until granted. Nested
// locks of the same file in one thread are granted at once; other threads of
// the process wait like other processes. When the lock file cannot be made
// (a read-only folder) nothing is locked: the write then fails on its own.
// The first lock a process takes in a folder removes the temporary files
// killed writers left there (removeStaleTemporaries).
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& file);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  struct Entry;  // one per file and process

 private:
  Entry* entry_;
};

// The lock file of a file (for tests and for the cleaner, which keeps them).
std::filesystem::path lockPathOf(const std::filesystem::path& file);

// Read-modify-write of a whole file under its lock: `change` gets the current
// bytes (nothing when the file is missing) and returns the new content, or
// nothing to leave the file as it is. Returns whether the file was written.
bool updateFile(const std::filesystem::path& file,
                const std::function<std::optional<std::string>(const std::optional<std::string>&)>& change);

// Removes the temporary files of writers that died in `folder`: names ending
// in ".tmp<pid>-<n>" (writeFileAtomic) or ".part<pid>" (the data install)
// whose process no longer exists. Returns how many were removed. Run by the
// first FileLock of a process in each folder.
std::size_t removeStaleTemporaries(const std::filesystem::path& folder);

// Writes all of `bytes` to the descriptor (short writes and EINTR retried);
// false with errno set when it cannot (ENOSPC for a write that made no
// progress).
bool writeAll(int fd, std::string_view bytes);

// A path as UTF-8 text for messages.
std::string displayPath(const std::filesystem::path& file);

}  // namespace sonavel::platform
