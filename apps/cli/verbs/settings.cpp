// sonavel settings list | get KEY | set KEY VALUE | --dialog SCRIPT
#include <fstream>
#include <iostream>
#include <sstream>

#include "host/memory_host.h"
#include "platform/speech_engine.h"
#include "settings/dialog_script.h"
#include "settings/frm_setting.h"
#include "settings/allowed.h"
#include "speech/speaker.h"
#include "text/ustring.h"
#include "verb.h"

namespace sonavel::cli {
namespace {

// Both get and set resolve their key here, so an unknown name ends in an error before any value is
// read or stored.
const settings::Key& knownKey(const std::string& name) {
  if (const settings::Key* k = settings::findKey(text::fromUtf8(name))) return *k;
  throw CliError("未知的设置项: " + name + "（用 sonavel settings list 查看全部设置项）", 2);
}

// "KEY=VALUE（meaning）", marked when it is the default.
std::string shown(const platform::SettingsStore& store, const settings::Key& k) {
  // Reading through the key gives a value to show even when none is stored; has() then decides
  // only whether the default mark is added.
  const std::u16string value = store.text(k);
  std::string line = text::toUtf8(k.name) + "=" + text::toUtf8(value);
  const std::u16string meaning = settings::meaningOf(k, value);
  if (!meaning.empty()) line += "（" + text::toUtf8(meaning) + "）";
  if (!store.has(k.name)) line += "\t（默认）";
  return line;
}

// --dialog: the settings dialog played from a script ("-": standard input),
// with the voice list the add-in fills in; its messages go to stderr.
int runDialog(AppContext& ctx, const std::string& scriptFile) {
  // Either source is read whole, the file in binary mode so that its bytes reach the UTF-8
  // conversion unchanged. An empty source sets the stream's failbit, but str() still returns an
  // empty string.
  std::stringstream bytes;
  if (scriptFile == "-") {
    bytes << std::cin.rdbuf();
  } else {
    std::ifstream in(scriptFile, std::ios::binary);
    if (!in) throw CliError("无法读取脚本文件: " + scriptFile);
    bytes << in.rdbuf();
  }
  std::vector<settings::ScriptStep> steps;
  try {
    // The whole script is parsed before the dialog exists, so a malformed line stops the run
    // before any control is touched.
    steps = settings::parseDialogScript(text::fromUtf8(bytes.str()));
  } catch (const settings::DialogScriptError& e) {
    throw CliError(scriptFile + ": " + e.what(), 2);
  }
  auto app = host::createMemoryApplication(ctx.settings.get());
  std::unique_ptr<platform::SpeechEngine> engine;
  std::unique_ptr<speech::Speaker> speaker;
  try {
    // The speaker keeps working on this engine, hence the engine is declared first and destroyed
    // last. If either step throws, speaker stays null, and that alone decides below whether a
    // voice list is offered.
    engine = platform::createEspeakEngine("dummy");
    speaker = std::make_unique<speech::Speaker>(*engine, *ctx.settings, *app, [] { return std::u16string(); },
                                                [](const std::u16string&) {});
  } catch (const std::exception&) {
    // No speech engine: the dialog shows an empty voice list.
  }
  ui::HeadlessBackend screen;
  // The factory captures local variables by reference. They are declared before the slot and so
  // outlive it; keep that order.
  ui::FormSlot<settings::FrmSetting> frmSetting([&] {
    settings::SettingServices services{*ctx.settings, *ctx.folder, nullptr, {}, {}};
    if (speaker)
      services.fillVoices = [&](ui::ComboBox& cmbSpV) {
        // The flag is a named variable set to false, which together with the combo box asks for
        // the list to be filled; the speak verb passes true to apply the voice instead.
        bool fill = false;
        speaker->SetOrGetSpv(fill, &cmbSpV);
      };
    return std::make_unique<settings::FrmSetting>(std::move(services));
  });
  std::string error;
  // Registered before show(), since the modal form is driven from this handler. A script error is
  // kept as text and does not pass through show(), so the dialog's messages are still printed
  // before it is reported.
  screen.onModal<settings::FrmSetting>([&](settings::FrmSetting& f) {
    try {
      settings::playDialogScript(f, steps, screen);
    } catch (const settings::DialogScriptError& e) {
      error = e.what();
    }
  });
  frmSetting.show(ui::Modal);
  for (const auto& m : screen.messages()) std::cerr << text::toUtf8(m.prompt) << "\n";
  if (!error.empty()) throw CliError(scriptFile + ": " + error);
  return 0;
}

RegisterVerb reg("settings", [](CLI::App& app) -> VerbRun {
  app.description("查看和修改设置");
  // Zero subcommands must be accepted for --dialog to stand alone; a call with neither is refused
  // at the end of the callback.
  app.require_subcommand(0, 1);
  auto dialog = std::make_shared<std::string>();
  app.add_option("--dialog", *dialog,
                 "按脚本操作设置对话框，最后按“确定”（“-”为标准输入；每行一个控件，如 chkCN = 1）")
      ->type_name("SCRIPT");
  // Shared by get and set, which can't collide because at most one subcommand is parsed.
  auto key = std::make_shared<std::string>();
  auto value = std::make_shared<std::string>();
  CLI::App* list = app.add_subcommand("list", "列出全部设置项及其当前值和含义（未设置时为默认值）");
  CLI::App* get = app.add_subcommand("get", "显示一个设置项的值");
  get->add_option("KEY", *key, "设置项")->required();
  CLI::App* set = app.add_subcommand("set", "保存一个设置项的值");
  set->add_option("KEY", *key, "设置项")->required();
  set->add_option("VALUE", *value, "值（不合规定的值不保存，并列出可用的值）")->required();
  // Copies the shared pointers, keeping the option strings alive until the verb runs. The
  // subcommand pointers are owned by app, which must outlive this callback.
  return [=](AppContext& ctx) {
    if (!dialog->empty()) {
      if (list->parsed() || get->parsed() || set->parsed())
        throw CliError("--dialog 不能与 list、get、set 同时使用", 2);
      return runDialog(ctx, *dialog);
    }
    if (list->parsed()) {
      for (const settings::Key& k : settings::AllKeys) std::cout << shown(*ctx.settings, k) << "\n";
    } else if (get->parsed()) {
      std::cout << text::toUtf8(ctx.settings->text(knownKey(*key))) << "\n";
    } else if (set->parsed()) {
      const settings::Key& k = knownKey(*key);
      const std::u16string v = text::fromUtf8(*value);
      // refusal() returns a reason or nothing. It is asked before set(), so a refused value leaves
      // the stored one untouched.
      if (std::optional<std::u16string> why = settings::refusal(k, v)) throw CliError(text::toUtf8(*why), 2);
      ctx.settings->set(k.name, v);
    } else {
      throw CliError("需要 list、get、set 之一，或 --dialog SCRIPT（用 --help 查看用法）", 2);
    }
    return 0;
  };
});

}  // namespace
}  // namespace sonavel::cli
