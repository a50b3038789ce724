/*
 * Sends command tags to a Connect object on an in-memory document and checks what they leave
 * behind: the text, a footnote, the exclusion file or a window opened. Each test places the
 * selection first, because the commands take their word or range from it.
 */
#include "addin/connect.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "host/memory_host.h"
#include "platform/addin_folder.h"
#include "platform/files.h"
#include "platform/settings_store.h"
#include "ui/headless.h"

namespace sonavel::addin {
namespace {

// The members are declared in the order they depend on each other: settings and folder are built
// from home, and app from settings.
class ConnectTest : public ::testing::Test {
 protected:
  std::filesystem::path home = std::filesystem::temp_directory_path() /
                               ("sonavel-connect-" + std::to_string(::getpid()) + "-" +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
  ui::HeadlessBackend ui;
  platform::SettingsStore settings{home / "settings.ini"};
  platform::AddinFolder folder{home};
  std::unique_ptr<host::MemoryApplication> app = host::createMemoryApplication(&settings);
  std::unique_ptr<Connect> connect;

  // The dictionary and the document are in place before the add-in object is created.
  void SetUp() override {
    std::filesystem::create_directories(home);
    platform::writeFileAtomic(folder.file(u"dictionary.txt"), "word=|w|w3:d|w3:d|\r\nthe=|t|Ti:|Ti:|\r\n");
    app->openText(u"the word");
    connect = std::make_unique<Connect>(*app, settings, folder);
  }
  void TearDown() override {
    // The object goes before its folder is deleted and before the members it was built from.
    connect.reset();
    std::filesystem::remove_all(home);
  }
  std::u16string text() {
    std::u16string t = app->activeModel()->text(host::kMainStory);
    // Drops the paragraph mark that ends the story, so tests compare just the words.
    t.pop_back();
    return t;
  }
};

TEST_F(ConnectTest, AnnotateTagsOnTheSelection) {
  app->selection().setRange(0, 0);
  EXPECT_TRUE(connect->runAnnotationCommand(u"wdSymbol_one"));
  EXPECT_EQ(text(), u"the/Ti:/ word");
  // "标注音标" with one word annotates it at once ...
  EXPECT_TRUE(connect->runAnnotationCommand(u"wdSymbol_Biaozhu"));
  EXPECT_EQ(text(), u"the/Ti:/ word/w3:d/");
  EXPECT_TRUE(ui.modalShows().empty());
}

TEST_F(ConnectTest, TwoWordsOpenTheBatchWindow) {
  app->selection().setRange(0, 8);
  // The handler is registered before the command because the window is shown and answered while
  // the command runs.
  ui.onModal<annotation::FrmPY>([](annotation::FrmPY& f) {
    f.cmdStart.click();
    f.cmdEnd.click();
  });
  EXPECT_TRUE(connect->runAnnotationCommand(u"wdSymbol_Biaozhu"));
  ASSERT_EQ(ui.modalShows().size(), 1u);
  EXPECT_EQ(ui.modalShows()[0], u"frmPY");
  EXPECT_EQ(text(), u"the/Ti:/ word/w3:d/");
}

TEST_F(ConnectTest, ExclusionAndUnknownTags) {
  // Offset 5 is inside "word" (4 to 8), so the caret alone picks the word.
  app->selection().setRange(5, 5);
  EXPECT_TRUE(connect->runAnnotationCommand(u"wdSymbol_AddtoRMD"));
  const auto file = platform::readFile(folder.file(u"排除词典.txt"));
  ASSERT_TRUE(file);
  EXPECT_NE(file->find("word=1"), std::string::npos);
  // A tag that is not an annotation command returns false and leaves the text alone.
  EXPECT_FALSE(connect->runAnnotationCommand(u"wdSymbol_RightMenu"));
  EXPECT_EQ(text(), u"the word");
}

TEST_F(ConnectTest, FootnoteTagTakesTheCurrentWord) {
  app->selection().setRange(5, 5);
  EXPECT_TRUE(connect->runAnnotationCommand(u"wdSymbol_FootRote"));
  const auto notes = app->activeModel()->footnotes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(app->activeModel()->text(notes[0].story), u"word [w3:d]w");  // the last word has no space after it
}

}  // namespace
}  // namespace sonavel::addin
