// sonavel settings list | get KEY | set KEY VALUE
#include <iostream>

#include "settings/keys.h"
#include "text/ustring.h"
#include "verb.h"

namespace sonavel::cli {
namespace {

const settings::Key& knownKey(const std::string& name) {
  std::u16string key = text::fromUtf8(name);
  for (const settings::Key& k : settings::AllKeys)
    if (k.name == key) return k;
  throw CliError("未知的设置项: " + name + "（用 sonavel settings list 查看全部设置项）");
}

RegisterVerb reg("settings", [](CLI::App& app) -> VerbRun {
  app.description("查看和修改设置");
  app.require_subcommand(1);
  auto key = std::make_shared<std::string>();
  auto value = std::make_shared<std::string>();
  CLI::App* list = app.add_subcommand("list", "列出全部设置项及其当前值（未设置时为默认值）");
  CLI::App* get = app.add_subcommand("get", "显示一个设置项的值");
  get->add_option("KEY", *key, "设置项")->required();
  CLI::App* set = app.add_subcommand("set", "保存一个设置项的值");
  set->add_option("KEY", *key, "设置项")->required();
  set->add_option("VALUE", *value, "值")->required();
  return [=](AppContext& ctx) {
    if (list->parsed()) {
      for (const settings::Key& k : settings::AllKeys)
        std::cout << text::toUtf8(k.name) << "=" << text::toUtf8(ctx.settings->text(k))
                  << (ctx.settings->has(k.name) ? "" : "\t（默认）") << "\n";
    } else if (get->parsed()) {
      std::cout << text::toUtf8(ctx.settings->text(knownKey(*key))) << "\n";
    } else if (set->parsed()) {
      ctx.settings->set(knownKey(*key).name, text::fromUtf8(*value));
    }
    return 0;
  };
});

}  // namespace
}  // namespace sonavel::cli
