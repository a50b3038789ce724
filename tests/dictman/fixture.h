// The dictionary manager on a scratch add-in folder with a small main
// dictionary, fake online services and a headless backend.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dictman/dict_manager.h"
#include "lexicon/lexicon_store.h"
#include "lexicon/phonetic_lookup.h"
#include "online/online_lookup.h"
#include "platform/addin_folder.h"
#include "platform/files.h"
#include "platform/settings_store.h"
#include "text/codepage.h"
#include "text/ustring.h"
#include "ui/headless.h"

namespace sonavel::dictman::testing {

namespace fs = std::filesystem;

// Must run inside a test, since the folder takes its name from the current test's info. The
// process id and the suite and test names keep test processes running side by side apart, and the
// removal clears what an earlier run with the same id left.
inline fs::path scratchFolder() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  fs::path p = fs::temp_directory_path() /
               ("sonavel-dictman-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

// The main dictionary of every test (old notation, then new).
inline const char16_t* const kDictionary =
    u"apple=|苹果|5Apl|5Apl|\r\n"
    u"cat=|猫|kAt|kAt|\r\n"
    u"dog=|狗|dCg|dDg|\r\n"
    u"ice cream=|冰淇淋|ais kri:m|aIs kri:m|\r\n"
    u"ice=|冰|ais|aIs|\r\n"
    u"cream=|奶油|kri:m|kri:m|\r\n"
    u"hot=|热的|hCt|hDt|\r\n"
    u"book=|书|buk|bJk|\r\n"
    u"it's=|它是|its|Its|\r\n";

// The manager's callbacks capture this fixture's address, so a fixture must stay where it was
// built.
struct Fixture {
  Fixture()
      : dir(scratchFolder()),
        settings(dir / "settings.ini"),
        folder(dir / "home"),
        lexicon(folder, settings),
        lookup(lexicon, settings, folder, nullptr, state),
        manager(DictServices{settings, folder, lexicon, lookup, online, [this] { return isOnline; },
                             [this](bool english) {
                               // Counted before the check, so a lookup with no answer set still
                               // shows in the count.
                               ++onlineLookups;
                               if (answer) answer(online, english);
                             },
                             [this](std::u16string& w) { spoken.push_back(w); }, [this] { ++charts; }}) {
    writeFile(u"dictionary.txt", kDictionary);
  }
  ~Fixture() {
    // The window goes while its services and files still exist.
    manager.frmDict().unload();
    // With an error code a failed removal is ignored; a throw from a destructor would end the test
    // program.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // The window, shown modeless (the user's gestures need a visible window).
  FrmDict& frm() {
    FrmDict& f = *manager.frmDict();
    if (!f.visible()) f.show(ui::Modeless);
    return f;
  }

  // A file of the scratch folder, written in the code page.
  fs::path writeFile(std::u16string_view name, std::u16string_view content, bool inHome = true) {
    fs::path p = (inHome ? folder.path() : dir) / text::toUtf8(name);
    platform::writeFileAtomic(p, text::encodeCodePage(content));
    return p;
  }
  std::u16string readFile(const fs::path& p) const {
    // The marker tells an absent file from an empty one, which reads as "".
    return text::decodeCodePage(platform::readFile(p).value_or("<missing>"));
  }
  fs::path mainDictionary() const { return folder.file(u"dictionary.txt"); }

  // The row r as "word|explanation|old|new|listed|number".
  std::u16string row(int r) {
    const ui::ListItem& it = frm().lstVUserAdd.item(r);
    std::u16string s = it.text;
    // Empty columns keep their bars: a row with four filled fields and no listed mark or number
    // ends in "||".
    for (int i = 1; i <= 5; ++i) s += u"|" + it.subItem(i);
    return s;
  }
  std::vector<std::u16string> readyEntries() { return frm().lstReady.items(); }

  // Declaration order is construction order: the lexicon needs the folder and settings, and the
  // lookup needs the lexicon and state. The manager comes last, so it is destroyed before
  // everything it refers to.
  fs::path dir;
  platform::SettingsStore settings;
  platform::AddinFolder folder;
  lexicon::LexiconStore lexicon;
  lexicon::LookupState state;
  lexicon::PhoneticLookup lookup;
  online::OnlineLookupState online;
  // Read at each call, so a test can switch it midway.
  bool isOnline = false;
  int onlineLookups = 0;
  std::function<void(online::OnlineLookupState&, bool)> answer;
  std::vector<std::u16string> spoken;
  int charts = 0;
  ui::HeadlessBackend ui;
  DictManager manager;
};

}  // namespace sonavel::dictman::testing
