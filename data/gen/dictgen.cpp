// sonavel-dictgen: builds the default dictionary.
//   sonavel-dictgen WORDLIST TABLES OUTPUT
//   sonavel-dictgen --espeak WORDLIST
// Prints the build's figures; exits non-zero when the build has problems
// (the output is then not written).
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <string_view>

#include "builder.h"
#include "platform/files.h"

int main(int argc, char** argv) {
  using namespace sonavel::dictdata;
  if (argc == 3 && std::string_view(argv[1]) == "--espeak") {
    // sonavel-dictgen --espeak WORDLIST: each word and espeak-ng's mnemonics,
    // to look at what the rules start from.
    std::ifstream in(argv[2]);
    for (std::string w; std::getline(in, w);)
      if (!w.empty()) std::printf("%s\t%s\n", w.c_str(), espeakMnemonics(w).c_str());
    return 0;
  }
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s WORDLIST TABLES OUTPUT\n", argv[0]);
    return 2;
  }
  try {
    BuildResult r = buildDictionary({argv[1], argv[2]});
    for (const auto& p : r.problems) std::fprintf(stderr, "problem: %s\n", p.c_str());
    const BuildStats& s = r.stats;
    std::printf("words read      %zu\nheadwords       %zu\nwith gloss      %zu (%.1f %%)\n"
                "  reviewed      %zu\n  CC-CEDICT     %zu\n  inherited     %zu\n"
                "from tables     %zu\nbuild time      %.2f s\n",
                s.wordsRead, s.headwords, s.withGloss, s.headwords ? 100.0 * s.withGloss / s.headwords : 0.0,
                s.glossReviewed, s.glossCedict, s.glossInherited, s.fromTables, s.seconds);
    for (const auto& [rule, n] : s.rules) std::printf("  %-52s %zu\n", rule.c_str(), n);
    if (!r.problems.empty()) return 1;
    sonavel::platform::writeFileAtomic(argv[3], r.bytes);
  } catch (const BuildError& e) {
    std::fprintf(stderr, "sonavel-dictgen: %s\n", e.message.c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sonavel-dictgen: %s\n", e.what());
    return 1;
  }
  return 0;
}
