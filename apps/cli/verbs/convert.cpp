// sonavel convert --to-unicode | --to-vud | --old-to-new PHONETIC...: converts
// each phonetic text, one line each, in UTF-8.
#include <iostream>

#include "lexicon/notation.h"
#include "text/ustring.h"
#include "verb.h"

namespace sonavel::cli {
namespace {

// The flags and texts sit in one shared struct, which the options fill during parsing and the
// runner reads afterwards. Each text goes from UTF-8 to UTF-16, through a single lexicon
// conversion, and back.
struct ConvertOptions {
  bool toUnicode = false;
  bool toVud = false;
  bool oldToNew = false;
  std::vector<std::string> texts;
};

RegisterVerb reg("convert", [](CLI::App& app) -> VerbRun {
  app.description("音标转换：音标字母与 Unicode 音标互换，旧版音标（IPA13）转新版（IPA14）");
  auto o = std::make_shared<ConvertOptions>();
  CLI::Option_group* mode = app.add_option_group("转换方式", "三者选一");
  mode->add_flag("--to-unicode", o->toUnicode, "音标字母 → Unicode 音标");
  mode->add_flag("--to-vud", o->toVud, "Unicode 音标 → 音标字母");
  mode->add_flag("--old-to-new", o->oldToNew, "旧版音标字母 → 新版音标字母");
  // Exactly one flag must be given; the runner relies on this when it takes "neither of the first
  // two" to mean --old-to-new.
  mode->require_option(1);
  acceptTexts(app, "PHONETIC", "音标");
  // The texts are leftovers of parsing, so they can be collected only here, through app, which
  // must outlive the runner.
  return [o, &app](AppContext&) {
    o->texts = givenTexts(app, "PHONETIC");
    for (const std::string& t : o->texts) {
      std::u16string in = text::fromUtf8(t);
      std::u16string out = o->toUnicode ? lexicon::KPPtoUnicode(in)
                           : o->toVud   ? lexicon::UnicodetoVUD(in)
                                        : lexicon::OldToNewSymbol(in);
      std::cout << text::toUtf8(out) << "\n";
    }
    return 0;
  };
});

}  // namespace
}  // namespace sonavel::cli
