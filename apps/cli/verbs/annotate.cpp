// sonavel annotate FILE [-o OUT] [--from N] [--to M]: the batch annotation of
// a passage (default: the whole main text), exactly as a user runs it: the
// passage selected, the batch window opened, "防停止响应" ticked and "开始"
// clicked. The window's progress label drives a bar on stderr; Ctrl+C is a
// click on "停止", after which the part done so far is written.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <iostream>

#include "addin/connect.h"
#include "addin_session.h"
#include "editing.h"
#include "host/memory_host.h"
#include "text/ustring.h"
#include "ui/headless.h"
#include "verb.h"

namespace sonavel::cli {

namespace {

std::atomic<bool> interrupted{false};

extern "C" void onInterrupt(int) { interrupted = true; }

// The headless window system of the command line: Ctrl+C reaches the batch
// window as a click on its stop button the next time the run yields.
class InterruptibleBackend : public ui::HeadlessBackend {
 public:
  annotation::FrmPY* form = nullptr;
  void doEvents() override {
    // Read first: the exchange writes, and this runs once per word.
    if (interrupted.load(std::memory_order_relaxed) && interrupted.exchange(false) && form &&
        form->cmdStart.caption() == annotation::kStopCaption)
      form->cmdStart.click();
    HeadlessBackend::doEvents();
  }
};

// The window's progress label drawn as a bar on stderr: its width against
// the width it had when the run started.
class ProgressBar {
 public:
  explicit ProgressBar(bool shown) : shown_(shown) {}
  void start(int fullWidth) { full_ = fullWidth; }
  void show(int width) {
    if (!shown_ || full_ <= 0) return;
    const long long pct = std::clamp<long long>(100LL * width / full_, 0, 100);
    if (pct == last_) return;
    last_ = pct;
    const int cells = 40;
    const int filled = static_cast<int>(pct * cells / 100);
    std::cerr << "\r[" << std::string(filled, '#') << std::string(cells - filled, ' ') << "] " << pct << " %"
              << std::flush;
    drawn_ = true;
  }
  void finish() {
    if (drawn_) std::cerr << "\r[" << std::string(40, '#') << "] 100 %\n";
  }
  void abandon() {
    if (drawn_) std::cerr << "\n";
  }

 private:
  bool shown_;
  int full_ = 0;
  long long last_ = -1;
  bool drawn_ = false;
};

struct Options {
  std::string file;
  std::string out;
  long from = -1;
  long to = -1;
  bool ruby = false;
};

RegisterVerb reg("annotate", [](CLI::App& app) -> VerbRun {
  app.description("为文档中的英语单词批量标注音标（与“批量音标标注”窗口的“开始”相同）");
  auto o = std::make_shared<Options>();
  app.add_option("FILE", o->file, "文档（.txt，.docx）")->required();
  app.add_option("-o,--output", o->out, "输出文件（按扩展名：.txt，.json，.docx）；默认为 名称.annotated.扩展名");
  app.add_option("--from", o->from, "标注区域的起始位置（字符）");
  app.add_option("--to", o->to, "标注区域的结束位置（字符）");
  addRubyFlag(app, o->ruby);
  return [o](AppContext& ctx) {
    applyRubyFlag(ctx, o->ruby);
    // The document is read on a thread while the add-in starts (its font,
    // its settings, its dictionaries): the two share nothing. The add-in
    // connects to the application before the document opens in it, as in
    // the word processor; the document's errors, then the range's, come
    // before any warning of the add-in's. `opening` keeps the document and
    // its application until after the add-in is unloaded.
    OpeningDocument opening(ctx, o->file, o->out);
    InterruptibleBackend ui;
    // Loaded, started and at the end unloaded as in the word processor.
    std::unique_ptr<addin::LoadedAddin> addin = loadAddin(ctx, opening.app());
    addin::Connect& connect = **addin;
    const bool noDictionary = loadDictionaries(connect);
    EditedDocument& edited = opening.finish();
    host::MemoryApplication* app = edited.app.get();
    const long length = edited.document().content()->end();
    const long from = o->from < 0 ? 0 : o->from;
    const long to = o->to < 0 ? length : o->to;
    if (from > to) throw CliError("--from 不能在 --to 之后", 2);
    if (to > length)
      throw CliError("标注区域超出文档范围（文档共 " + std::to_string(length) + " 个字符）", 2);
    app->selection().setRange(from, to);
    if (noDictionary) warnNoDictionary(*ctx.folder);
    // The bar only on a terminal: redirected, stderr keeps the messages alone.
    ProgressBar bar(::isatty(STDERR_FILENO) == 1);
    std::u16string finalCaption;
    ui.onModal<annotation::FrmPY>([&](annotation::FrmPY& f) {
      ui.form = &f;
      bar.start(f.lblprogress.width());
      f.lblprogress.changed.connect([&](ui::Property p) {
        if (p == ui::Property::Geometry) bar.show(f.lblprogress.width());
      });
      f.chkActive.setChecked(true);
      f.cmdStart.click();
      finalCaption = f.lblBack.caption();
      ui.form = nullptr;
      f.cmdEnd.click();
    });

    interrupted = false;
    struct sigaction act {}, old{};
    act.sa_handler = onInterrupt;
    sigemptyset(&act.sa_mask);
    sigaction(SIGINT, &act, &old);
    connect.ShowBatchDialog();
    sigaction(SIGINT, &old, nullptr);

    for (const auto& m : ui.messages()) throw CliError(text::toUtf8(m.prompt), 2);
    const auto& run = connect.batch().lastRun();
    if (run.stopped) bar.abandon(); else bar.finish();
    edited.save(ctx);
    // "用时 …秒" with the other messages of the run, on stderr.
    std::cerr << text::toUtf8(finalCaption) << "\n";
    if (run.stopped) {
      host::Selection& sel = app->selection();
      std::cerr << "已停止：第 " << sel.start() << " 至 " << sel.end() << " 个字符尚未标注\n";
    }
    std::cerr << "已写入 " << edited.out.string() << "\n";
    hintForPlacement(ctx, edited);
    // Written and reported: what is left of the document is memory. The
    // add-in is still unloaded (its records and settings are written then),
    // after which the process ends without taking the document or the
    // add-in's dictionaries apart.
    addin->unload();
    keepUntilExit(std::move(addin));
    keepUntilExit(std::move(edited));
    return run.stopped ? 130 : 0;
  };
});

}  // namespace
}  // namespace sonavel::cli
