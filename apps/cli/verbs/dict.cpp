// sonavel dict show WORD...: the dictionary value of each word, one line each.
// sonavel dict check FILE: see dict_check.cpp.
#include <iostream>

#include "lexicon/lexicon_store.h"
#include "platform/data_install.h"
#include "text/ustring.h"
#include "verb.h"

namespace sonavel::cli {
VerbRun addDictManagerCommands(CLI::App& app);  // dict_manager.cpp
VerbRun addDictCheckCommand(CLI::App& app);  // dict_check.cpp
namespace {

RegisterVerb reg("dict", [](CLI::App& app) -> VerbRun {
  app.description("词典");
  app.require_subcommand(1);
  CLI::App* show = app.add_subcommand("show", "显示单词在词典中的内容");
  acceptTexts(*show, "WORD", "单词");
  VerbRun manager = addDictManagerCommands(app);
  VerbRun check = addDictCheckCommand(app);
  return [show, manager, check](AppContext& ctx) {
    if (int rc = manager(ctx); rc >= 0) return rc;
    if (int rc = check(ctx); rc >= 0) return rc;
    const std::vector<std::string> words = givenTexts(*show, "WORD");
    lexicon::LexiconStore store(*ctx.folder, *ctx.settings);
    // The default dictionary, on first use; the output is plain text, so the
    // phonetic font is not needed.
    platform::installDefaultData(*ctx.folder, platform::FontUse::kSkip);
    store.LoadDict();
    for (const std::string& w : words)
      std::cout << text::toUtf8(store.lookup(text::lower(text::fromUtf8(w)))) << "\n";
    return 0;
  };
});

}  // namespace
}  // namespace sonavel::cli
