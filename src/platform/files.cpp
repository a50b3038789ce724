#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <set>

namespace sonavel::platform {

namespace fs = std::filesystem;

std::string displayPath(const fs::path& file) { return file.string(); }

std::string errnoReason(int err) {
  switch (err) {
    case ENOSPC: return "磁盘已满";
    case EDQUOT: return "超出磁盘配额";
    case EACCES:
    case EPERM: return "没有权限";
    case EROFS: return "文件系统只读";
    case ENOENT: return "文件或文件夹不存在";
    case ENOTDIR: return "路径中有一部分不是文件夹";
    case EISDIR: return "这是一个文件夹";
    case EIO: return "设备读写错误";
    case ENAMETOOLONG: return "文件名过长";
    case EMFILE:
    case ENFILE: return "打开的文件过多";
    case EBUSY:
    case ETXTBSY: return "文件正被占用";
    case EFBIG: return "文件过大";
    case ELOOP: return "符号链接层数过多";
    case ENOMEM: return "内存不足";
    case EEXIST: return "文件已存在";
    case EXDEV: return "不能跨文件系统改名";
    default: return "系统错误 " + std::to_string(err) + "（" + std::strerror(err) + "）";
  }
}

namespace {

[[noreturn]] void fail(const char* what, const fs::path& file, int err) {
  std::string reason = errnoReason(err);
  throw FileError(std::string(what) + " " + displayPath(file) + "：" + reason, reason);
}

[[noreturn]] void refuse(const char* what, const fs::path& file, const std::string& reason) {
  throw FileError(std::string(what) + " " + displayPath(file) + "：" + reason, reason);
}

}  // namespace

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

namespace {

std::string sizeText(std::size_t bytes) {
  if (bytes >= (std::size_t(1) << 20)) return std::to_string(bytes >> 20) + " MB";
  return std::to_string(bytes) + " 字节";
}

// The first lock taken in a folder by this process cleans it; later ones
// there do not scan again. Only the folders of shared files (the add-in
// folder, the settings folder) are cleaned: their writers lock, a
// document's writer does not, and a user's own folder is never scanned.
void cleanOnce(const fs::path& folder) {
  static std::mutex m;
  static std::set<std::string> done;
  {
    std::lock_guard lock(m);
    if (!done.insert(folder.string()).second) return;
  }
  removeStaleTemporaries(folder);
}

// The pid a temporary name carries, or 0 when the name is not one.
pid_t temporaryOwner(std::string_view name) {
  auto digits = [](std::string_view s) {
    return !s.empty() && s.size() <= 10 && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  auto pidOf = [](std::string_view s) -> pid_t {
    long long v = std::stoll(std::string(s));
    return v > 0 && v <= 0x3fffffff ? static_cast<pid_t>(v) : 0;
  };
  // name.tmp<pid>-<n>, and name.part<pid>.tmp<pid>-<n> of an interrupted copy.
  if (std::size_t at = name.rfind(".tmp"); at != std::string_view::npos && at > 0) {
    std::string_view rest = name.substr(at + 4);
    std::size_t dash = rest.find('-');
    if (dash != std::string_view::npos && digits(rest.substr(0, dash)) && digits(rest.substr(dash + 1)))
      return pidOf(rest.substr(0, dash));
  }
  if (std::size_t at = name.rfind(".part"); at != std::string_view::npos && at > 0) {
    std::string_view rest = name.substr(at + 5);
    if (digits(rest)) return pidOf(rest);
  }
  return 0;
}

bool processGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

std::optional<std::string> readFile(const fs::path& file, std::size_t maxBytes) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; the type check
  // below refuses it before any read.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    fail("无法读取文件", file, errno);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    fail("无法读取文件", file, err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    refuse("无法读取文件", file, S_ISDIR(st.st_mode) ? "这是一个文件夹" : "不是普通文件");
  }
  if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
    ::close(fd);
    refuse("无法读取文件", file, "文件过大（超过 " + sizeText(maxBytes) + "）");
  }
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      int err = errno;
      ::close(fd);
      fail("无法读取文件", file, err);
    }
    if (n == 0) break;
    // A file that grows while it is read (or reports no size, as /proc does)
    // is held to the same cap.
    if (out.size() + static_cast<std::size_t>(n) > maxBytes) {
      ::close(fd);
      refuse("无法读取文件", file, "文件过大（超过 " + sizeText(maxBytes) + "）");
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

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
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    fail("无法写入文件", file, err);
  }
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
  FileLock lock(file);
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) fail("无法写入文件", file, errno);
  struct stat st {};
  const off_t before = ::fstat(fd, &st) == 0 ? st.st_size : -1;
  if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
    int err = errno;
    // A part of the bytes may have gone in: take it back, so a full disk
    // leaves the file as it was.
    if (before >= 0) (void)::ftruncate(fd, before);
    ::close(fd);
    fail("无法写入文件", file, err);
  }
  ::close(fd);
}

// ---- locks ----

struct FileLock::Entry {
  std::recursive_mutex threads;  // other threads of this process wait here
  int fd = -1;
  int depth = 0;
};

fs::path lockPathOf(const fs::path& file) {
  fs::path name = file.filename();
  return file.parent_path() / ("." + name.string() + ".lock");
}

namespace {

std::mutex entriesMutex;
// Never destroyed: a lock may still be taken while static objects go away
// at exit. Reachable through this pointer, so no leak is reported.
std::map<std::string, FileLock::Entry*>& entries() {
  static auto* e = new std::map<std::string, FileLock::Entry*>;
  return *e;
}

}  // namespace

FileLock::FileLock(const fs::path& file) {
  // The same file under another spelling of its folder gets the same lock.
  std::error_code ec;
  fs::path key = fs::weakly_canonical(fs::absolute(file, ec), ec);
  if (ec) key = file;
  {
    std::lock_guard lock(entriesMutex);
    Entry*& e = entries()[key.string()];
    if (!e) e = new Entry;
    entry_ = e;
  }
  entry_->threads.lock();
  if (entry_->depth++ > 0) return;
  fs::path lockFile = lockPathOf(key);
  fs::create_directories(lockFile.parent_path(), ec);
  int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    ::close(fd);  // no locking on this file system: go on unlocked
    return;
  }
  entry_->fd = fd;
  // Under the lock no other writer of this program is between its
  // temporary file and its rename here.
  cleanOnce(lockFile.parent_path());
}

FileLock::~FileLock() {
  if (--entry_->depth == 0 && entry_->fd >= 0) {
    ::close(entry_->fd);  // releases the flock
    entry_->fd = -1;
  }
  entry_->threads.unlock();
}

bool updateFile(const fs::path& file,
                const std::function<std::optional<std::string>(const std::optional<std::string>&)>& change) {
  FileLock lock(file);
  std::optional<std::string> current = readFile(file);
  std::optional<std::string> next = change(current);
  if (!next) return false;
  writeFileAtomic(file, *next);
  return true;
}

std::size_t removeStaleTemporaries(const fs::path& folder) {
  std::size_t removed = 0;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return 0;
  while (struct dirent* e = ::readdir(d)) {
    pid_t owner = temporaryOwner(e->d_name);
    if (owner == 0 || owner == ::getpid() || !processGone(owner)) continue;
    struct stat st {};
    // Only regular files: never follow a link or remove a folder.
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlinkat(::dirfd(d), e->d_name, 0) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

}  // namespace sonavel::platform
