/*
 * Builds the About window in two stages and then answers its clicks. The constructor places the
 * controls and connects their Click events, and Load fills in what depends on the services handed
 * over, such as the version and whether the forum link shows. The click handlers start programs
 * through the given starter if there is one, and the update check works on the box's own info_.
 */
#include "windows/frm_about.h"

#include <system_error>

#include "platform/addin_folder.h"
#include "platform/data_install.h"
#include "platform/internet.h"
#include "platform/settings_store.h"
#include "settings/keys.h"
#include "ui/dialogs.h"

namespace sonavel::windows {

namespace fs = std::filesystem;

FrmAbout::FrmAbout(AboutServices services) : Form(u"frmAbout"), services_(std::move(services)) {
  setSize(6270, 2895);
  lblVersion.move(240, 240, 5925, 345);
  lblDescription.move(240, 720, 5805, 1365);
  // A grey line with a white one 15 units below it looks like an engraved groove.
  linSeparator.setPoints(0, 2040, 6270, 2040);
  linSeparator.setBorderColor(0x808080);
  linSeparatorLight.setPoints(0, 2055, 6270, 2055);
  linSeparatorLight.setBorderColor(ui::kWhite);
  Label3.move(120, 2160, 2895, 255);
  Label1.move(120, 2520, 1695, 255);
  for (ui::Label* link : {&Label3, &Label1}) {
    link->setForeColor(ui::kBlue);
    link->setFont(ui::Font{u"宋体", 9, false, false, true});
    link->setMousePointer(ui::MousePointer::Hand);
    link->setToolTipText(kLinkToolTip);
  }
  Command1.move(3600, 2280, 1140, 345);
  cmdOK.move(4920, 2280, 1140, 345);
  cmdOK.setDefault(true);
  cmdOK.setCancel(true);
  cmdOK.Click.connect([this] { unload(); });
  Command1.Click.connect([this] { Command1_Click(); });
  Label1.Click.connect([this] { Label1_Click(); });
  Label3.Click.connect([this] { Label3_Click(); });
}

void FrmAbout::Load() {
  setCaption(u"关于 " + ui::appTitle());
  lblVersion.setCaption(u"版本 " + services_.version);
  lblDescription.setCaption(std::u16string(kAboutDescription) + u"\n" + std::u16string(kAcknowledgements));
  // Without a forum address there is nothing to link to.
  Label3.setVisible(!services_.settings.text(settings::keys::ForumUrl).empty());
}

// An empty starter must give an empty launcher: wrapped in the lambda, it would look set but have
// nothing to call. The lambda holds its own copy of the starter and turns the pair of program and
// argument into the one list the starter takes.
platform::Launcher FrmAbout::launcher() const {
  if (!services_.startProgram) return {};
  return [start = services_.startProgram](const std::string& program, const std::string& argument) {
    return start({program, argument});
  };
}

void FrmAbout::Command1_Click() {
  // A compiled help file the user put into the folder comes first, then the
  // project's own guide; with neither, the button does nothing.
  for (std::u16string_view name : {kHelpFile, platform::kUserGuideFile}) {
    fs::path file = services_.folder.file(name);
    // With the error code, a failed lookup does not throw; it counts as no file, and the next name
    // is tried.
    std::error_code ec;
    if (fs::is_regular_file(file, ec)) {
      platform::openWithDefaultHandler(file, services_.startProgram);
      return;
    }
  }
}

void FrmAbout::Label1_Click() {
  // Works on a copy, so the services keep their prompts as given. Each missing question is filled
  // in separately, and this comes before the checker test because inform is needed there too.
  online::UpdatePrompts prompts = services_.prompts;
  if (!prompts.askYesNo || !prompts.inform) {
    online::UpdatePrompts boxes = online::messageBoxPrompts();
    if (!prompts.askYesNo) prompts.askYesNo = boxes.askYesNo;
    if (!prompts.inform) prompts.inform = boxes.inform;
  }
  if (!services_.checker) {
    prompts.inform(u"版本检查", u"目前为最新版本！");
    return;
  }
  online::checkFromAboutBox(*services_.checker, info_, prompts, launcher());
}

void FrmAbout::Label3_Click() {
  // Only a web address is opened: the address comes from the settings file.
  platform::OpenWebAddress(services_.settings.text(settings::keys::ForumUrl), launcher());
}

}  // namespace sonavel::windows
