#include "lexicon/notation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "text/ustring.h"

namespace sonavel::lexicon {
namespace {

using text::toUtf8;

enum class Fn { ToUnicode, ToVud, OldToNew };

struct Case {
  Fn fn;
  std::u16string in;
  std::u16string expected;
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << toUtf8(c.in) << " -> " << toUtf8(c.expected); }

class NotationTable : public testing::TestWithParam<Case> {};

TEST_P(NotationTable, Converts) {
  const Case& c = GetParam();
  std::u16string out = c.fn == Fn::ToUnicode ? KPPtoUnicode(c.in) : c.fn == Fn::ToVud ? UnicodetoVUD(c.in) : OldToNewSymbol(c.in);
  EXPECT_EQ(toUtf8(out), toUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotationTable,
    testing::Values(
        // VUD letters -> standard IPA: every row; ɪ, ɜ, the stresses and the
        // length mark as IPA writes them.
        Case{Fn::ToUnicode, u"TIANBDCRE[ZFQVW75^J\\:", u"ðɪæŋɑɒɔɔəəɛʃʌʒθˌˈɡʊɜː"},
        Case{Fn::ToUnicode, u"", u""},
        Case{Fn::ToUnicode, u"b\\:d", u"bɜːd"},
        // Lower-case letters and anything else pass unchanged.
        Case{Fn::ToUnicode, u"5kA:t xyz 音标 M", u"ˈkæːt xyz 音标 M"},
        // Unicode -> VUD: the standard characters and the old table's.
        Case{Fn::ToVud, u"ðɪæŋɑɒɔəɛʃʌʒθˌˈɡʊː", u"TIANBDCEZFQVW75^J:"},
        Case{Fn::ToVud, u"ı\u0375'", u"I75"},
        // ɜ is the old notation's ə, so the new notation gets "\:" again.
        Case{Fn::ToVud, u"ˈwɜːld", u"5wE:ld"},
        Case{Fn::OldToNew, UnicodetoVUD(u"ˈwɜːld"), u"5w\\:ld"},
        Case{Fn::ToVud, u"ʧʌʤ ɹ abc", u"tFQdV ɹ abc"},
        // There and back: "R" and "[" are not restored, "\" comes back as "E".
        Case{Fn::ToVud, KPPtoUnicode(u"5R[7kat\\:"), u"5CE7katE:"},
        // Old -> new notation.
        Case{Fn::OldToNew, u"kCt", u"kDt"}, Case{Fn::OldToNew, u"kC:l", u"kC:l"},
        Case{Fn::OldToNew, u"bCi", u"bCI"}, Case{Fn::OldToNew, u"kRt", u"kDt"},
        Case{Fn::OldToNew, u"kC", u"kC"},              // a final C has nothing after it
        Case{Fn::OldToNew, u"CtCtRp", u"DtDtDp"},      // repeated passes reach every one
        Case{Fn::OldToNew, u"C:C", u"C:C"},            // the first C stops its letter's passes
        Case{Fn::OldToNew, u"C:RtRt", u"C:DtDt"},      // ... but not the other letter's
        Case{Fn::OldToNew, u"si:t", u"si:t"}, Case{Fn::OldToNew, u"sit", u"sIt"},
        Case{Fn::OldToNew, u"gud", u"gJd"}, Case{Fn::OldToNew, u"Uu:I:", u"Ju:I:"},
        Case{Fn::OldToNew, u"eiaiauEuiEuE", u"eIaIaJEJIEJE"},
        Case{Fn::OldToNew, u"wZE", u"weE"}, Case{Fn::OldToNew, u"bE:d", u"b\\:d"},
        Case{Fn::OldToNew, u"ZE:", u"e\\:"},
        Case{Fn::OldToNew, u"", u""},
        // Texts beyond 255 characters are converted whole.
        Case{Fn::OldToNew, std::u16string(200, u's') + u"it" + std::u16string(100, u'u'),
             std::u16string(200, u's') + u"It" + std::u16string(100, u'J')}));

TEST(Notation, CommandLine) {
  if (!std::filesystem::exists(SONAVEL_CLI)) GTEST_SKIP() << "the command line is not built";
  std::string cmd = std::string("'") + SONAVEL_CLI + "' convert --to-unicode 5kAt 'FIN' && '" + SONAVEL_CLI +
                    "' convert --to-vud 'ˈkæt' && '" + SONAVEL_CLI + "' convert --old-to-new kCt 'wZE'";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0);
  EXPECT_EQ(out, "ˈkæt\nʃɪŋ\n5kAt\nkDt\nweE\n");

  std::string both = std::string("'") + SONAVEL_CLI + "' convert --to-vud --old-to-new x 2>/dev/null";
  EXPECT_NE(pclose(popen(both.c_str(), "r")), 0) << "exactly one direction is required";
}

}  // namespace
}  // namespace sonavel::lexicon
