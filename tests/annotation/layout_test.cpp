#include "annotation/layout.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "lexicon/notation.h"
#include "platform/settings_store.h"
#include "text/ustring.h"

namespace sonavel::annotation {
namespace {

using text::fromUtf8;

TEST(FieldLayout, CodeTextAndPhoneticOffsets) {
  // Above: the annotation comes first, its phonetic starts after the prefix and the bracket.
  FieldPlan above = planField(Placement::Above, u"word", u"/w3:d/");
  EXPECT_EQ(above.code, u"eq \\a \\ac \\co 1\\vs 0\\hs 0(/w3:d/,word)");
  EXPECT_EQ(above.code.substr(above.phonetic.start, above.phonetic.length()), u"w3:d");
  EXPECT_EQ(above.phonetic.start, 27);

  FieldPlan below = planField(Placement::Below, u"word", u"/w3:d/");
  EXPECT_EQ(below.code, u"eq \\a \\ac \\co 1\\vs 0\\hs 0(word,/w3:d/)");
  EXPECT_EQ(below.phonetic.start, 28 + 4);
  EXPECT_EQ(below.code.substr(below.phonetic.start, below.phonetic.length()), u"w3:d");
  EXPECT_EQ(above.code.substr(above.word.start, above.word.length()), u"word");
  EXPECT_EQ(below.word.start, 26);
  EXPECT_EQ(below.word.length(), 4);
}

// A plan kept for a run of words and written again gives what a new plan
// gives, whatever the word before it was.
TEST(FieldLayout, PlanWrittenAgainIsAsNew) {
  FieldPlan kept;
  planField(Placement::Above, u"Hello, (everyone)", u"/h\\,l/(\u4e00)", kept);
  for (Placement p : {Placement::Below, Placement::Above}) {
    planField(p, u"a(b", u"/x/", kept);
    const FieldPlan fresh = planField(p, u"a(b", u"/x/");
    EXPECT_EQ(kept.code, fresh.code);
    EXPECT_EQ(kept.phonetic.start, fresh.phonetic.start);
    EXPECT_EQ(kept.phonetic.end, fresh.phonetic.end);
    EXPECT_EQ(kept.code.substr(kept.word.start, kept.word.length()), u"a\\(b");
  }
}

TEST(FieldLayout, PunctuationOfAGroupIsEscaped) {
  FieldPlan f = planField(Placement::Below, u"Hello, (you)", u"/x/");
  EXPECT_EQ(f.code, u"eq \\a \\ac \\co 1\\vs 0\\hs 0(Hello\\, \\(you\\),/x/)");
  EXPECT_EQ(f.code.substr(f.phonetic.start, f.phonetic.length()), u"x");
  FieldPlan all = planField(Placement::Above, u"route", u"/ru:t,raJt/");
  EXPECT_EQ(all.code, u"eq \\a \\ac \\co 1\\vs 0\\hs 0(/ru:t\\,raJt/,route)");
  EXPECT_EQ(all.code.substr(all.phonetic.start, all.phonetic.length()), u"ru:t\\,raJt");
}

TEST(FieldLayout, BackslashBecomesMAndExplanationIsFormattedToo) {
  FieldPlan f = planField(Placement::Above, u"a", u"/\\b/(\u4e00)");
  EXPECT_EQ(f.code, u"eq \\a \\ac \\co 1\\vs 0\\hs 0(/Mb/(\u4e00),a)");
  // Everything but the first and last character of the annotation.
  EXPECT_EQ(f.code.substr(f.phonetic.start, f.phonetic.length()), u"Mb/(\u4e00");
  // Empty brackets: the first and last phonetic letters stay outside the span.
  FieldPlan bare = planField(Placement::Below, u"cat", u"kAt");
  EXPECT_EQ(bare.code.substr(bare.phonetic.start, bare.phonetic.length()), u"A");
}

TEST(InlineLayout, SpansWithAndWithoutExplanation) {
  struct Case {
    const char* annotation;
    bool keepChinese;
    const char* phonetic;     // text under the phonetic span
    const char* explanation;  // text under the explanation span, or null
  };
  const Case cases[] = {
      {"/w3:d/", false, "w3:d", nullptr},
      {"/w3:d/(\xe5\x8d\x95\xe8\xaf\x8d)", true, "w3:d", "\xe5\x8d\x95\xe8\xaf\x8d"},
      {"(\xe5\x8d\x95\xe8\xaf\x8d)", true, "", "\xe5\x8d\x95\xe8\xaf\x8d"},  // explanation only
      {"/kAts/", true, "kAts", nullptr},  // found through its stem: no explanation appended
      {"kAt", false, "A", nullptr},       // empty brackets keep first and last letter out
  };
  const long at = 100;
  for (const Case& c : cases) {
    InlinePlan p = planInline(at, fromUtf8(c.annotation), false, c.keepChinese);
    auto under = [&](Span s) { return text::toUtf8(p.inserted.substr(s.start - at, s.length())); };
    EXPECT_TRUE(p.phoneticFont);
    EXPECT_EQ(under(p.phonetic), c.phonetic) << c.annotation;
    if (c.explanation) {
      ASSERT_TRUE(p.explanation) << c.annotation;
      EXPECT_EQ(under(*p.explanation), c.explanation);
    } else {
      EXPECT_FALSE(p.explanation) << c.annotation;
    }
  }
}

TEST(InlineLayout, UnicodeOptionConvertsAndDropsTheFont) {
  InlinePlan p = planInline(0, u"/w3:d/", true, false);
  EXPECT_FALSE(p.phoneticFont);
  EXPECT_EQ(p.inserted, lexicon::KPPtoUnicode(u"/w3:d/"));
  EXPECT_EQ(p.phonetic.start, 1);
  EXPECT_EQ(p.phonetic.end, static_cast<long>(p.inserted.size()) - 1);
  // The explanation stays as written: its letters are not VUD letters.
  p = planInline(0, u"/5ai/(我（I will的缩写）; 字母B)", true, true);
  EXPECT_EQ(p.inserted, u"/ˈai/(我（I will的缩写）; 字母B)");
  // Brackets that are VUD letters too ("[" is ə, "\\" is ɜ) stay brackets.
  EXPECT_EQ(planInline(0, u"[5Apl]", true, false).inserted, u"[ˈæpl]");
  EXPECT_EQ(planInline(0, u"\\w\\:d\\(单词)", true, true).inserted, u"\\wɜːd\\(单词)");
  // The field layout ignores the option: VUD letters always.
  EXPECT_EQ(planField(Placement::Above, u"w", u"/w3:d/").code.substr(27, 4), u"w3:d");
}

class BlankOut : public ::testing::Test {
 protected:
  std::filesystem::path file = std::filesystem::temp_directory_path() / "sonavel-blankout-test.ini";
  platform::SettingsStore store{file};
  void set(const char16_t* k, const char16_t* v) { store.overrideForRun(k, v); }
};

TEST_F(BlankOut, Variants) {
  EXPECT_FALSE(blankOutText(store, u"word"));  // "保留英文" defaults to 1
  set(u"保留英文", u"0");
  EXPECT_EQ(*blankOutText(store, u"word"), u"____");  // solid, one per letter
  set(u"下划线类型", u"1");
  EXPECT_EQ(*blankOutText(store, u"word"), u"_ _ _ _ ");
  set(u"下划线类型", u"2");
  EXPECT_EQ(*blankOutText(store, u"word"), u"w__________");
  set(u"提示首字母", u"0");
  set(u"固定下划线长度", u"3");
  EXPECT_EQ(*blankOutText(store, u"word"), u"___");
  // A hand-edited length outside its range is the default, not 10^8 underscores.
  set(u"固定下划线长度", u"100000000");
  EXPECT_EQ(*blankOutText(store, u"word"), u"__________");
  set(u"下划线类型", u"9");
  EXPECT_EQ(*blankOutText(store, u"word"), u"____");
  set(u"保留空格", u"0");
  EXPECT_EQ(*blankOutText(store, u"word"), u"");
}

TEST(WordGap, FirstLetterKeptOnlyWhenTheCaretIsBeforeIt) {
  EXPECT_EQ(wordGapText(u"apple ", u"a"), u"a__________ ");
  EXPECT_EQ(wordGapText(u"Apple ", u"a"), u"A__________ ");
  EXPECT_EQ(wordGapText(u"apple ", u"p"), u"__________ ");
}

}  // namespace
}  // namespace sonavel::annotation
