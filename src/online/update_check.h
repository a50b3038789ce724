// The update check: reads the makers' update-information page, whose text
// carries marked fields (a notification switch, the latest version, update
// notes, a download address), and compares the published version with the
// running one.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/internet.h"
#include "platform/settings_store.h"

namespace sonavel::online {

inline constexpr std::u16string_view kSwitchMarker = u"*更新提示*";
inline constexpr std::u16string_view kVersionMarker = u"*最新版本*";
inline constexpr std::u16string_view kNoteMarker = u"*更新说明*";
inline constexpr std::u16string_view kDownloadMarker = u"*下载地址*";

// The field of `marker`: the text after its first occurrence up to the next
// one (or the end of the page), trimmed of spaces. Empty when the page or
// the marker is empty or the marker does not occur.
std::u16string GetMarkedText(std::u16string_view page, std::u16string_view marker);

// The running program's version, "Major.Minor.Revision" in plain decimal
// numbers (no leading zeros).
std::u16string runningVersion();

// Whether `candidate` is newer than `running`. Two versions made only of
// dot-separated numbers compare part by part as numbers (a missing part
// counts as 0), so 2009.10.1 is newer than 2009.6.30; anything else
// compares as case-insensitive text.
bool isNewerVersion(std::u16string_view candidate, std::u16string_view running);

// What a check found.
struct UpdateInfo {
  std::u16string strUpdatePage;
  std::u16string strNewVersion;
  std::u16string varUpdateNote;
  bool blnNewVersion = false;
};

class UpdateChecker {
 public:
  UpdateChecker(platform::Internet& internet, const platform::SettingsStore& settings,
                std::u16string running = runningVersion());

  const std::u16string& running() const { return running_; }

  // The automatic check at start-up: true when a newer version is
  // published and the page's switch field is "提示". Fills `info` (its
  // blnNewVersion too). Offline or not configured: false, nothing fetched.
  bool CheckNewVersion(UpdateInfo& info);

  // The About box's check: the same without the switch.
  bool CheckNewVersionIgnoringSwitch(UpdateInfo& info);

  // The decision on a page already in `info.strUpdatePage` (no fetch).
  bool evaluate(UpdateInfo& info, bool honourSwitch) const;

  // The update page's address from the settings; empty when not configured.
  std::u16string address() const;

 private:
  bool check(UpdateInfo& info, bool honourSwitch);

  platform::Internet& internet_;
  const platform::SettingsStore& settings_;
  std::u16string running_;
};

// The questions the About box's manual check asks the user (message boxes
// with the information icon).
struct UpdatePrompts {
  // Yes/No; true for Yes.
  std::function<bool(std::u16string_view title, std::u16string_view text)> askYesNo;
  // OK only.
  std::function<void(std::u16string_view title, std::u16string_view text)> inform;
};

// The prompts as the add-in's message boxes (ui::MsgBox with the
// information icon: Yes/No for the question, OK for the news).
UpdatePrompts messageBoxPrompts();

// The About box's "检查最新版本": runs the check without the switch; on a
// newer version asks "版本过期" whether to download and, on Yes, opens the
// page's download address (only an http or https address is opened);
// otherwise says "目前为最新版本！". Returns whether a newer one was found.
bool checkFromAboutBox(UpdateChecker& checker, UpdateInfo& info, const UpdatePrompts& prompts,
                       const platform::Launcher& launch = {});

}  // namespace sonavel::online
