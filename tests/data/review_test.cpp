// The dictionary's British transcriptions of common words against a reviewed
// reference table: at least 98 % must agree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "builder.h"
#include "lexicon/lexicon_store.h"
#include "phonetics.h"
#include "text/codepage.h"
#include "text/ustring.h"

namespace sonavel::dictdata {
namespace {

namespace fs = std::filesystem;

// Cuts at the first semicolon, then the first comma, so "5rekC:d;ri5kC:d" gives "5rekC:d"; without
// a separator, find returns npos and substr keeps the whole field.
std::u16string defaultReading(std::u16string_view field) {
  std::u16string_view t = field;
  t = t.substr(0, t.find(u';'));
  t = t.substr(0, t.find(u','));
  return text::trim(t);
}

TEST(Review, CommonWordsAgreeWithTheReferenceTable) {
  std::ifstream in(fs::path(SONAVEL_DATA) / "dictionary.txt", std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  lexicon::ViewMap dict;
  dict.addLines(text::decodeCodePage(s.str(), "windows-936"));
  // An unreadable dictionary file yields no bytes, so it stops here instead of at the first word
  // looked up.
  ASSERT_GT(dict.size(), 0u);

  const auto reference = readTable(fs::path(SONAVEL_FIXTURES) / "data" / "british-reference.tsv");
  ASSERT_GE(reference.size(), 200u);
  std::size_t agree = 0;
  std::string report;
  for (const auto& [word, forms] : reference) {
    auto value = dict.find(text::fromUtf8(word));
    ASSERT_TRUE(value) << word << " is not in the dictionary";
    // The value starts with a bar, so fields[0] is empty, fields[1] the gloss and fields[2] the
    // old notation.
    auto fields = text::split(*value, u"|");
    ASSERT_GE(fields.size(), 4u) << word;
    std::string got = text::toUtf8(defaultReading(fields[2]));
    bool ok = false;
    // Slashes separate accepted IPA forms; each is rendered in the old notation to compare with
    // the dictionary's, and one match is enough.
    for (const auto& form : text::split(text::fromUtf8(forms), u"/"))
      if (toOldVud(fromIpa(text::toUtf8(form))) == got) ok = true;
    if (ok) ++agree;
    else report += "\n  " + word + ": " + got + ", expected " + forms;
  }
  double share = 100.0 * agree / reference.size();
  std::printf("agreement with the reference table: %zu of %zu (%.1f %%)%s\n", agree, reference.size(), share,
              report.c_str());
  // With 200 words, four disagreements give 98.0 and pass; five give 97.5 and fail.
  EXPECT_GE(share, 98.0) << report;
}

}  // namespace
}  // namespace sonavel::dictdata
