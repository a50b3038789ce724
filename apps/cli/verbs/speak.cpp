// sonavel speak TEXT [--wav FILE]
// sonavel speak FILE --select START:END [--highlight] [--wav FILE]
//
// Speaks through the speaker of the add-in, with the voice, volume, rate and
// highlight mode of the settings, and waits until the end. On a document the
// selected range is spoken as the lookup results' speak action does; with
// --highlight each range the highlight selects is printed as it is spoken.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <thread>

#include "host/docx/document_files.h"
#include "host/memory_host.h"
#include "platform/speech_engine.h"
#include "settings/keys.h"
#include "speech/speaker.h"
#include "speech/spoken_text.h"
#include "text/ustring.h"
#include "verb.h"

namespace sonavel::cli {
namespace {

struct Options {
  std::string what;
  std::string wav;
  std::string select;
  bool highlight = false;
};

std::pair<long, long> parseSelect(const std::string& s) {
  auto colon = s.find(':');
  try {
    std::size_t used = 0;
    long start = std::stol(s.substr(0, colon), &used);
    if (used != s.substr(0, colon).size()) throw std::invalid_argument(s);
    long end = start;
    if (colon != std::string::npos) {
      std::string e = s.substr(colon + 1);
      end = std::stol(e, &used);
      if (used != e.size()) throw std::invalid_argument(s);
    }
    if (start < 0 || end < start) throw std::invalid_argument(s);
    return {start, end};
  } catch (const std::logic_error&) {
    throw CliError("--select 需要 START[:END] 形式的位置: " + s, 2);
  }
}

RegisterVerb reg("speak", [](CLI::App& app) -> VerbRun {
  app.description("朗读文字，或朗读文档中选定的部分");
  auto o = std::make_shared<Options>();
  app.add_option("TEXT", o->what, "要朗读的文字（带 --select 时为文档文件）")->required();
  app.add_option("--wav", o->wav, "把声音写入 WAV 文件，不播放");
  app.add_option("--select", o->select, "文档中要朗读的范围 START[:END]");
  app.add_flag("--highlight", o->highlight, "逐个打印朗读时高亮显示的范围");
  return [o](AppContext& ctx) {
    if (o->select.empty() && o->what.empty()) throw CliError("没有要朗读的文字");
    if (!o->wav.empty()) {
      // The output file must be writable before anything is spoken.
      std::FILE* f = std::fopen(o->wav.c_str(), "wb");
      if (!f) throw CliError("无法写入文件 " + o->wav + ": " + std::strerror(errno));
      std::fclose(f);
    }
    std::string output = o->wav.empty() ? text::toUtf8(ctx.settings->text(settings::keys::AudioOutput))
                                         : "wav:" + o->wav;
    auto engine = platform::createEspeakEngine(output);
    auto app = host::createMemoryApplication(ctx.settings.get());
    std::u16string words;
    bool inDocument = !o->select.empty();
    long start = 0;
    if (inDocument) {
      auto [s, e] = parseSelect(o->select);
      app->open(host::loadDocument(o->what));
      long length = app->activeDocument().content()->end();
      if (e > length) throw CliError("--select 超出文档范围（文档长度 " + std::to_string(length) + "）", 2);
      app->selection().setRange(s, e);
      // Field codes are not read aloud; offsets stay those of the document.
      words = speech::spokenText(app->activeDocument().range(s, e)->textWithFieldCodes());
      start = s;
    } else {
      app->openText(u"\n");
      words = text::fromUtf8(o->what);
    }
    speech::Speaker speaker(*engine, *ctx.settings, *app, [] { return std::u16string(); }, nullptr);
    if (o->highlight) {
      speaker.onHighlight = [&](long s, long e) {
        std::cout << s << ":" << e << "\t" << text::toUtf8(app->activeDocument().range(s, e)->text()) << std::endl;
      };
    }
    bool set = true;
    speaker.SetOrGetSpv(set);
    speaker.lngSpeakStart = start;
    speaker.SpeeK(words, inDocument);
    while (engine->busy()) {
      speaker.deliverEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    speaker.deliverEvents();
    if (std::string why = engine->audioError(); !why.empty()) throw CliError(why + "，没有声音");
    return 0;
  };
});

}  // namespace
}  // namespace sonavel::cli
