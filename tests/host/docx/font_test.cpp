// The phonetic font as built, its registration with fontconfig, and the
// seeding of the add-in folder.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/addin_folder.h"
#include "platform/data_install.h"
#include "platform/files.h"
#include "platform/fonts.h"

namespace sonavel::platform {
namespace {

namespace fs = std::filesystem;

const fs::path kSourceData = fs::path(SONAVEL_FIXTURES).parent_path().parent_path() / "data";

// fontconfig also reads the user's own fonts (~/.fonts, ~/.local/share/fonts):
// a phonetic font installed there would be found before the one the test
// adds. The test program gets a home of its own, empty, before fontconfig
// starts.
const bool kOwnHome = [] {
  const fs::path home = fs::path(SONAVEL_TEST_HOME).parent_path() / "font-test-home";
  fs::remove_all(home);
  fs::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
    ::setenv(v, (home / v).c_str(), 1);
  ::unsetenv("FONTCONFIG_FILE");
  ::unsetenv("FONTCONFIG_PATH");
  return true;
}();
const fs::path kFont = kSourceData / "font" / "VedivuvoV.ttf";

TEST(PhoneticFont, FamilyIsVokalithAndLettersDrawTheirIpaSymbols) {
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(lib, kFont.c_str(), 0, &face), 0) << kFont;
  EXPECT_STREQ(face->family_name, "Vokalith");
  auto glyph = [&](FT_ULong c) { return FT_Get_Char_Index(face, c); };
  struct {
    char letter;
    FT_ULong ipa;
  } table[] = {{'A', 0x00E6}, {'N', 0x014B}, {'T', 0x00F0}, {'I', 0x026A}, {'E', 0x0259}, {'[', 0x0259},
               {'Q', 0x028C}, {'5', 0x02C8}, {'7', 0x02CC}, {':', 0x02D0}, {'\\', 0x025C}, {'M', 0x025C},
               {'g', 0x0261}, {'^', 0x0261}, {'U', 0x028A}, {'J', 0x028A}, {'W', 0x03B8}, {'V', 0x0292}};
  for (auto [letter, ipa] : table) {
    SCOPED_TRACE(letter);
    ASSERT_NE(glyph(ipa), 0u);
    EXPECT_EQ(glyph(static_cast<unsigned char>(letter)), glyph(ipa));
    EXPECT_EQ(glyph(0xF000 + static_cast<unsigned char>(letter)), glyph(ipa));  // symbol-font code points
  }
  // Everything else is itself.
  for (char c : std::string("abcdefhijklmnopqrstuvwxyz/(),. "))
    EXPECT_NE(glyph(static_cast<unsigned char>(c)), 0u) << c;
  EXPECT_NE(glyph('a'), glyph(0x0251));
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

// Registered on a thread of its own, the font is there for the first
// look-up after the call (which waits for it). In a process of its own, so
// no earlier registration of this program answers for it.
TEST(PhoneticFont, ABackgroundRegistrationIsWaitedForByTheLookUp) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    addFontResourceInBackground(kFont);
    const fs::path found = fontFileOf(kPhoneticFontFamily);
    ::_exit(fs::weakly_canonical(found) == fs::weakly_canonical(kFont) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(PhoneticFont, AddingTheFileMakesTheFamilyKnownToTheProcess) {
  EXPECT_FALSE(addFontResource(kSourceData / "no-such-font.ttf"));
  ASSERT_TRUE(addFontResource(kFont));
  fs::path found = fontFileOf(kPhoneticFontFamily);
  EXPECT_EQ(fs::weakly_canonical(found), fs::weakly_canonical(kFont));
}

TEST(DataInstall, SeedsTheFolderOnceAndNeverReplacesTheUsersDictionary) {
  fs::path home = fs::temp_directory_path() / ("sonavel-install-" + std::to_string(::getpid()));
  fs::remove_all(home);
  AddinFolder folder(home);
  InstallResult first = installDefaultData(folder, kSourceData);
  EXPECT_TRUE(first.dictionary);
  EXPECT_TRUE(first.font);
  EXPECT_EQ(readFile(folder.file(u"VedivuvoV.ttf")), readFile(kFont));

  writeFileAtomic(folder.file(u"dictionary.txt"), "mine=|||\r\n");
  InstallResult again = installDefaultData(folder, kSourceData);
  EXPECT_FALSE(again.dictionary);
  EXPECT_FALSE(again.font);
  EXPECT_EQ(readFile(folder.file(u"dictionary.txt")), std::optional<std::string>("mine=|||\r\n"));
  fs::remove_all(home);
}

TEST(DataInstall, ShippedDataIsFoundFromTheEnvironment) {
  ::setenv("SONAVEL_DATA_DIR", kSourceData.c_str(), 1);
  EXPECT_EQ(shippedDataDir(), std::optional<fs::path>(kSourceData));
  ::setenv("SONAVEL_DATA_DIR", "/nonexistent", 1);
  EXPECT_EQ(shippedDataDir(), std::nullopt);
  ::unsetenv("SONAVEL_DATA_DIR");
  // From the test program's place in the build tree, the source tree's data.
  EXPECT_TRUE(shippedDataDir().has_value());
}

}  // namespace
}  // namespace sonavel::platform
