// sonavel stem WORD...: the listed form each word reduces to, one line each
// (an empty line when it reduces to no listed form).
#include <iostream>

#include "lexicon/lexicon_store.h"
#include "platform/data_install.h"
#include "lexicon/porter_stemmer.h"
#include "text/ustring.h"
#include "verb.h"

namespace sonavel::cli {
namespace {

// The form the lookup passes to the stemmer: trimmed, lower-cased, one
// leading and one trailing apostrophe removed.
std::u16string lookupForm(const std::string& utf8) {
  std::u16string w = text::lower(text::trim(text::fromUtf8(utf8)));
  if (!w.empty() && w.front() == u'\'') w.erase(0, 1);
  if (!w.empty() && w.back() == u'\'') w.pop_back();
  return w;
}

RegisterVerb reg("stem", [](CLI::App& app) -> VerbRun {
  app.description("词干：把词典中没有的词形还原为词典中的词");
  acceptTexts(app, "WORD", "单词");
  return [&app](AppContext& ctx) {
    const auto words = std::make_shared<std::vector<std::string>>(givenTexts(app, "WORD"));
    lexicon::LexiconStore store(*ctx.folder, *ctx.settings);
    // The default dictionary, on first use; the output is plain text, so the
    // phonetic font is not needed.
    platform::installDefaultData(*ctx.folder, platform::FontUse::kSkip);
    store.LoadDict();
    if (store.size() == 0)
      throw CliError("词典为空或不存在：" + ctx.folder->file(u"dictionary.txt").string());
    lexicon::porterAlgo stemmer(store);
    for (const std::string& w : *words) std::cout << text::toUtf8(stemmer.porterAlgorithm(lookupForm(w))) << "\n";
    return 0;
  };
});

}  // namespace
}  // namespace sonavel::cli
