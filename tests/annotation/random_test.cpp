// Batch and selection annotation over reproducible random texts of words,
// numbers, Chinese, brackets and punctuation: every run ends, the document
// stays sound, and in the right-of-word placement no character of the text
// is lost or reordered.
#include <gtest/gtest.h>

#include <random>

#include "fixture.h"
#include "text/ustring.h"

namespace sonavel::annotation {
namespace {

using testing::Doc;

// For messages: line ends shown as "|".
std::string show(std::u16string_view t) {
  std::u16string s(t);
  for (char16_t& c : s)
    if (c == u'\n' || c == u'\r') c = u'|';
  return text::toUtf8(s);
}

std::u16string randomText(std::mt19937& rng) {
  static const char16_t* const pieces[] = {
      u"word", u"the", u"cats", u"done.", u"(word", u"a),", u"b.", u"well-known", u"zzxqj", u"12",
      u"中文", u"it\u2019s", u"[x]", u"/", u"\"q\"", u"'a'", u"!", u"?", u"hello,world", u"-",
  };
  std::uniform_int_distribution<int> piece(0, std::size(pieces) - 1), gap(0, 5), count(1, 25);
  std::u16string t;
  for (int i = 0, n = count(rng); i < n; ++i) {
    t += pieces[piece(rng)];
    const int g = gap(rng);
    t += g == 0 ? u"" : g == 5 ? u"\n" : u" ";
  }
  return t;
}

// Whether every character of `original` appears in `result` in order.
// Line ends of the plain text are paragraph marks in the document.
bool keepsEveryCharacter(std::u16string_view original, std::u16string_view result) {
  if (!original.empty() && original.back() == u'\n') original.remove_suffix(1);  // the final mark
  std::size_t at = 0;
  for (char16_t c : original) {
    if (c == u'\n') c = u'\r';
    at = result.find(c, at);
    if (at == std::u16string_view::npos) return false;
    ++at;
  }
  return true;
}

TEST(RandomTexts, BatchInEveryPlacement) {
  std::mt19937 rng(20261222);
  for (int round = 0; round < 40; ++round) {
    const std::u16string t = randomText(rng);
    for (const char16_t* placement : {u"0", u"1", u"2"}) {
      Doc d(t);
      d.set(u"音标位置", placement);
      std::uniform_int_distribution<long> pos(0, static_cast<long>(t.size()));
      long a = pos(rng), b = pos(rng);
      if (a > b) std::swap(a, b);
      if (a == b) b = static_cast<long>(t.size());
      d.select(a, b);
      d.ui.onModal<FrmPY>([](FrmPY& f) {
        f.cmdStart.click();
        f.cmdEnd.click();
      });
      d.batch.ShowBatchDialog();
      ASSERT_NO_THROW(d.model()->check()) << show(t);
      EXPECT_TRUE(d.app->screenUpdating());
      if (placement[0] == u'0') {
        EXPECT_TRUE(keepsEveryCharacter(t, d.text())) << show(t) << " -> " << show(d.text());
      }
    }
  }
}

TEST(RandomTexts, ClickingWordByWordWalksToTheEnd) {
  std::mt19937 rng(7);
  for (int round = 0; round < 30; ++round) {
    const std::u16string t = randomText(rng);
    Doc d(t);
    d.caret(0);
    // Each click annotates or skips one item and moves on, so the caret
    // reaches the end of the text within as many clicks as there are characters.
    for (std::size_t i = 0; i <= t.size() + 1; ++i) d.annotator.AnnotateSelection(false);
    ASSERT_NO_THROW(d.model()->check());
    EXPECT_TRUE(keepsEveryCharacter(t, d.text())) << show(t) << " -> " << show(d.text());
    EXPECT_GE(d.app->selection().start(), static_cast<long>(d.text().size()) - 1) << show(t);
  }
}

}  // namespace
}  // namespace sonavel::annotation
