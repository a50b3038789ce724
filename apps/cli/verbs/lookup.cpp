// sonavel lookup [--bare] [--unicode] WORD...: the annotation text of each
// word, one line each, as annotation would write it (full mode: brackets,
// default or all phonetics, explanation, by the settings) or, with --bare,
// the bare transcription. VUD letters, or Unicode IPA with --unicode. An
// empty line for a word that is neither listed nor reducible to a listed
// stem.
#include <iostream>

#include "annotation/layout.h"
#include "host/memory_host.h"
#include "settings/keys.h"
#include "lexicon/lexicon_store.h"
#include "platform/data_install.h"
#include "lexicon/notation.h"
#include "lexicon/phonetic_lookup.h"
#include "text/ustring.h"
#include "verb.h"

namespace sonavel::cli {
namespace {

struct Options {
  std::vector<std::string> words;
  bool bare = false;
  bool unicode = false;
};

RegisterVerb reg("lookup", [](CLI::App& app) -> VerbRun {
  app.description("查音标：单词的注音文本（与注音时写入文档的相同）");
  auto o = std::make_shared<Options>();
  app.add_flag("--bare", o->bare, "只要音标（不加括号和解释，旧版音标）");
  app.add_flag("--unicode", o->unicode, "把音标字母转换成 Unicode 国际音标");
  acceptTexts(app, "WORD", "单词");
  return [o, &app](AppContext& ctx) {
    o->words = givenTexts(app, "WORD");
    lexicon::LexiconStore store(*ctx.folder, *ctx.settings);
    // The default dictionary, on first use; the output is plain text, so the
    // phonetic font is not needed.
    platform::installDefaultData(*ctx.folder, platform::FontUse::kSkip);
    store.LoadDict();
    if (store.size() == 0)
      throw CliError("词典为空或不存在：" + ctx.folder->file(u"dictionary.txt").string());
    // The words stand in a scratch document, one paragraph each, so that a
    // full lookup has its word range to colour and mark as annotation has.
    std::vector<std::u16string> words;
    std::u16string scratch;
    for (const std::string& w : o->words) {
      words.push_back(text::fromUtf8(w));
      scratch += words.back() + u"\n";
    }
    auto host = host::createMemoryApplication(ctx.settings.get());
    host->openText(scratch);
    lexicon::LookupState state;
    lexicon::PhoneticLookup lookup(store, *ctx.settings, *ctx.folder, host.get(), state);
    long at = 0;
    for (const std::u16string& w : words) {
      const long end = at + static_cast<long>(w.size());
      state.rngWord = host->activeDocument().range(at, end);
      at = end + 1;
      std::u16string a = lookup.GetYinbiao(w, o->bare);
      if (o->unicode) a = o->bare ? lexicon::KPPtoUnicode(a)
                                  : annotation::unicodeAnnotation(a, ctx.settings->number(settings::keys::KeepChinese) == 1);
      std::cout << text::toUtf8(a) << "\n";
    }
    return 0;
  };
});

}  // namespace
}  // namespace sonavel::cli
