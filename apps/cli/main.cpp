// sonavel: the command line of the add-in.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <regex>

#include "settings/allowed.h"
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

// Fixed English phrases of CLI11's help texts, in Chinese.
std::string chineseHelp(std::string s) {
  static const std::pair<const char*, const char*> phrases[] = {
      {"[Option Group: ", "[选项组："},
      {"[Exactly 1 of the following options is required]", "[下列选项必须给出其中一个]"},
      {" of the following options are required]", " 个下列选项必须给出]"},
      {" of the following options are allowed]", " 个下列选项]"},
      {" REQUIRED ", " 必需 "},
  };
  for (const auto& [en, zh] : phrases)
    for (std::size_t at = s.find(en); at != std::string::npos; at = s.find(en, at + std::strlen(zh)))
      s.replace(at, std::strlen(en), zh);
  return s;
}

// Help in Chinese: CLI11's labels and type names, and the texts a verb takes
// literally (see acceptTexts) named in its usage line.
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
    label("TEXT", "文本");
    label("INT", "整数");
    label("UINT", "非负整数");
    label("FLOAT", "数");
    label("BOOLEAN", "true/false");
    label("FILE", "文件");
    label("DIR", "文件夹");
    label("PATH", "路径");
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
  // The left column padded by what the terminal shows: a Chinese type name
  // takes two columns per character, not its three UTF-8 bytes.
  std::string make_option(const CLI::Option* opt, bool positional) const override {
    const std::string name = "  " + make_option_name(opt, positional) + make_option_opts(opt);
    const std::string desc = make_option_desc(opt);
    const std::size_t wid = get_column_width();
    std::string out = name;
    const std::size_t shown = displayWidth(name);
    if (!desc.empty()) {
      if (shown >= wid) out += "\n" + std::string(wid, ' ');
      else out += std::string(wid - shown, ' ');
      for (char c : desc) {
        out += c;
        if (c == '\n') out += std::string(wid, ' ');
      }
    }
    return out + "\n";
  }
  static std::size_t displayWidth(const std::string& s) {
    std::size_t w = 0;
    for (std::size_t i = 0; i < s.size();) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      w += n >= 3 ? 2 : 1;  // CJK and full-width forms are three bytes and two columns
      i += n;
    }
    return w;
  }
  std::string make_description(const CLI::App* app) const override {
    return chineseHelp(CLI::Formatter::make_description(app));
  }
  std::string make_expanded(const CLI::App* sub) const override {
    return chineseHelp(CLI::Formatter::make_expanded(sub));
  }
};

