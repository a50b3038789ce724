#include "platform/fonts.h"

#include <fontconfig/fontconfig.h>

#include <future>
#include <mutex>
#include <system_error>

#include "platform/lazy/lazy_library.h"

namespace sonavel::platform {

namespace {

// A registration still running on its thread; a static future of
// std::async waits for it when destroyed, at the exit.
std::mutex pendingMutex;
std::future<bool> pending;

void waitForPending() {
  std::lock_guard lock(pendingMutex);
  if (pending.valid()) pending.get();
}

// fontconfig is opened at its first use (LibraryError when it is missing):
// without it no font is added or found, which costs only the look of text.
bool addNow(const std::filesystem::path& file) try {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return false;
  if (!FcInit()) return false;
  FcConfig* config = FcConfigGetCurrent();
  return FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str())) == FcTrue;
} catch (const LibraryError&) {
  return false;
}

}  // namespace

bool addFontResource(const std::filesystem::path& file) {
  waitForPending();
  return addNow(file);
}

void addFontResourceInBackground(const std::filesystem::path& file) {
  waitForPending();
  std::lock_guard lock(pendingMutex);
  pending = std::async(std::launch::async, [file] { return addNow(file); });
}

std::filesystem::path fontFileOf(std::string_view family) try {
  waitForPending();
  if (!FcInit()) return {};
  std::string name(family);
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_FILE, nullptr);
  FcFontSet* set = FcFontList(nullptr, pattern, os);
  std::filesystem::path out;
  if (set) {
    for (int i = 0; i < set->nfont && out.empty(); ++i) {
      FcChar8* file = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch && file)
        out = reinterpret_cast<const char*>(file);
    }
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(os);
  FcPatternDestroy(pattern);
  return out;
} catch (const LibraryError&) {
  return {};
}

}  // namespace sonavel::platform

#if defined(__SANITIZE_ADDRESS__)
// fontconfig keeps its configuration until the process ends (FcFini is not
// safe while others may still use it); LeakSanitizer is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
// The list of suppressions used is not printed: the program's own stderr
// stays what a user (and a test comparing it) sees.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif
