#include "platform/process_end.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <valgrind/valgrind.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace sonavel::platform {

namespace {

// The helper's stack: static, so nothing the exit frees lies under it.
alignas(64) char helperStack[16384];

// Runs in the helper, on the process's memory: system calls only (no
// allocation, no lock, not even errno, which is the process's own).
int helperMain(void* arg) {
  const auto fd = static_cast<unsigned>(reinterpret_cast<std::intptr_t>(arg));
  std::uint64_t all = ~std::uint64_t{0};
  ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &all, nullptr, sizeof all);
  if (fd > 0) ::syscall(SYS_close_range, 0u, fd - 1, 0u);
  ::syscall(SYS_close_range, fd + 1, ~0u, 0u);
  // End of file when the process has ended and its files are closed; its
  // memory was let go before that, so this helper is the last to hold it.
  char c;
  ::syscall(SYS_read, fd, &c, 1);
  return 0;
}

// ThreadSanitizer intercepts clone() and cannot follow a child that shares
// the memory without being a thread of its own: the process then ends the
// ordinary way.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

void handOver() {
  if (RUNNING_ON_VALGRIND || kThreadSanitizer) return;
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return;
  const int pid = ::clone(helperMain, helperStack + sizeof helperStack, CLONE_VM,
                          reinterpret_cast<void*>(static_cast<std::intptr_t>(p[0])));
  ::close(p[0]);
  // The write end stays open until the exit closes it.
  if (pid < 0) ::close(p[1]);
}

}  // namespace

void endWithoutTeardown() {
  static std::once_flag once;
  std::call_once(once, [] { std::atexit(handOver); });
}

}  // namespace sonavel::platform
