// Splitting one fuzz input into the few fields a target needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace sonavel::fuzz {

// The input cut at NUL bytes into at most `n` fields; the last field takes
// the rest (NULs included). Missing fields are empty.
inline std::vector<std::string_view> fields(const std::uint8_t* data, std::size_t size, std::size_t n) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> out;
  while (out.size() + 1 < n) {
    std::size_t z = in.find('\0');
    if (z == std::string_view::npos) break;
    out.push_back(in.substr(0, z));
    in.remove_prefix(z + 1);
  }
  out.push_back(in);
  out.resize(n);
  return out;
}

// Where targets that write files work: a memory file system when there is
// one (a flush there costs nothing, so a run is not bound by the disk).
inline std::filesystem::path scratchRoot() {
  std::error_code ec;
  if (std::filesystem::is_directory("/dev/shm", ec)) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

}  // namespace sonavel::fuzz

#include <cstdio>
#include <cstdlib>

// A property that must hold: on failure, says which and stops the run (a
// crash to libFuzzer).
#define FUZZ_CHECK(cond)                                                          \
  do {                                                                            \
    if (!(cond)) {                                                                \
      std::fprintf(stderr, "check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      std::abort();                                                               \
    }                                                                             \
  } while (0)
