// Shared libraries opened at their first use (see cmake/LazyLibraries.cmake):
// the stubs of each library and the one function they call to find a
// function of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace sonavel::platform {

// One library's stubs: its file, what needs it, and the names and jump table
// of its functions. Generated; laid out for the stubs' assembly.
struct LazyLibrary {
  const char* soname;   // "libcurl.so.4"
  const char* purpose;  // in Chinese: what cannot be done without it
  const char* const* names;
  void** table;
  std::uint64_t count;
  std::atomic<void*> handle{nullptr};
};

// A library, or a function of it, that cannot be found. `what()` says in
// Chinese which library is missing and what cannot be done without it.
class LibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Opens the library now (once per process); throws LibraryError when it
// cannot be opened.
void* openLazyLibrary(LazyLibrary& library);

}  // namespace sonavel::platform

// Called by a stub at its first call: the address of function `index`,
// which from then on the stub jumps to directly. Throws LibraryError.
extern "C" void* sonavel_lazy_resolve(sonavel::platform::LazyLibrary* library, std::uint64_t index);
