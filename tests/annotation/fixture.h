// A small document on the in-memory host with the annotation commands wired
// to a test lexicon: what every annotation test starts from.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "annotation/annotator.h"
#include "annotation/batch.h"
#include "host/memory_host.h"
#include "lexicon/lexicon_store.h"
#include "lexicon/notation.h"
#include "lexicon/phonetic_lookup.h"
#include "platform/addin_folder.h"
#include "platform/settings_store.h"
#include "ui/headless.h"

namespace sonavel::annotation::testing {

// A folder of its own for each test (record files are written there).
inline std::filesystem::path scratchFolder() {
  // current_test_info() is null outside a running test, so a Doc cannot be a global object. Every
  // Doc made in one test gets the same path, and the folder is emptied each time, so record files
  // from an earlier one do not carry over.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::filesystem::path p = std::filesystem::temp_directory_path() /
                            ("sonavel-annotation-" + std::to_string(::getpid()) + "-" + info->name());
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p;
}

// Dictionary values: "|" explanation "|" old notation "|" new notation "|".
inline constexpr const char16_t* kEntries[][2] = {
    {u"hello", u"|你好|he5lEu|hE5lEJ|"},
    {u"world", u"|世界|w\\:ld|w3:ld|"},
    {u"blue", u"|蓝色|blu:|blu:|"},
    {u"sky", u"|天空|skai|skaI|"},
    {u"good morning", u"|早上好|gud5mC:niN|gJd5mR:nIN|"},
    {u"word", u"|单词|w\\:d|w3:d|"},
    {u"done", u"|做完|dQn|dQn|"},
    {u"cat", u"|猫|kAt|kAt|"},
    {u"apple", u"|苹果|5Apl|5Apl|"},
    {u"well", u"|好|wel|wel|"},
    {u"wellknown", u"|著名的|wel5nEun|wel5nEJn|"},
    {u"a", u"|一|ei|eI|"},
    {u"b", u"|字母b|bi:|bi:|"},
    {u"the", u"|这|Ti:|Ti:|"},
    {u"bird", u"|鸟|b\\:d|b\\:d|"},
    {u"don't", u"|不要（the word do not的缩写）|dEunt|dEJnt|"},
    {u"italics", u"||I5tAliks|I5tAlIks|"},  // an entry without explanation
};

// Members are built in the order they are declared, not the order of the constructor's list. Each
// one takes references or pointers to those above it, so moving a declaration can hand an unbuilt
// object to another.
class Doc {
 public:
  explicit Doc(std::u16string_view text)
      : folderPath_(scratchFolder()),
        settings(folderPath_ / "settings.ini"),
        folder(folderPath_),
        app(host::createMemoryApplication(&settings)),
        lexicon(folder, settings),
        lookup(lexicon, settings, folder, app.get(), state),
        annotator(*app, settings, lexicon, lookup),
        batch(*app, settings, lexicon, lookup, annotator) {
    app->openText(text);
    for (const auto& e : kEntries) lexicon.addEntry(e[0], e[1]);
  }
  ~Doc() {
    // The error_code overload keeps a failed delete from throwing, which in a destructor would end
    // the whole test program.
    std::error_code ec;
    std::filesystem::remove_all(folderPath_, ec);
  }

  void set(std::u16string_view key, std::u16string_view value) { settings.overrideForRun(key, value); }
  void select(long start, long end) { app->selection().setRange(start, end); }
  void caret(long pos) { select(pos, pos); }

  // The main text without its final paragraph mark.
  std::u16string text() const {
    // Only the end is cut, so an index into this string is also a position for at(), select() and
    // caret(). Field characters and codes are part of the text.
    std::u16string t = model()->text(host::kMainStory);
    if (!t.empty() && t.back() == host::kParagraphMark) t.pop_back();
    return t;
  }
  const host::Format& at(long pos) const { return model()->formatAt(host::kMainStory, pos); }
  std::shared_ptr<host::DocumentModel> model() const { return app->activeModel(); }
  // Position of the n-th occurrence (from 0) of `what` in the main text.
  long pos(std::u16string_view what, int n = 0) const {
    const std::u16string t = text();
    // Each further search starts one character on, so in "word word" occurrence 1 is found at 5.
    std::size_t p = t.find(what);
    while (n-- > 0 && p != std::u16string::npos) p = t.find(what, p + 1);
    // A missing text gives -1, because npos is cast to long.
    return static_cast<long>(p);
  }
  const std::filesystem::path& home() const { return folderPath_; }

 private:
  // Declared ahead of the public members because settings and folder are built from it.
  std::filesystem::path folderPath_;

 public:
  ui::HeadlessBackend ui;
  platform::SettingsStore settings;
  platform::AddinFolder folder;
  std::unique_ptr<host::MemoryApplication> app;
  lexicon::LexiconStore lexicon;
  lexicon::LookupState state;
  lexicon::PhoneticLookup lookup;
  Annotator annotator;
  BatchAnnotation batch;
};

// Red is in the lowest byte, green in the next and blue in the third: 16711680 is 255 * 65536.
inline constexpr long kBlue = 16711680;
inline constexpr long kGreen = 32768;
inline constexpr long kRed = 255;
// Blue 255 with green 128. The batch run gives it to a word found only through its stem, such as
// "cats".
inline constexpr long kVariant = 16744448;

}  // namespace sonavel::annotation::testing
