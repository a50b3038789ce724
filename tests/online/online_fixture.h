// What the online tests share: a fresh add-in folder and settings file per
// test, the network forced "online" (the server is on the loopback), and a
// fixture server.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "http_server.h"
#include "platform/addin_folder.h"
#include "platform/internet.h"
#include "platform/settings_store.h"
#include "settings/keys.h"
#include "text/codepage.h"
#include "text/ustring.h"

namespace sonavel::testing {

// Gives each test its own directory, settings, add-in folder, client and server, built in SetUp
// and removed from disk in TearDown. The settings point the client at the server, and tests change
// them through set() while they run.
class OnlineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Suite, test name and process id keep parallel runs apart; leftovers under the same name are
    // removed first.
    dir_ = std::filesystem::temp_directory_path() /
           ("sonavel-online-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" +
            std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    settings_ = std::make_unique<platform::SettingsStore>(dir_ / "settings.ini");
    folder_ = std::make_unique<platform::AddinFolder>(dir_ / "home");
    set(settings::keys::NetworkMode, u"1");
    set(settings::keys::ServiceUrl, server_.base16());
    // Tests call set() after this point and expect it to take effect, so the client must go on
    // using this settings object.
    internet_ = std::make_unique<platform::Internet>(*settings_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void set(const settings::Key& key, std::u16string_view value) { settings_->overrideForRun(key.name, value); }
  // base() ends with a slash, so path is given without a leading one.
  std::u16string url(const std::string& path) const { return text::fromUtf8(server_.base() + path); }
  static std::string gbk(std::u16string_view s) { return text::encodeCodePage(s, "windows-936"); }
  static std::string utf8(std::u16string_view s) { return text::toUtf8(s); }

  // Constructed before SetUp runs, so its address is already known there.
  TestServer server_;
  std::filesystem::path dir_;
  std::unique_ptr<platform::SettingsStore> settings_;
  std::unique_ptr<platform::AddinFolder> folder_;
  std::unique_ptr<platform::Internet> internet_;
};

}  // namespace sonavel::testing
