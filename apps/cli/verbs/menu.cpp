// sonavel menu FILE --at POS [--select START[:END]] [--annotation] [--online]
// [--choose N] [-o OUT]: the entries a right-click at POS shows (with the
// toolbar's right-click annotation and online switches turned on as asked),
// one per line: number, caption, tag, and "分组" where a group starts.
// --choose N clicks entry N and writes the document.
#include <iostream>

#include "addin/commands.h"
#include "addin_session.h"
#include "editing.h"
#include "text/ustring.h"
#include "verb.h"

namespace sonavel::cli {

namespace {

struct Options {
  std::string file;
  long at = -1;
  std::string select;
  bool annotation = false;
  bool online = false;
  long choose = 0;
  std::string out;
  bool ruby = false;
};

void clickToolbar(addin::Connect& c, std::u16string_view tag) {
  host::BarPtr bar = c.BarSymbol();
  for (long i = 1; bar && i <= bar->controls().count(); ++i)
    if (bar->controls().item(i)->tag() == tag) return bar->controls().item(i)->execute();
}

RegisterVerb reg("menu", [](CLI::App& app) -> VerbRun {
  app.description("显示在某个位置点右键时插件弹出的菜单；--choose 点其中一项并写出文档");
  auto o = std::make_shared<Options>();
  app.add_option("FILE", o->file, "文档（.txt，.docx）")->required();
  app.add_option("--at", o->at, "点右键的位置（字符位置）")->required();
  app.add_option("--select", o->select, "先选定 START[:END]（右键点在选定区域内时保留它）");
  app.add_flag("--annotation", o->annotation, "打开“右键标注”开关");
  app.add_flag("--online", o->online, "打开“在线功能”开关（需要能联网）");
  app.add_option("--choose", o->choose, "点第 N 项（从 1 起）并写出文档");
  app.add_option("-o,--output", o->out, "输出文件；默认为 名称.annotated.扩展名");
  addRubyFlag(app, o->ruby);
  return [o](AppContext& ctx) {
    applyRubyFlag(ctx, o->ruby);
    EditedDocument edited = openForEditing(ctx, o->file, o->out);
    const long length = edited.document().content()->end();
    if (o->at < 0 || o->at > length)
      throw CliError("--at 的位置要在 0 到 " + std::to_string(length) + " 之间: " + std::to_string(o->at), 2);
    if (!o->select.empty()) applySelection(*edited.app, o->select, "");

    AddinSession session(ctx, edited);
    addin::Connect& c = session.connect();
    if (o->annotation) clickToolbar(c, u"wdSymbol_RightMenu");
    if (o->online) {
      clickToolbar(c, u"wdSymbol_Online");
      if (!c.blnOnline)
        std::cerr << "警告：无法联网，在线功能没有打开\n";
      else if (c.onlineDictionary().baseAddress().empty())
        std::cerr << "警告：没有设置“在线词典服务地址”，在线查不到结果\n";
    }
    if (!c.blnRightMenu && !c.blnOnline) {
      std::cerr << "两个开关都关着，右键时显示的是文字处理器自己的菜单（用 --annotation 或 --online 打开开关）\n";
      return 0;
    }
    edited.app->userRightClick(o->at);
    session.report();
    host::BarPtr popup = edited.app->lastPopup();
    const long count = popup ? popup->controls().count() : 0;
    if (count == 0) {
      std::cerr << "这个位置没有插件的右键菜单（不是英文单词，也没有在线查询）\n";
      return o->choose ? 1 : 0;
    }
    for (long i = 1; i <= count; ++i) {
      host::ControlPtr e = popup->controls().item(i);
      std::cout << i << "\t" << text::toUtf8(e->caption()) << "\t" << (e->tag().empty() ? "-" : text::toUtf8(e->tag()))
                << (e->beginGroup() ? "\t分组" : "") << "\n";
    }
    if (o->choose == 0) return 0;
    if (o->choose < 1 || o->choose > count)
      throw CliError("--choose 要在 1 到 " + std::to_string(count) + " 之间: " + std::to_string(o->choose), 2);
    session.prepareBatchWindow();
    // The entries stay bound to the last menu built: a click now is the user's choice.
    popup->controls().item(o->choose)->execute();
    session.report();
    session.addin->unload();
    edited.save(ctx);
    std::cerr << "已写入 " << edited.out.string() << "\n";
    return 0;
  };
});

}  // namespace
}  // namespace sonavel::cli
