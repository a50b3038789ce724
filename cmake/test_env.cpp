// Linked into every test program: the add-in folder and the settings file
// of a test are its own, in the build tree, unless the caller set them. (A
// list of variables cannot pass through the test discovery's properties.)
#include <cstdlib>

namespace {
const int kTestEnvironment = [] {
  ::setenv("SONAVEL_HOME", SONAVEL_TEST_HOME, 0);
  ::setenv("SONAVEL_CONFIG", SONAVEL_TEST_CONFIG, 0);
  return 0;
}();
}  // namespace
