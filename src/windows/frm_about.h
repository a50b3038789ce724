// The About box frmAbout: the running version, the description with the
// project's acknowledgements, the help, a manual update check and the link
// to the makers' forum.
#pragma once

#include <string>
#include <string_view>

#include "online/update_check.h"
#include "platform/launch.h"
#include "ui/controls.h"
#include "ui/form.h"

namespace sonavel::platform {
class AddinFolder;
class SettingsStore;
}  // namespace sonavel::platform

namespace sonavel::windows {

// What the About box works with; everything given outlives the box.
struct AboutServices {
  const platform::SettingsStore& settings;  // the forum's address
  const platform::AddinFolder& folder;      // the help files
  // The update check of "检查最新版本"; null: no check is possible, which
  // the box reports as the current version.
  online::UpdateChecker* checker = nullptr;
  // The running version shown ("Major.Minor.Revision").
  std::u16string version = online::runningVersion();
  // Starts the opener (tests); empty: xdg-open.
  platform::ProgramStarter startProgram;
  // The check's questions; empty members: message boxes.
  online::UpdatePrompts prompts;
};

// The description's first line, then the project's acknowledgements.
inline constexpr std::u16string_view kAboutDescription = u"Sonavel是免费的WordCOM加载项，拥有音标标注和其他独特功能！";
inline constexpr std::u16string_view kAcknowledgements =
    u"感谢：音标由 espeak-ng 的英式发音规则生成；词表来自 SCOWL（Debian wbritish）；"
    u"部分中文释义取自 CC-CEDICT；音标字体 Vokalith 基于 DejaVu Sans。";
// The help a user may put into the add-in folder, and the project's own guide.
inline constexpr std::u16string_view kHelpFile = u"Sonavel.chm";
inline constexpr std::u16string_view kLinkToolTip = u"下载最新版本,支持作者。";

class FrmAbout : public ui::Form {
 public:
  explicit FrmAbout(AboutServices services);

  ui::Label lblVersion{*this, u"lblVersion"};
  ui::Label lblDescription{*this, u"lblDescription"};
  ui::Line linSeparator{*this, u"linSeparator"};
  ui::Line linSeparatorLight{*this, u"linSeparatorLight"};
  ui::Label Label3{*this, u"Label3", u"访问 Sonavel 交流论坛"};
  ui::Label Label1{*this, u"Label1", u"检查最新版本"};
  ui::Button Command1{*this, u"Command1", u"帮助"};
  ui::Button cmdOK{*this, u"cmdOK", u"确定"};

  // The box's own copy of the update check's state.
  const online::UpdateInfo& updateInfo() const { return info_; }

 protected:
  void Load() override;

 private:
  void Command1_Click();
  void Label1_Click();
  void Label3_Click();
  platform::Launcher launcher() const;

  AboutServices services_;
  online::UpdateInfo info_;
};

}  // namespace sonavel::windows
