#include "platform/lazy/lazy_library.h"

#include <dlfcn.h>

namespace sonavel::platform {

namespace {

std::string lastDlError() {
  const char* e = dlerror();
  return e ? e : "";
}

}  // namespace

void* openLazyLibrary(LazyLibrary& library) {
  if (void* h = library.handle.load(std::memory_order_acquire)) return h;
  // RTLD_LOCAL: the library's symbols serve only the stubs. A library the
  // process already has (a toolkit's fontconfig) is that same library.
  void* h = dlopen(library.soname, RTLD_NOW | RTLD_LOCAL);
  if (!h)
    throw LibraryError(std::string("缺少程序库 ") + library.soname + "，无法" + library.purpose + "（请安装它）：" +
                       lastDlError());
  void* expected = nullptr;
  if (!library.handle.compare_exchange_strong(expected, h, std::memory_order_acq_rel)) {
    dlclose(h);  // another thread opened it first; one reference is enough
    return expected;
  }
  return h;
}

}  // namespace sonavel::platform

extern "C" void* sonavel_lazy_resolve(sonavel::platform::LazyLibrary* library, std::uint64_t index) {
  using namespace sonavel::platform;
  void* h = openLazyLibrary(*library);
  dlerror();
  void* f = dlsym(h, library->names[index]);
  if (!f)
    throw LibraryError(std::string("程序库 ") + library->soname + " 缺少函数 " + library->names[index] + "，无法" +
                       library->purpose + "：" + lastDlError());
  // Aligned pointer store: a stub on another thread reads either the
  // resolver or the function, both right.
  __atomic_store_n(&library->table[index], f, __ATOMIC_RELEASE);
  return f;
}
