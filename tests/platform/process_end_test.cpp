// A process that ends without taking its memory apart: its status and its
// output are what it gave, and the helper that frees the memory ends too.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/process_end.h"

namespace sonavel::platform {
namespace {

TEST(ProcessEnd, TheStatusAndOutputStayAndTheHelperEnds) {
  // Orphans of the child come to this process, so the helper can be waited for.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(out[0]);
    auto* memory = new std::vector<char>(64u << 20, 'x');  // touched, never freed
    endWithoutTeardown();
    endWithoutTeardown();  // once is enough
    const std::string said = "done " + std::to_string(memory->size() >> 20);
    (void)!::write(out[1], said.data(), said.size());
    std::exit(7);
  }
  ::close(out[1]);
  std::string said;
  char buf[64];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  EXPECT_EQ(said, "done 64");
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 7);
  // The helper: a process of its own (it outlived the child), which ends.
  ::alarm(20);
  int helpers = 0;
  for (pid_t p; (p = ::waitpid(-1, &status, __WALL)) > 0;) ++helpers;
  ::alarm(0);
#if defined(__SANITIZE_THREAD__)
  EXPECT_EQ(helpers, 0);  // under ThreadSanitizer the process ends the ordinary way
#else
  EXPECT_EQ(helpers, 1);
#endif
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
}  // namespace sonavel::platform
