#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

namespace sonavel::platform {

namespace fs = std::filesystem;

std::optional<std::string> readFile(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::string displayPath(const fs::path& file) { return file.string(); }

namespace {

[[noreturn]] void fail(const char* what, const fs::path& file, int err) {
  throw std::runtime_error(std::string(what) + " " + displayPath(file) + ": " + std::strerror(err));
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

void writeFileAtomic(const fs::path& file, std::string_view bytes) {
  std::error_code ec;
  fs::path dir = file.parent_path();
  if (!dir.empty()) fs::create_directories(dir, ec);
  std::random_device rd;
  fs::path tmp = file;
  tmp += ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(rd() & 0xFFFFFF);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) fail("无法写入文件", file, errno);
  // Keep the permissions of an existing target.
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) (void)::fchmod(fd, st.st_mode & 07777);
  if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    fail("无法写入文件", file, err);
  }
  ::close(fd);
  if (::rename(tmp.c_str(), file.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    fail("无法写入文件", file, err);
  }
}

void appendFile(const fs::path& file, std::string_view bytes) {
  std::error_code ec;
  fs::path dir = file.parent_path();
  if (!dir.empty()) fs::create_directories(dir, ec);
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) fail("无法写入文件", file, errno);
  if (!writeAll(fd, bytes)) {
    int err = errno;
    ::close(fd);
    fail("无法写入文件", file, err);
  }
  ::close(fd);
}

}  // namespace sonavel::platform
