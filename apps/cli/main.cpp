// sonavel: the command line of the add-in.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <functional>
#include <iostream>

#include "text/ustring.h"
#include "verb.h"

#ifndef SONAVEL_VERSION
#define SONAVEL_VERSION "0.0.0"
#endif

namespace sonavel::cli {

std::vector<Verb>& verbTable() {
  static std::vector<Verb> table;
  return table;
}

namespace {

// Help in Chinese: CLI11's labels, and the texts a verb takes literally
// (see acceptTexts) named in its usage line.
class HelpFormatter : public CLI::Formatter {
 public:
  HelpFormatter() {
    label("Usage", "用法");
    label("OPTIONS", "选项");
    label("Positionals", "参数");
    label("REQUIRED", "必需");
    label("Env", "环境变量");
    label("Needs", "需要");
    label("Excludes", "不能与之同用");
    label("SUBCOMMAND", "命令");
    label("SUBCOMMANDS", "命令");
  }
  std::string make_usage(const CLI::App* app, std::string name) const override {
    std::string usage = CLI::Formatter::make_usage(app, std::move(name));
    const std::string footer = app->get_footer();
    const std::size_t dots = footer.find("...");
    if (app->get_parent() && app->get_allow_extras() && dots != std::string::npos) {
      std::size_t end = usage.find_last_not_of('\n') + 1;
      usage.insert(end, " " + footer.substr(0, dots + 3));
    }
    return usage;
  }
};

// CLI11's messages are English; the user reads Chinese. The kind of error
// is said in Chinese, CLI11's detail (which names the option) follows.
std::string describeParseError(const CLI::ParseError& e) {
  std::string detail = e.what();
  const char* kind = "命令行错误";
  if (dynamic_cast<const CLI::RequiredError*>(&e)) kind = "缺少必需的参数";
  else if (dynamic_cast<const CLI::ExtrasError*>(&e)) kind = "无法识别的参数";
  else if (dynamic_cast<const CLI::ArgumentMismatch*>(&e)) kind = "参数个数不对";
  else if (dynamic_cast<const CLI::ConversionError*>(&e)) kind = "参数值无效";
  else if (dynamic_cast<const CLI::ValidationError*>(&e)) kind = "参数值无效";
  else if (dynamic_cast<const CLI::ExcludesError*>(&e)) kind = "这些选项不能同时使用";
  else if (dynamic_cast<const CLI::RequiresError*>(&e)) kind = "缺少需要同时给出的选项";
  for (char& c : detail)
    if (c == '\n') c = ' ';
  return std::string(kind) + ": " + detail;
}

}  // namespace
}  // namespace sonavel::cli

int main(int argc, char** argv) {
  using namespace sonavel;
  using namespace sonavel::cli;

  CLI::App app{"Sonavel：为英语单词标注音标、查词典、制作练习", "sonavel"};
  app.option_defaults()->group("选项");
  app.set_version_flag("--version", std::string("sonavel ") + SONAVEL_VERSION, "显示版本并退出");
  app.set_help_flag("-h,--help", "显示帮助并退出");
  app.formatter(std::make_shared<HelpFormatter>());
  app.require_subcommand(1);
  app.fallthrough();

  AppContext ctx;
  app.add_option("--home", ctx.home, "插件文件夹（数据文件和词典所在）");
  app.add_option("--config", ctx.config, "设置文件");
  app.add_option("--set", ctx.sets, "仅本次运行有效的设置 KEY=VALUE")->take_all();

  std::vector<std::pair<CLI::App*, VerbRun>> runners;
  for (const Verb& v : verbTable()) {
    CLI::App* sub = app.add_subcommand(v.name);
    runners.emplace_back(sub, v.setup(*sub));
  }

  // An unknown command is named as such (CLI11 would only say that a
  // command is missing).
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--home" || a == "--config") {
      ++i;
      continue;
    }
    if (a == "--set") {
      ++i;  // its first value, whatever it is; further ones hold "="
      while (i + 1 < argc && std::string(argv[i + 1]).find('=') != std::string::npos) ++i;
      continue;
    }
    if (a.empty() || a[0] == '-') continue;
    bool known = false;
    for (const Verb& v : verbTable()) known = known || v.name == a;
    if (!known) {
      std::cerr << "sonavel: 未知的命令: " << a << "（用 --help 查看全部命令）\n";
      return 2;
    }
    break;
  }

  // Chinese group names everywhere, nested commands included.
  std::function<void(CLI::App*)> chinese = [&](CLI::App* a) {
    if (CLI::Option* help = a->get_help_ptr()) help->group("选项");
    for (CLI::App* sub : a->get_subcommands([](CLI::App*) { return true; })) {
      if (!sub->get_name().empty()) sub->group("命令");  // an option group has no name
      chinese(sub);
    }
  };
  chinese(&app);
  // After the verbs, so that they do not inherit it.
  app.allow_extras();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version print and end normally; anything else is one
    // line on stderr.
    if (e.get_exit_code() == 0) return app.exit(e);
    std::cerr << "sonavel: " << describeParseError(e) << "（用 --help 查看用法）\n";
    return 2;
  }

  // Extras are kept for a verb that accepts texts; for any other they are
  // an error, before anything runs.
  {
    std::vector<std::string> extras = app.remaining();
    const CLI::App* verb = &app;
    bool accepts = false;
    for (;;) {
      auto parsed = verb->get_subcommands([](const CLI::App* a) { return a->parsed(); });
      if (parsed.empty()) break;
      verb = parsed.front();
      accepts = accepts || verb->get_allow_extras();
      for (const std::string& r : verb->remaining()) extras.push_back(r);
    }
    if (!accepts && !extras.empty()) {
      std::string extra;
      for (const std::string& r : extras) extra += " " + r;
      std::cerr << "sonavel: 无法识别的参数:" << extra << "（用 --help 查看用法）\n";
      return 2;
    }
  }

  try {
    ctx.settings = std::make_unique<platform::SettingsStore>(std::filesystem::path(ctx.config));
    for (const std::string& kv : ctx.sets) {
      auto eq = kv.find('=');
      if (eq == std::string::npos) throw CliError("--set 需要 KEY=VALUE 的形式: " + kv, 2);
      ctx.settings->overrideForRun(text::fromUtf8(kv.substr(0, eq)), text::fromUtf8(kv.substr(eq + 1)));
    }
    ctx.folder = std::make_unique<platform::AddinFolder>(std::filesystem::path(ctx.home));
    for (auto& [sub, run] : runners)
      if (sub->parsed()) return run(ctx);
  } catch (const CliError& e) {
    std::cerr << "sonavel: " << e.what() << "\n";
    return e.exitCode;
  } catch (const std::exception& e) {
    std::cerr << "sonavel: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
