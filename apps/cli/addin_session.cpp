/*
 * Loads the add-in for a command-line verb and turns what it would show in windows into lines on
 * stderr. The session connects the add-in to the host of an already opened document; a verb calls
 * prepareBatchWindow() before a command and report() after it. report() clears the messages and
 * window requests it prints, so the next command starts with empty lists. The selection helpers
 * turn option texts into a host selection and refuse bad ones with CliError.
 */
#include "addin_session.h"

#include <iostream>

#include "annotation/batch.h"
#include "host/memory_host.h"
#include "platform/data_install.h"
#include "text/ustring.h"
#include "verb.h"

namespace sonavel::cli {

std::unique_ptr<addin::LoadedAddin> loadAddin(AppContext& ctx, host::Application& app) {
  // The phonetic font is made available by the connection itself; the
  // install only seeds the folder.
  platform::installDefaultData(*ctx.folder, platform::FontUse::kSkip);
  return std::make_unique<addin::LoadedAddin>(
      app, *ctx.settings, *ctx.folder,
      [](addin::Connect& c) {
        // A terminal opens no browser: the update reminder's address is printed.
        c.useOpener([](const std::u16string& url) { std::cerr << "下载地址：" << text::toUtf8(url) << "\n"; });
        // Nothing is drawn while the command starts.
        c.registerFontInBackground();
      },
      [](const std::string& what) { std::cerr << "警告：" << what << "\n"; });
}

// Relies on ui being declared before addin: the backend exists before the add-in loads and
// outlives it on destruction.
AddinSession::AddinSession(AppContext& ctx, EditedDocument& edited) : addin(loadAddin(ctx, *edited.app)) {}

void AddinSession::prepareBatchWindow() {
  // A script left over from a command that never opened the window serves the next one, so scripts
  // do not pile up.
  if (ui.pendingScripts() == 0)
    ui.onModal<annotation::FrmPY>([](annotation::FrmPY& f) {
      f.cmdStart.click();
      f.cmdEnd.click();
    });
}

void AddinSession::report() {
  for (const auto& m : ui.messages()) std::cerr << text::toUtf8(m.title) << "：" << text::toUtf8(m.prompt) << "\n";
  ui.clearRecords();
  auto& asked = connect().windows().requests;
  static const std::pair<std::u16string_view, std::u16string_view> kNames[] = {
      {u"frmSetting", u"设置"}, {u"frmAbout", u"关于"}, {u"frmInserSymbol", u"音标符号对照表"}, {u"frmDict", u"词典管理"}};
  for (const auto& w : asked) {
    std::u16string shown = w;
    // Only the leading form name gives way to its caption; the rest of the request is kept, and a
    // name not listed here is shown unchanged.
    for (const auto& [form, caption] : kNames)
      if (text::startsWith(w, form)) shown = std::u16string(caption) + w.substr(form.size());
    std::cerr << "（命令行不显示窗口：" << text::toUtf8(shown) << "）\n";
  }
  asked.clear();
  if (auto* f = connect().onlineWindow().frmDictOnline().peek())
    if (auto* b = dynamic_cast<online::HeadlessBrowser*>(&f->browser())) {
      // The list of loaded pages is not cleared, so the counter carries over between calls: with 2
      // pages reported and 3 loaded, only index 2 is printed.
      for (; pagesReported_ < b->loaded.size(); ++pagesReported_)
        std::cerr << "在线小词典：" << text::toUtf8(b->loaded[pagesReported_]) << "\n";
    }
}

std::pair<long, long> parseSelection(const std::string& option, const std::string& s, long length) {
  auto number = [&](const std::string& part) {
    long long v = 0;
    if (!text::parseInt(text::fromUtf8(part), v) || v < 0 || v > length)
      throw CliError(option + " 需要 START[:END]，位置在 0 到 " + std::to_string(length) + " 之间: " + s, 2);
    return static_cast<long>(v);
  };
  const auto colon = s.find(':');
  // Without a colon substr() takes the whole text and the end repeats the start: "5" gives {5, 5},
  // "3:8" gives {3, 8}.
  const long start = number(s.substr(0, colon));
  const long end = colon == std::string::npos ? start : number(s.substr(colon + 1));
  if (end < start) throw CliError(option + " 的结束位置在起始位置之前: " + s, 2);
  return {start, end};
}

void applySelection(host::MemoryApplication& app, const std::string& select, const std::string& find) {
  // A non-empty search text takes precedence, and select is then not even parsed.
  if (!find.empty()) {
    host::RangePtr r = app.activeDocument().content();
    host::Find::Args args;
    args.findText = text::fromUtf8(find);
    args.matchCase = true;
    args.matchWildcards = false;
    if (!r->find().execute(args)) throw CliError("文档中找不到：" + find, 1);
    // A successful search has moved r onto the match, so its bounds are the selection.
    app.selection().setRange(r->start(), r->end());
    return;
  }
  const auto [start, end] = parseSelection("--select", select, app.activeDocument().content()->end());
  app.selection().setRange(start, end);
}

}  // namespace sonavel::cli
