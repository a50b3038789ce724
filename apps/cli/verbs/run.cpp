// sonavel run FILE --select START[:END] TAG... [-o OUT]: the annotation
// commands of the toolbar and the context menu, each run on the selection as
// a click on its button would run it, one after the other.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string_view>

#include "addin/connect.h"
#include "annotation/batch.h"
#include "document_io.h"
#include "editing.h"
#include "host/memory_host.h"
#include "platform/data_install.h"
#include "text/ustring.h"
#include "ui/headless.h"
#include "verb.h"

namespace sonavel::cli {

namespace {

struct Options {
  std::string file;
  std::string select;
  std::vector<std::string> tags;
  std::string out;
  bool ruby = false;
};

// "START" or "START:END", both within the main text.
std::pair<long, long> parseSelection(const std::string& s, long length) {
  auto number = [&](const std::string& part) {
    long long v = 0;
    if (!text::parseInt(text::fromUtf8(part), v) || v < 0 || v > length)
      throw CliError("--select 需要 START[:END]，位置在 0 到 " + std::to_string(length) + " 之间: " + s, 2);
    return static_cast<long>(v);
  };
  const auto colon = s.find(':');
  const long start = number(s.substr(0, colon));
  const long end = colon == std::string::npos ? start : number(s.substr(colon + 1));
  if (end < start) throw CliError("--select 的结束位置在起始位置之前: " + s, 2);
  return {start, end};
}

RegisterVerb reg("run", [](CLI::App& app) -> VerbRun {
  app.description("在选定区域上执行标注命令（命令标记，如 wdSymbol_one、wdSymbol_FootRote）");
  auto o = std::make_shared<Options>();
  app.add_option("FILE", o->file, "文档（.txt，.docx）")->required();
  app.add_option("--select", o->select, "选定区域 START[:END]（字符位置）")->required();
  app.add_option("TAG", o->tags, "命令标记，依次执行")->required();
  app.add_option("-o,--output", o->out, "输出文件；默认为 名称.annotated.扩展名");
  addRubyFlag(app, o->ruby);
  return [o](AppContext& ctx) {
    applyRubyFlag(ctx, o->ruby);
    EditedDocument edited = openForEditing(ctx, o->file, o->out);
    host::MemoryApplication* app = edited.app.get();
    const auto [start, end] = parseSelection(o->select, edited.document().content()->end());
    app->selection().setRange(start, end);

    ui::HeadlessBackend ui;
    platform::installDefaultData(*ctx.folder);
    addin::Connect connect(*app, *ctx.settings, *ctx.folder);
    // The commands that look words up say so when there is nothing to look in.
    constexpr std::string_view kLookingUp[] = {"wdSymbol_one", "wdSymbol_Bat", "wdSymbol_Biaozhu",
                                               "wdSymbol_AsGroupsymb", "wdSymbol_FootRote"};
    if (std::any_of(o->tags.begin(), o->tags.end(), [&](const std::string& t) {
          return std::find(std::begin(kLookingUp), std::end(kLookingUp), t) != std::end(kLookingUp);
        }))
      warnIfNoDictionary(connect, *ctx.folder);
    for (const std::string& tag : o->tags) {
      const std::u16string t = text::fromUtf8(tag);
      bool known = false;
      for (auto k : addin::kAnnotationTags) known = known || k == t;
      if (!known) throw CliError("未知的命令标记: " + tag, 2);
      // The batch window, when a command opens it, is run as a user would.
      if (ui.pendingScripts() == 0)
        ui.onModal<annotation::FrmPY>([](annotation::FrmPY& f) {
        f.cmdStart.click();
        f.cmdEnd.click();
      });
      connect.runAnnotationCommand(t);
      for (const auto& m : ui.messages()) std::cerr << text::toUtf8(m.title) << "：" << text::toUtf8(m.prompt) << "\n";
      ui.clearRecords();
    }
    edited.save(ctx);
    std::cerr << "已写入 " << edited.out.string() << "\n";
    return 0;
  };
});

}  // namespace
}  // namespace sonavel::cli
