// What the add-in shell's tests share: a fresh add-in folder and settings
// per test, a small dictionary, an in-memory host with a document, and the
// add-in loaded into it as the word processor loads it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "addin/loaded_addin.h"
#include "host/memory_host.h"
#include "platform/addin_folder.h"
#include "platform/files.h"
#include "platform/settings_store.h"
#include "settings/keys.h"
#include "text/ustring.h"
#include "ui/headless.h"

namespace sonavel::addin {

class AddinTest : public ::testing::Test {
 protected:
  std::filesystem::path home = std::filesystem::temp_directory_path() /
                               ("sonavel-addin-" + std::to_string(::getpid()) + "-" +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
  ui::HeadlessBackend ui;
  std::unique_ptr<platform::SettingsStore> settings;
  std::unique_ptr<platform::AddinFolder> folder;
  std::unique_ptr<host::MemoryApplication> app;
  std::unique_ptr<LoadedAddin> addin;
  std::vector<std::u16string> opened;  // addresses the update reminder opened

  void SetUp() override {
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    settings = std::make_unique<platform::SettingsStore>(home / "settings.ini");
    folder = std::make_unique<platform::AddinFolder>(home);
    set(settings::keys::NetworkMode, u"2");  // offline unless a test says otherwise
    platform::writeFileAtomic(folder->file(u"dictionary.txt"),
                              "hello=|你好|h@5lEU|h@5lEU|\r\nworld=|世界|w3:ld|w3:ld|\r\nthe=|t|Ti:|Ti:|\r\n"
                              "word=|w|w3:d|w3:d|\r\napple=|苹果|5Apl|5Apl|\r\n");
    app = host::createMemoryApplication(settings.get());
  }
  void TearDown() override {
    addin.reset();
    app.reset();
    std::filesystem::remove_all(home);
  }

  void set(const settings::Key& key, std::u16string_view value) { settings->overrideForRun(key.name, value); }

  // Opens `text` and loads the add-in.
  Connect& load(std::u16string_view text) {
    app->openText(text);
    addin = std::make_unique<LoadedAddin>(*app, *settings, *folder, [this](Connect& c) {
      c.useOpener([this](const std::u16string& url) { opened.push_back(url); });
    });
    return **addin;
  }
  Connect& connect() { return **addin; }

  std::u16string text() {
    std::u16string t = app->activeModel()->text(host::kMainStory);
    t.pop_back();
    return t;
  }
  host::BarPtr toolbar() { return app->commandBars().item(u"Sonavel"); }
  // The toolbar button with this tag.
  host::ControlPtr button(std::u16string_view tag) {
    host::BarPtr bar = toolbar();
    for (long i = 1; bar && i <= bar->controls().count(); ++i)
      if (bar->controls().item(i)->tag() == tag) return bar->controls().item(i);
    ADD_FAILURE() << "no toolbar button " << text::toUtf8(tag);
    return nullptr;
  }
  // The entries of the last popup: caption, with "|" before an entry that starts a group.
  std::vector<std::u16string> entries() {
    std::vector<std::u16string> out;
    host::BarPtr p = app->lastPopup();
    for (long i = 1; p && i <= p->controls().count(); ++i) {
      host::ControlPtr c = p->controls().item(i);
      out.push_back((c->beginGroup() ? u"|" : u"") + c->caption());
    }
    return out;
  }
  using Texts = std::vector<std::u16string>;
};

}  // namespace sonavel::addin
