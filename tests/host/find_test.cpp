// Find and replace: wildcard constructs, plain search with the apostrophe
// rule, direction and wrap, hidden field codes, replacement forms, and
// invalid patterns.
#include <gtest/gtest.h>

#include <random>

#include "host/memory_host.h"
#include "host/search.h"
#include "text/ustring.h"

namespace sonavel::host {
namespace {

// The first match of a forward wildcard (or plain) search over the whole
// text, or "-" when there is none.
std::u16string firstMatch(std::u16string_view text, const std::u16string& pattern,
                          bool wildcards = true, bool matchCase = false) {
  auto app = createMemoryApplication();
  Document& doc = app->openText(text);
  RangePtr r = doc.content();
  Find& f = r->find();
  f.setText(pattern);
  f.setMatchWildcards(wildcards);
  f.setMatchCase(matchCase);
  return f.execute() ? r->text() : u"-";
}

TEST(Wildcards, EachConstructMatches) {
  struct Case {
    std::u16string pattern, text, expected;
  };
  for (const Case& c : std::vector<Case>{
           {u"[bc]at", u"a cat", u"cat"},
           {u"[a-c]{2}", u"xxcab", u"ca"},
           {u"[!a-z ]", u"ab cD", u"D"},
           {u"o{2,}", u"do foooo", u"oooo"},
           {u"o{1,2}", u"foooo", u"oo"},
           {u"b*d", u"abcdbd", u"bcd"},  // the shortest run
           {u"c?t", u"cut cat", u"cut"},
           {u"^65B", u"xABx", u"AB"},
           {u"\\[x\\]", u"a [x] b", u"[x]"},
           {u"lo@", u"helloo", u"loo"},
           {u"<an>", u"banana an", u"an"},
           {u"[A-Z|a-z|'-|\u2019]{1,}", u"(word done.", u"(word"},
           {u"[\\[/]*[\\]/]", u"see /w3:d/ ok", u"/w3:d/"},
           {u"[!^1-\u9FA5\uFF01-\uFFE5]{1,}", u"ab\uF061\uF062c\u4E2D", u"\uF061\uF062"},
           {u"Cat", u"cat Cat", u"Cat"},  // wildcards are case-sensitive
       }) {
    EXPECT_EQ(firstMatch(c.text, c.pattern), c.expected) << text::toUtf8(c.pattern);
  }
}

TEST(Wildcards, Translation) {
  EXPECT_EQ(translateWildcards(u"[!a-c]{1,}"), u"[^\\x{61}-\\x{63}]{1,}");
  EXPECT_EQ(translateWildcards(u"[\\[/]*[\\]/]"), u"[\\x{5B}\\x{2F}].*?[\\x{5D}\\x{2F}]");
  EXPECT_EQ(translateWildcards(u"^13?"), u"\\x{D}.");
  EXPECT_EQ(translateWildcards(u"[^1-^3]"), u"[\\x{1}-\\x{3}]");
}

TEST(Wildcards, InvalidPatternFailsCleanly) {
  for (std::u16string bad : {u"[abc", u"[z-a]", u"{2}", u"a{3,1}", u"(ab", u"ab)", u"a\\", u"[]",
                             u"a{x}", u"^99999"}) {
    auto app = createMemoryApplication();
    Document& doc = app->openText(u"abc abc");
    RangePtr r = doc.content();
    Find& f = r->find();
    f.setMatchWildcards(true);
    Find::Args args;
    args.findText = bad;
    args.replaceWith = u"";
    args.replace = 2;
    EXPECT_THROW(f.execute(args), HostError) << text::toUtf8(bad);
    EXPECT_EQ(doc.content()->text(), u"abc abc\r");
  }
}

TEST(Wildcards, EndlessBacktrackingStopsWithAnError) {
  auto app = createMemoryApplication();
  Document& doc = app->openText(std::u16string(40, u'a') + u"!");
  RangePtr r = doc.content();
  EXPECT_THROW(r->find().execute({.findText = u"(a@)@b", .matchWildcards = true}), HostError);
  EXPECT_EQ(r->start(), 0);
}

// A run of "*" finds what one "*" finds, and over a long line where nothing
// matches it ends with "not found" instead of the backtracking limit.
TEST(Wildcards, RunsOfStarsMatchAsOne) {
  const std::u16string line = u"the cat sat on the mat, the dog didn't " + std::u16string(60, u'a') + u"\r";
  auto matches = [&](const std::u16string& pattern, bool forward) {
    auto app = createMemoryApplication();
    Document& doc = app->openText(line);
    std::vector<std::pair<long, long>> out;
    RangePtr r = doc.content();
    for (int i = 0; i < 10 && r->find().execute({.findText = pattern, .matchWildcards = true, .forward = forward});
         ++i) {
      out.emplace_back(r->start(), r->end());
      r->collapse(forward ? 0 : 1);
    }
    return out;
  };
  for (bool forward : {true, false}) {
    EXPECT_EQ(matches(u"c**********t", forward), matches(u"c*t", forward));
    EXPECT_EQ(matches(u"(t**)(h)", forward), matches(u"(t*)(h)", forward));
    EXPECT_FALSE(matches(u"c*t", forward).empty());
    EXPECT_NO_THROW(EXPECT_TRUE(matches(u"**********b", forward).empty()));
  }
  // An escaped star stays a star to find.
  EXPECT_EQ(matches(u"\\**", true).size(), 0u);
}

// Any pattern either fails with HostError or searches; none crashes or
// changes the text when nothing matches.
TEST(Wildcards, RandomPatternsNeverCrash) {
  std::mt19937 rng(11);
  const std::u16string alphabet = u"[]!-{},*?@<>()\\^0123ab'\u2019|";
  auto app = createMemoryApplication();
  Document& doc = app->openText(u"ab [b] a-b {1} 0123 it\u2019s a|b");
  const std::u16string original = doc.content()->text();
  for (int i = 0; i < 3000; ++i) {
    std::u16string p;
    for (int k = 1 + rng() % 8; k > 0; --k) p.push_back(alphabet[rng() % alphabet.size()]);
    RangePtr r = doc.content();
    try {
      r->find().execute({.findText = p, .matchWildcards = true, .forward = (i % 2) == 0});
    } catch (const HostError&) {
    }
    ASSERT_EQ(doc.content()->text(), original);
  }
}

// A single set with a repetition is matched without the regular expression
// engine; wrapped in a group it goes through the engine. Both must give the
// same matches, surrogate pairs, unpaired surrogates and bounds included.
TEST(Wildcards, DirectSetRunsMatchLikeTheEngine) {
  std::mt19937 rng(5);
  std::u16string alphabet = u"aZ'-|.( \u2019\u4E2D\uF061\r";
  for (char16_t surrogate : {0xD83D, 0xDE00, 0xDE01}) alphabet.push_back(surrogate);
  const std::u16string patterns[] = {
      u"[A-Z|a-z|'-|\u2019]{1,}", u"[!^1-\u9FA5\uFF01-\uFFE5]{1,}", u"[a-z]", u"[a-z]{2}",
      u"[!a ]@",                  u"[a-zZ]{2,3}",                    u"[^55296-^57343]{1,}",
      u"[!^55357]{2,}",           u"[!^56832-^57343]{1,}",  // a pair is a member, its lone trail is not
  };
  for (const std::u16string& p : patterns) {
    Searcher direct(SearchSpec{p, true});
    Searcher engine(SearchSpec{u"(" + p + u")", true});
    for (int i = 0; i < 200; ++i) {
      // Long enough that a backward search widens its window and cuts runs.
      std::u16string t;
      for (int k = rng() % (i % 4 == 0 ? 120 : 30); k > 0; --k) t.push_back(alphabet[rng() % alphabet.size()]);
      auto doc = DocumentModel::fromPlainText(t);
      const long n = doc->length(kMainStory);
      auto spans = [&](Searcher& se) {
        std::vector<std::pair<long, long>> out;
        for (const Match& m : se.all(*doc, kMainStory, 0, n)) out.push_back({m.start, m.end});
        for (long from : {0L, 2L})
          for (long cut = from; cut <= n; cut += 1 + (i % 3)) {
            auto last = se.last(*doc, kMainStory, from, cut);
            out.push_back(last ? std::pair{last->start, last->end} : std::pair{-1L, -1L});
          }
        return out;
      };
      ASSERT_EQ(spans(direct), spans(engine)) << text::toUtf8(p) << " over " << text::toUtf8(t);
    }
  }
}

TEST(PlainSearch, ApostropheCaseAndWholeWord) {
  struct Case {
    std::u16string pattern, text, expected;
    bool matchCase;
  };
  for (const Case& c : std::vector<Case>{
           {u"it's", u"say it\u2019s", u"it\u2019s", false},
           {u"'a'", u"\u2018a\u2019", u"\u2018a\u2019", false},
           {u"WORD", u"a word", u"word", false},
           {u"WORD", u"a word", u"-", true},
           {u"a.b", u"axb a.b", u"a.b", false},  // no regular-expression meaning
           {u"x^pY", u"x\ny", u"x\ry", false},
           {u"a\\b", u"a\\b", u"a\\b", false},  // a backslash is itself in plain search
       }) {
    EXPECT_EQ(firstMatch(c.text, c.pattern, false, c.matchCase), c.expected)
        << text::toUtf8(c.pattern);
  }
  auto app = createMemoryApplication();
  Document& doc = app->openText(u"cats cat");
  RangePtr r = doc.content();
  r->find().setMatchWholeWord(true);
  ASSERT_TRUE(r->find().execute({.findText = u"cat"}));
  EXPECT_EQ(r->start(), 5);
}

// The batch run's walk: a backward search on the passage, then from each hit
// collapsed to its start, until the start of the document.
TEST(FindDirection, BackwardWalkFindsEachRunOnce) {
  auto app = createMemoryApplication();
  Document& doc = app->openText(u"Say (word done. Then 3 more\u2019s!");
  RangePtr r = doc.range(0, 30);
  Find& f = r->find();
  f.clearFormatting();
  f.setText(u"[A-Z|a-z|'-|\u2019]{1,}");
  f.setMatchWildcards(true);
  f.setForward(false);
  f.setWrap(0);
  std::vector<std::u16string> found;
  while (f.execute()) {
    found.push_back(r->text());
    r->collapse(1);
  }
  EXPECT_EQ(found, (std::vector<std::u16string>{u"more\u2019s", u"3", u"Then", u"done.",
                                                u"(word", u"Say"}));
}

// The runs a backward find lists at once are the ones its executions give
// one by one: over hidden field codes, table cells, surrogates, and runs
// longer than the windows the listing reads in.
TEST(FindDirection, ListedBackwardMatchesAreTheWalksMatches) {
  std::mt19937 rng(11);
  const std::u16string alphabet = u"aZ'-.( \u2019\u4E2D\xE9\xD83D\xDE00";
  for (int i = 0; i < 60; ++i) {
    // Pieces of text between fields (some showing their codes) and the
    // marks of table cells; every tenth story has a run of 9,000 letters.
    auto model = std::make_shared<DocumentModel>();
    for (int piece = 0; piece < 8; ++piece) {
      std::u16string t;
      const int length = i % 10 == 0 && piece == 3 ? 9000 : static_cast<int>(rng() % 80);
      for (int k = 0; k < length; ++k)
        t.push_back(i % 10 == 0 && piece == 3 ? u'a' : alphabet[rng() % alphabet.size()]);
      model->appendText(kMainStory, t, {});
      switch (rng() % 4) {
        case 0: model->appendField(kMainStory, u"eq \\a(x,word)", u"word", {}, piece % 3 == 0); break;
        case 1: model->appendText(kMainStory, u"\r", {}), model->appendCellMark(kMainStory, piece % 2 == 0, {}); break;
        default: break;
      }
    }
    model->finishLoading();
    auto app = createMemoryApplication();
    Document& doc = app->open(model);
    const long end = doc.content()->end();
    const long from = i % 2 ? static_cast<long>(rng() % static_cast<unsigned>(end / 2 + 1)) : end;
    const long to = i % 2 ? std::max(from, end - static_cast<long>(rng() % 5)) : end;
    auto walk = [&](bool listed) {
      RangePtr r = doc.range(from, to);
      Find& find = r->find();
      find.setText(u"[A-Z|a-z|'-|\u2019]{1,}");
      find.setMatchWildcards(true);
      find.setForward(false);
      find.setWrap(0);
      std::vector<std::pair<long, long>> out;
      while (true) {
        if (listed) {
          std::vector<std::pair<long, long>> some;
          EXPECT_TRUE(find.matchesBackward(some, 1 + rng() % 40));
          if (some.empty()) break;
          out.insert(out.end(), some.begin(), some.end());
          r->setRange(some.back().first, some.back().first);
        } else {
          if (!find.execute()) break;
          out.emplace_back(r->start(), r->end());
          r->setRange(r->start(), r->start());
        }
      }
      return out;
    };
    const auto one = walk(false);
    ASSERT_EQ(walk(true), one) << i;
    if (i % 10 == 0) EXPECT_FALSE(one.empty());
  }
  // A forward find is not listed.
  auto app = createMemoryApplication();
  RangePtr r = app->openText(u"one two").content();
  r->find().setText(u"[a-z]{1,}");
  r->find().setMatchWildcards(true);
  std::vector<std::pair<long, long>> out;
  EXPECT_FALSE(r->find().matchesBackward(out, 10));
}

TEST(FindDirection, BackwardGivesTheWholeMatchAForwardScanFinds) {
  struct Case {
    std::u16string text, pattern, expected;
  };
  const std::u16string longWord = u"supercalifragilisticexpialidocious-and-some-more";
  for (const Case& c : std::vector<Case>{
           {u"a " + longWord + u" b", u"[a-z\-]{4,}", longWord},  // longer than any first window
           {u"aXaXa tail", u"aXa", u"aXa"},                       // overlapping candidates
           {u"x" + std::u16string(300, u'y') + u"z", u"x*z", u"x" + std::u16string(300, u'y') + u"z"},
       }) {
    auto app = createMemoryApplication();
    Document& doc = app->openText(c.text);
    long end = static_cast<long>(c.text.size());
    RangePtr r = doc.range(end, end);
    Find& f = r->find();
    f.setForward(false);
    ASSERT_TRUE(f.execute({.findText = c.pattern, .matchWildcards = true}));
    EXPECT_EQ(r->text(), c.expected) << text::toUtf8(c.pattern);
    if (c.pattern == u"aXa") EXPECT_EQ(r->start(), 0);
  }
}

TEST(FindDirection, CollapsedRangeSearchesToTheStoryEndOrStart) {
  auto app = createMemoryApplication();
  Document& doc = app->openText(u"ab x ab x ab");
  struct Case {
    long at;
    bool forward;
    int wrap;
    long expectStart;  // -1: not found
  };
  for (Case c : {Case{1, true, 0, 5}, Case{6, true, 0, 10}, Case{11, true, 0, -1},
                 Case{11, true, 1, 0}, Case{6, false, 0, 0}, Case{0, false, 0, -1},
                 Case{0, false, 1, 10}}) {
    RangePtr r = doc.range(c.at, c.at);
    Find& f = r->find();
    f.setForward(c.forward);
    f.setWrap(c.wrap);
    bool hit = f.execute({.findText = u"ab"});
    EXPECT_EQ(hit ? r->start() : -1, c.expectStart) << c.at << (c.forward ? " fwd" : " back");
  }
  // A non-collapsed range is searched within itself.
  RangePtr inner = doc.range(2, 8);
  EXPECT_TRUE(inner->find().execute({.findText = u"ab"}));
  EXPECT_EQ(inner->start(), 5);
  RangePtr none = doc.range(2, 6);
  EXPECT_FALSE(none->find().execute({.findText = u"ab"}));
  EXPECT_EQ(none->start(), 2);  // unchanged after a miss
}

TEST(FindFields, NoMatchInsideAHiddenCode) {
  auto app = createMemoryApplication();
  Document& doc = app->openText(u"word here");
  auto field = doc.fields()->add(doc.range(0, 4));
  field->code()->setText(u"eq \\a(here,word)");
  RangePtr r = doc.content();
  ASSERT_TRUE(r->find().execute({.findText = u"here"}));
  EXPECT_GT(r->start(), field->range()->end() - 1);
  r = doc.content();
  EXPECT_FALSE(r->find().execute({.findText = u"word"}));
  field->setShowCodes(true);
  r = doc.content();
  EXPECT_TRUE(r->find().execute({.findText = u"word"}));
  EXPECT_EQ(r->start(), field->code()->start() + 11);
}

TEST(FindFields, BackwardWalkSkipsAnnotatedWords) {
  auto app = createMemoryApplication();
  Document& doc = app->openText(u"one two three");
  RangePtr r = doc.content();
  Find& f = r->find();
  f.setText(u"[A-Za-z]{1,}");
  f.setMatchWildcards(true);
  f.setForward(false);
  std::vector<std::u16string> found;
  while (f.execute()) {
    found.push_back(r->text());
    auto field = r->fields()->add(r);
    field->code()->setText(u"eq \\a \\ac(x," + found.back() + u")");
    r->collapse(1);
  }
  EXPECT_EQ(found, (std::vector<std::u16string>{u"three", u"two", u"one"}));
  EXPECT_EQ(doc.fields()->count(), 3);
}

TEST(Replace, AllWithTextNothingOrFormatOnly) {
  auto app = createMemoryApplication();
  // Removing bracketed annotations from a selection.
  Document& doc = app->openText(u"a /w3:d/(\u8BCD) [x] 2008/10/01 end");
  Selection& sel = app->selection();
  sel.setRange(0, 29);
  Find& f = sel.find();
  f.clearFormatting();
  f.replacement().clearFormatting();
  ASSERT_TRUE(f.execute({.findText = u"[\\[/]*[\\]/]", .matchWildcards = true,
                         .replaceWith = u"", .replace = 2}));
  EXPECT_EQ(doc.content()->text(), u"a (\u8BCD)  200801 end\r");

  // Formatting only: each match keeps its text and takes the font.
  Document& doc2 = app->openText(u"ab\uF061\uF062c \u4E2D\uFF01\uF063");
  RangePtr all = doc2.content();
  Find& g = all->find();
  g.setMatchWildcards(true);
  g.setFormat(true);
  g.replacement().font().setName(u"Vokalith");
  ASSERT_TRUE(g.execute({.findText = u"[!^1-\u9FA5\uFF01-\uFFE5]{1,}", .replaceWith = u"",
                         .replace = 2}));
  EXPECT_EQ(doc2.content()->text(), u"ab\uF061\uF062c \u4E2D\uFF01\uF063\r");
  std::u16string fonts;
  for (long i = 0; i < 9; ++i) fonts += doc2.range(i, i + 1)->font().name() == u"Vokalith" ? u'V' : u'-';
  EXPECT_EQ(fonts, u"--VV----V");

  // Straight quotes over the whole text from an insertion point, wrapping.
  Document& doc3 = app->openText(u"it\u2019s \u2018so\u2019 \u201Cx\u201D");
  Selection& s3 = app->selection();
  s3.setRange(5, 5);
  Find& q = s3.find();
  ASSERT_TRUE(q.execute({.findText = u"'", .matchCase = false, .matchWholeWord = false,
                         .matchWildcards = false, .forward = true, .wrap = 1, .format = false,
                         .replaceWith = u"'", .replace = 2, .matchByte = true}));
  EXPECT_EQ(doc3.content()->text(), u"it's 'so' \u201Cx\u201D\r");

  // Wildcard groups in the replacement.
  Document& doc4 = app->openText(u"John Smith");
  RangePtr r4 = doc4.content();
  ASSERT_TRUE(r4->find().execute({.findText = u"([A-Z][a-z]@) ([A-Z][a-z]@)",
                                  .matchWildcards = true, .replaceWith = u"\\2, \\1",
                                  .replace = 2}));
  EXPECT_EQ(doc4.content()->text(), u"Smith, John\r");

  // Plain replacement text is taken as it stands, but for ^ codes.
  Document& doc5 = app->openText(u"a/b");
  RangePtr r5 = doc5.content();
  ASSERT_TRUE(r5->find().execute({.findText = u"/", .replaceWith = u"\\1^&^t", .replace = 2}));
  EXPECT_EQ(doc5.content()->text(), u"a\\1/\tb\r");
}

}  // namespace
}  // namespace sonavel::host
