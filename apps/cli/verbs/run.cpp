// sonavel run FILE (--select START[:END] | --find TEXT) COMMAND... [-o OUT]:
// the commands of the toolbar and the context menu, each given by its tag or
// its caption, run one after the other on the selection through the
// add-in's dispatcher, as clicks on their buttons would run them.
// sonavel run --list: every command with its caption, tag and what it does.
#include <iostream>
#include <string_view>

#include "addin/commands.h"
#include "addin_session.h"
#include "editing.h"
#include "text/ustring.h"
#include "verb.h"

namespace sonavel::cli {

namespace {

struct Options {
  std::string file;
  std::string select;
  std::string find;
  std::vector<std::string> commands;
  std::string out;
  bool ruby = false;
  bool list = false;
};

int listCommands() {
  for (const addin::CommandInfo& c : addin::kCommands)
    std::cout << text::toUtf8(c.caption) << "\t" << text::toUtf8(c.tag) << "\t" << text::toUtf8(c.what) << "\n";
  return 0;
}

RegisterVerb reg("run", [](CLI::App& app) -> VerbRun {
  app.description("在选定区域上依次执行工具栏或右键菜单的命令（命令标记或按钮标题，如 wdSymbol_one、标注音标）");
  auto o = std::make_shared<Options>();
  app.add_option("FILE", o->file, "文档（.txt，.docx）");
  auto* select = app.add_option("--select", o->select, "选定区域 START[:END]（字符位置）");
  app.add_option("--find", o->find, "选定文档中第一次出现的这段文字（区分大小写）")->excludes(select);
  app.add_option("COMMAND", o->commands, "命令标记或按钮标题，依次执行（见 --list）");
  app.add_option("-o,--output", o->out, "输出文件；默认为 名称.annotated.扩展名");
  app.add_flag("--list", o->list, "列出全部命令（标题、标记、作用）");
  addRubyFlag(app, o->ruby);
  return [o](AppContext& ctx) {
    if (o->list) return listCommands();
    if (o->file.empty()) throw CliError("缺少必需的参数: FILE（用 --help 查看用法）", 2);
    if (o->select.empty() && o->find.empty()) throw CliError("需要 --select START[:END] 或 --find 文字", 2);
    if (o->commands.empty()) throw CliError("缺少要执行的命令（用 sonavel run --list 查看全部命令）", 2);
    // Every command is checked before the first one runs.
    std::vector<std::u16string> tags;
    for (const std::string& c : o->commands) {
      const std::u16string_view tag = addin::tagOf(text::fromUtf8(c));
      if (tag.empty()) throw CliError("未知的命令: " + c + "（用 sonavel run --list 查看全部命令）", 2);
      tags.emplace_back(tag);
    }
    applyRubyFlag(ctx, o->ruby);
    EditedDocument edited = openForEditing(ctx, o->file, o->out);
    applySelection(*edited.app, o->select, o->find);

    AddinSession session(ctx, edited);
    // The commands that look words up say so when there is nothing to look in.
    constexpr std::u16string_view kLookingUp[] = {u"wdSymbol_one", u"wdSymbol_Bat", u"wdSymbol_Biaozhu",
                                                  u"wdSymbol_AsGroupsymb", u"wdSymbol_FootRote"};
    if (std::any_of(tags.begin(), tags.end(), [&](const std::u16string& t) {
          return std::find(std::begin(kLookingUp), std::end(kLookingUp), t) != std::end(kLookingUp);
        }))
      warnIfNoDictionary(session.connect(), *ctx.folder);
    for (const std::u16string& tag : tags) {
      session.prepareBatchWindow();
      session.connect().myBarbottunClik(tag);
      session.report();
    }
    session.addin->unload();
    edited.save(ctx);
    std::cerr << "已写入 " << edited.out.string() << "\n";
    hintForPlacement(ctx, edited);
    return 0;
  };
});

}  // namespace
}  // namespace sonavel::cli
