// The optional libraries, opened at their first call through generated
// stubs: the call goes on with its arguments untouched, and a missing library
// is a Chinese error instead of a program that does not start.
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/fonts.h"
#include "platform/internet.h"
#include "platform/settings_store.h"
#include "platform/lazy/lazy_library.h"

#ifdef SONAVEL_LAZY_LIBRARIES

extern "C" sonavel::platform::LazyLibrary sonavel_lazy_fontconfig_0;
extern "C" sonavel::platform::LazyLibrary sonavel_lazy_curl_0;

namespace sonavel::platform {
namespace {

LazyLibrary& fontconfig() { return sonavel_lazy_fontconfig_0; }

TEST(LazyLibrary, OpenedAtTheFirstCallWithEveryArgumentKept) {
  ASSERT_STREQ(fontconfig().soname, "libfontconfig.so.1");
  EXPECT_EQ(fontconfig().handle.load(), nullptr) << "opened before any call";
  // A variadic call with a floating-point argument (%al and %xmm0), each
  // function's first call going through the resolver.
  FcPattern* p = FcPatternBuild(nullptr, FC_SIZE, FcTypeDouble, 12.5, FC_FAMILY, FcTypeString, "Vokalith",
                                FC_WEIGHT, FcTypeInteger, 80, static_cast<char*>(nullptr));
  ASSERT_NE(p, nullptr);
  EXPECT_NE(fontconfig().handle.load(), nullptr);
  double size = 0;
  EXPECT_EQ(FcPatternGetDouble(p, FC_SIZE, 0, &size), FcResultMatch);
  EXPECT_EQ(size, 12.5);
  FcChar8* family = nullptr;
  EXPECT_EQ(FcPatternGetString(p, FC_FAMILY, 0, &family), FcResultMatch);
  EXPECT_STREQ(reinterpret_cast<const char*>(family), "Vokalith");
  EXPECT_TRUE(FcPatternAddDouble(p, FC_PIXEL_SIZE, 7.25));
  EXPECT_EQ(FcPatternGetDouble(p, FC_PIXEL_SIZE, 0, &size), FcResultMatch);
  EXPECT_EQ(size, 7.25);
  FcPatternDestroy(p);
  // Later calls go straight to the library's own function.
  std::size_t build = 0;
  while (build < fontconfig().count && std::string(fontconfig().names[build]) != "FcPatternBuild") ++build;
  ASSERT_LT(build, fontconfig().count);
  Dl_info info{};
  ASSERT_NE(dladdr(fontconfig().table[build], &info), 0);
  EXPECT_NE(std::string(info.dli_fname).find("libfontconfig"), std::string::npos) << info.dli_fname;
}

TEST(LazyLibrary, AMissingLibraryIsAChineseErrorAtTheCall) {
  // As in a process that has not opened it yet (the tests may share one).
  const char* real = fontconfig().soname;
  void* opened = fontconfig().handle.exchange(nullptr);
  fontconfig().soname = "libsonavel-absent.so.9";
  try {
    FcGetVersion();
    ADD_FAILURE() << "no error";
  } catch (const LibraryError& e) {
    EXPECT_NE(std::string(e.what()).find("缺少程序库 libsonavel-absent.so.9，无法使用音标字体"), std::string::npos)
        << e.what();
  }
  // The font functions, which never throw, say "no font" instead.
  EXPECT_EQ(fontFileOf("Vokalith"), std::filesystem::path());
  // The stub stays ready: once the library is there, the call works.
  fontconfig().soname = real;
  EXPECT_EQ(FcGetVersion(), FC_VERSION);
  if (opened) dlclose(opened);  // opened again just now
}

// Where a missing library can only cost its feature, the feature's own
// failure says why; the program goes on.
TEST(LazyLibrary, WithoutLibcurlAFetchFailsWithTheReason) {
  ASSERT_STREQ(sonavel_lazy_curl_0.soname, "libcurl.so.4");
  ASSERT_EQ(sonavel_lazy_curl_0.handle.load(), nullptr) << "opened before";
  sonavel_lazy_curl_0.soname = "libsonavel-absent-curl.so.4";
  SettingsStore settings;
  Internet internet(settings);
  EXPECT_EQ(internet.GetWebPage(u"http://127.0.0.1:9/"), u"");
  EXPECT_NE(internet.lastFailure().find("缺少程序库 libsonavel-absent-curl.so.4，无法联网"), std::string::npos)
      << internet.lastFailure();
  EXPECT_FALSE(isWebAddress(u"http://example.org/"));
  sonavel_lazy_curl_0.soname = "libcurl.so.4";
  EXPECT_TRUE(isWebAddress(u"http://example.org/"));
}

}  // namespace
}  // namespace sonavel::platform

#endif  // SONAVEL_LAZY_LIBRARIES