// CLI11's messages are English; the user reads Chinese. Each of its message
// forms is said again in Chinese with the names it carries; a form not known
// here keeps CLI11's words after a Chinese kind.
std::string describeParseError(const CLI::ParseError& e) {
  std::string detail = e.what();
  for (char& c : detail)
    if (c == '\n') c = ' ';
  static const std::pair<std::regex, const char*> forms[] = {
      {std::regex("^A subcommand is required$"), "缺少命令"},
      {std::regex("^Requires at least ([0-9]+) subcommands$"), "至少需要 $1 个命令"},
      {std::regex("^Exactly 1 option from \\[(.*)\\] is required and ([0-9]+) were given$"),
       "$1 只能给出其中一个（给出了 $2 个）"},
      {std::regex("^Exactly 1 option from \\[(.*)\\]( is required)?$"), "必须给出 $1 之中的一个"},
      {std::regex("^At least 1 option from \\[(.*)\\]( is required)?$"), "至少需要给出 $1 之中的一个"},
      {std::regex("^Requires at most 1 options be given from \\[(.*)\\]$"), "$1 最多只能给出一个"},
      {std::regex("^Requires at least ([0-9]+) options used and only ([0-9]+) ?were given from \\[(.*)\\]$"),
       "$3 至少需要给出 $1 个（给出了 $2 个）"},
      {std::regex("^Requires at most ([0-9]+) options be used and ([0-9]+) ?were given from \\[(.*)\\]$"),
       "$3 最多只能给出 $1 个（给出了 $2 个）"},
      {std::regex("^Expected exactly ([0-9]+) arguments? to (.+), got ([0-9]+)$"), "$2 需要 $1 个值（给出了 $3 个）"},
      {std::regex("^Expected at least ([0-9]+) arguments? to (.+), got ([0-9]+)$"),
       "$2 至少需要 $1 个值（给出了 $3 个）"},
      {std::regex("^(.+): At least ([0-9]+) required but received ([0-9]+)$"), "$1 至少需要 $2 个值（给出了 $3 个）"},
      {std::regex("^(.+): At Most ([0-9]+) required but received ([0-9]+)$"), "$1 最多只能有 $2 个值（给出了 $3 个）"},
      {std::regex("^(.+): ([0-9]+) required (.+) missing$"), "$1 缺少 $2 个值"},
      {std::regex("^(.+) was given a disallowed flag override$"), "$1 不能带值"},
      {std::regex("^The value (.*) is not an allowed value for (.+)$"), "$1 不是 $2 可用的值"},
      {std::regex("^Could not convert: (.+) = (.*)$"), "$1 的值无效：$2"},
      {std::regex("^(.+): too many inputs for a flag$"), "$1 是开关，不带值"},
      {std::regex("^(.+): Should be true/false or a number$"), "$1 的值应为 true、false 或数字"},
      {std::regex("^The following arguments? (?:was|were) not expected: (.*)$"), "无法识别的参数：$1"},
      {std::regex("^(.+) was not readable \\(missing\\?\\)$"), "无法读取 $1（不存在？）"},
      {std::regex("^(.+) requires (.+)$"), "$1 需要与 $2 一起使用"},
      {std::regex("^(.+) excludes (.+)$"), "$1 不能与 $2 同时使用"},
      {std::regex("^(.+) is required$"), "缺少必需的参数：$1"},
      {std::regex("^(.+): Too many positional arguments with unlimited expected args$"), "$1：参数太多"},
  };
  for (const auto& [form, chinese] : forms)
    if (std::regex_match(detail, form)) return chineseHelp(std::regex_replace(detail, form, chinese));
  const char* kind = "命令行错误";
  if (dynamic_cast<const CLI::ConversionError*>(&e) || dynamic_cast<const CLI::ValidationError*>(&e))
    kind = "参数值无效";
  return std::string(kind) + ": " + detail;
}

// The reasons the system gives in English (strerror), as a Chinese user
// reads them.
std::string chineseReasons(std::string m) {
  static const std::pair<const char*, const char*> reasons[] = {
      {": Permission denied", "：没有权限"},
      {": No such file or directory", "：文件或文件夹不存在"},
      {": No space left on device", "：磁盘空间不足"},
      {": Read-only file system", "：文件系统只读"},
      {": Is a directory", "：这是一个文件夹"},
      {": Not a directory", "：路径中有一项不是文件夹"},
      {": File name too long", "：文件名太长"},
      {": Disk quota exceeded", "：超出磁盘配额"},
  };
  for (const auto& [en, zh] : reasons)
    if (std::size_t at = m.find(en); at != std::string::npos) m.replace(at, std::strlen(en), zh);
  return m;
}

// One "--set KEY=VALUE": a known key and a value it may take.
void applySet(platform::SettingsStore& store, const std::string& kv) {
  const auto eq = kv.find('=');
  if (eq == std::string::npos || eq == 0) throw CliError("--set 需要 KEY=VALUE 的形式: " + kv, 2);
  const std::u16string name = text::fromUtf8(kv.substr(0, eq));
  const std::u16string value = text::fromUtf8(kv.substr(eq + 1));
  const settings::Key* key = settings::findKey(name);
  if (!key) throw CliError("未知的设置项: " + kv.substr(0, eq) + "（用 sonavel settings list 查看全部设置项）", 2);
  if (std::optional<std::u16string> why = settings::refusal(*key, value)) throw CliError(text::toUtf8(*why), 2);
  store.overrideForRun(key->name, value);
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
  // Exactly one value per --set: a word after it is the command's again.
  app.add_option("--set", ctx.sets, "仅本次运行有效的设置 KEY=VALUE（可以给出多次）")
      ->type_name("KEY=VALUE")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);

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
      ++i;  // its one value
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
    for (const std::string& kv : ctx.sets) applySet(*ctx.settings, kv);
    ctx.folder = std::make_unique<platform::AddinFolder>(std::filesystem::path(ctx.home));
    for (auto& [sub, run] : runners)
      if (sub->parsed()) return run(ctx);
  } catch (const CliError& e) {
    std::cerr << "sonavel: " << chineseReasons(e.what()) << "\n";
    return e.exitCode;
  } catch (const std::exception& e) {
    std::cerr << "sonavel: " << chineseReasons(e.what()) << "\n";
    return 1;
  }
  return 0;
}
