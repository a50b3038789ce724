#include "platform/settings_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "text/ustring.h"

#include "platform/addin_folder.h"
#include "platform/files.h"
#include "settings/keys.h"
#include "../cli/run_cli.h"
#include "write_faults.h"

namespace sonavel::platform {
namespace {

namespace fs = std::filesystem;
namespace keys = settings::keys;

fs::path scratch(const char* name) {
  fs::path p = fs::temp_directory_path() / ("sonavel-settings-" + std::to_string(::getpid())) / name;
  fs::remove_all(p.parent_path() / name);
  return p;
}

TEST(SettingsStore, EmptyStoreGivesEveryDefault) {
  SettingsStore s(scratch("empty.ini"));
  for (const settings::Key& k : settings::AllKeys) EXPECT_EQ(s.text(k), k.fallback) << text::toUtf8(k.name);
  EXPECT_EQ(s.text(keys::LeftBracket), u"/");
  EXPECT_EQ(s.number(keys::PhoneticChoice), 1);
  EXPECT_EQ(s.number(keys::PhoneticColor), 16711680);
  EXPECT_TRUE(s.flag(keys::ShowRestoreButton));
}

TEST(SettingsStore, WritesAreKeptAndOtherSectionsSurvive) {
  fs::path f = scratch("kept.ini");
  writeFileAtomic(f, "[Other]\nx=1\n[Options]\n音标位置=2\n");
  {
    SettingsStore s(f);
    EXPECT_EQ(s.number(keys::PhoneticPosition), 2);
    s.set(keys::LeftBracket.name, u"[");
  }
  SettingsStore again(f);
  EXPECT_EQ(again.text(keys::LeftBracket), u"[");
  EXPECT_EQ(again.number(keys::PhoneticPosition), 2);
  std::string bytes = readFile(f).value();
  EXPECT_NE(bytes.find("[Other]\nx=1\n"), std::string::npos);
}

TEST(SettingsStore, NonNumberReadsAsDefaultAndOverridesAreNotWritten) {
  fs::path f = scratch("odd.ini");
  writeFileAtomic(f, "[Options]\n音量=loud\n");
  SettingsStore s(f);
  EXPECT_EQ(s.number(keys::Volume), 80);
  s.overrideForRun(keys::Volume.name, u"30");
  EXPECT_EQ(s.number(keys::Volume), 30);
  s.set(keys::Rate.name, u"2");
  EXPECT_EQ(SettingsStore(f).number(keys::Volume), 80);
}

TEST(SettingsStore, AValueThatWouldNotStayOneLineIsRefused) {
  fs::path f = scratch("lines.ini");
  SettingsStore s(f);
  s.set(keys::LeftBracket.name, u"[");
  EXPECT_THROW(s.set(keys::RightBracket.name, u"x\ny=2"), std::invalid_argument);
  EXPECT_THROW(s.set(u"a=b", u"1"), std::invalid_argument);
  // Keys the reader would take for a comment, or that are only blanks.
  for (const char16_t* key : {u"#x", u" ;x", u"  "}) EXPECT_THROW(s.set(key, u"1"), std::invalid_argument);
  s.set(u" 前后有空格 ", u"1");  // stored as it is read: trimmed
  EXPECT_EQ(SettingsStore(f).get(u"前后有空格", u""), u"1");
  EXPECT_EQ(SettingsStore(f).text(keys::RightBracket), u"/");
  EXPECT_FALSE(SettingsStore(f).has(u"y"));
}

TEST(SettingsStore, SeesAChangeByAnotherWriter) {
  fs::path f = scratch("shared.ini");
  SettingsStore reader(f), writer(f);
  EXPECT_EQ(reader.number(keys::KeepChinese), 0);
  writer.set(keys::KeepChinese.name, u"1");
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(reader.number(keys::KeepChinese), 1);
}

// A Hold looks at the file once, at its start; its own writes and
// overrides still show, another writer's change shows after it ends.
TEST(SettingsStore, AHoldReadsWhatItsStartFound) {
  fs::path f = scratch("held.ini");
  SettingsStore reader(f), writer(f);
  writer.set(keys::KeepChinese.name, u"1");
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  {
    SettingsStore::Hold hold(reader);
    EXPECT_EQ(reader.number(keys::KeepChinese), 1);  // the start looked
    writer.set(keys::KeepChinese.name, u"0");
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(reader.number(keys::KeepChinese), 1);
    reader.overrideForRun(keys::PhoneticPosition.name, u"1");
    EXPECT_EQ(reader.number(keys::PhoneticPosition), 1);
  }
  EXPECT_EQ(reader.number(keys::KeepChinese), 0);
}

// Numbers are parsed once and kept: a write, an override or a key that
// happens to reuse another key's name buffer must never read a stale value.
TEST(SettingsStore, NumbersFollowEveryChange) {
  fs::path f = scratch("numbers.ini");
  writeFileAtomic(f, "[Options]\n音标位置=2\n音量=30\n");
  SettingsStore s(f);
  EXPECT_EQ(s.number(keys::PhoneticPosition), 2);
  s.set(keys::PhoneticPosition.name, u"1");
  EXPECT_EQ(s.number(keys::PhoneticPosition), 1);
  s.overrideForRun(keys::PhoneticPosition.name, u"0");
  EXPECT_EQ(s.number(keys::PhoneticPosition), 0);

  std::u16string name = u"音标位置";
  EXPECT_EQ(s.number(settings::Key{name, u"5"}), 0);
  name = u"音量__";  // same length, same buffer, another key
  name.resize(2);
  EXPECT_EQ(s.number(settings::Key{name, u"5"}), 30);
  EXPECT_EQ(s.number(settings::Key{u"无此项", u"5"}), 5);
  EXPECT_EQ(s.number(settings::Key{u"无此项", u"x"}, 7), 7);

  // Texts come from the same entries: stored, overridden, default; a copy
  // of the store reads its own values.
  EXPECT_EQ(s.textView(keys::Volume), u"30");
  EXPECT_EQ(s.text(keys::LeftBracket), u"/");
  s.set(keys::LeftBracket.name, u"[");
  EXPECT_EQ(s.textView(keys::LeftBracket), u"[");
  SettingsStore copy = s;
  s.overrideForRun(keys::LeftBracket.name, u"{");
  EXPECT_EQ(s.textView(keys::LeftBracket), u"{");
  EXPECT_EQ(copy.textView(keys::LeftBracket), u"[");
  EXPECT_EQ(copy.number(keys::PhoneticPosition), 0);
}

// A text value comes back exactly as stored, spaces included, in the
// process that wrote it and in every later one.
TEST(SettingsStore, TextValuesKeepTheirSpacesAcrossProcesses) {
  fs::path f = scratch("spaces.ini");
  const std::string env = "SONAVEL_CONFIG=" + testing::shellQuote(f.string());
  ASSERT_EQ(testing::runCli({"settings", "set", "左括号", " ["}, env).exitCode, 0);
  ASSERT_EQ(testing::runCli({"settings", "set", "右括号", "] "}, env).exitCode, 0);
  EXPECT_EQ(testing::runCli({"settings", "get", "左括号"}, env).out, " [\n");
  EXPECT_EQ(SettingsStore(f).text(keys::LeftBracket), u" [");
  EXPECT_EQ(SettingsStore(f).text(keys::RightBracket), u"] ");
  // A hand-edited number with blanks around it still reads as that number.
  writeFileAtomic(f, "[Options]\n音量 = 30 \n左括号= [\n");
  EXPECT_EQ(SettingsStore(f).number(keys::Volume), 30);
  EXPECT_EQ(SettingsStore(f).text(keys::LeftBracket), u" [");
  // Stray carriage returns a hand edit left before a line end are no part
  // of the value, and a write of another key keeps the value as it read.
  writeFileAtomic(f, "[Options]\r\n左括号= [\r\r\r\n");
  SettingsStore edited(f);
  EXPECT_EQ(edited.text(keys::LeftBracket), u" [");
  edited.set(keys::RightBracket.name, u"]");
  EXPECT_EQ(SettingsStore(f).text(keys::LeftBracket), u" [");
}

// A write the file refuses leaves memory as the file has it, and says so.
TEST(SettingsStore, AFailedWriteKeepsTheOldValueAndTellsTheCaller) {
  fs::path f = scratch("failed.ini");
  SettingsStore s(f);
  s.set(keys::LeftBracket.name, u"[");
  const std::string before = readFile(f).value();
  try {
    testing::FileSizeLimit limit(before.size());  // the file cannot grow
    s.set(keys::LeftBracket.name, u"{{{{");
    ADD_FAILURE() << "the write did not fail";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("无法保存设置"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("文件过大"), std::string::npos) << e.what();
  }
  EXPECT_EQ(s.text(keys::LeftBracket), u"[");
  EXPECT_EQ(readFile(f).value(), before);
  for (const auto& e : fs::directory_iterator(f.parent_path()))
    EXPECT_EQ(e.path().filename().string().find("failed.ini.tmp"), std::string::npos) << "stray " << e.path();
}

TEST(AddinFolder, UserFileAcceptsOnlyPlainNames) {
  AddinFolder folder(scratch("home"));
  const struct { const char16_t* name; bool ok; } cases[] = {
      {u"my.usd", true}, {u"词典.usd", true}, {u"../evil.usd", false}, {u"a/b.usd", false},
      {u"..", false},    {u".", false},        {u"", false},            {u"/etc/passwd", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(folder.userFile(c.name).has_value(), c.ok) << text::toUtf8(c.name);
  EXPECT_TRUE(fs::is_directory(folder.path()));
  EXPECT_EQ(folder.file(u"dictionary.txt"), folder.path() / "dictionary.txt");
}

}  // namespace
}  // namespace sonavel::platform
