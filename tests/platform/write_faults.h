// Ways to make a write fail in a test: a file-size limit (works for root
// too; writes past it fail with EFBIG) and a small tmpfs that fills up
// (ENOSPC; needs root, the test is skipped otherwise).
#pragma once

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace sonavel::testing {

// While alive, no file of this process can grow beyond `bytes`.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit r = old_;
    r.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &r);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, oldHandler_);
  }

 private:
  struct rlimit old_ {};
  sighandler_t oldHandler_;
};

// A tmpfs of `bytes` mounted at a fresh folder, unmounted at the end.
// mounted() is false when this process may not mount (not root).
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& name, std::size_t bytes = 64 * 1024) {
    dir_ = std::filesystem::temp_directory_path() / ("sonavel-disk-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::create_directories(dir_);
    const std::string opts = "size=" + std::to_string(bytes);
    mounted_ = ::geteuid() == 0 && ::mount("tmpfs", dir_.c_str(), "tmpfs", 0, opts.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  bool mounted() const { return mounted_; }
  const std::filesystem::path& path() const { return dir_; }
  // Fills the disk up but for `spare` bytes.
  void fill(std::size_t spare = 0) const {
    std::FILE* f = std::fopen((dir_ / "filler").c_str(), "wb");
    static const char block[512] = {};
    while (f && std::fwrite(block, 1, sizeof block, f) == sizeof block && std::fflush(f) == 0) {
    }
    if (f) std::fclose(f);
    if (spare) {
      // Free the asked-for room again.
      auto size = std::filesystem::file_size(dir_ / "filler");
      std::filesystem::resize_file(dir_ / "filler", size > spare ? size - spare : 0);
    }
  }

 private:
  std::filesystem::path dir_;
  bool mounted_ = false;
};

}  // namespace sonavel::testing
