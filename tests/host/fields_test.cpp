// Fields (code offsets, display, removal) and footnotes (numbering, text).
#include <gtest/gtest.h>

#include "host/eq_field.h"
#include "host/memory_host.h"
#include "host/model.h"
#include "text/ustring.h"

namespace sonavel::host {
namespace {

TEST(Fields, EmptyFieldReplacesTheRangeAndCodeStartsAtOffsetZero) {
  auto app = createMemoryApplication();
  Document& doc = app->openText(u"a word here");
  app->selection().setRange(4, 4);
  RangePtr word = doc.range(2, 6);
  auto field = word->fields()->add(word, -1, std::nullopt, false);
  EXPECT_FALSE(field->showCodes());
  EXPECT_EQ(doc.content()->textWithFieldCodes(), u"a \x13\x15 here\r");
  EXPECT_EQ(doc.content()->text(), u"a  here\r");
  EXPECT_EQ(field->code()->start(), 3);
  EXPECT_EQ(field->code()->text(), u"");
  EXPECT_EQ(app->selection().start(), 2);  // pulled to where the word was

  // Above the word: prefix of 26 characters, then "/" + phonetic + "/".
  const std::u16string a = u"/w3:d/";
  const std::u16string code = u"eq \\a \\ac \\co 1\\vs 0\\hs 0(" + a + u",word)";
  field->code()->setText(code);
  RangePtr c = field->code();
  EXPECT_EQ(c->text(), code);
  RangePtr phonetic = doc.range(c->start() + 27, c->start() + 27 + static_cast<long>(a.size()) - 2);
  EXPECT_EQ(phonetic->text(), u"w3:d");
  phonetic->font().setName(u"Vokalith");
  phonetic->font().setSize(10);
  EXPECT_EQ(c->font().name(), u"");  // mixed now
  EXPECT_EQ(doc.range(c->start() + 26, c->start() + 27)->font().name(), u"宋体");

  auto model = app->activeModel();
  auto info = model->fields(kMainStory);
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0].codeStart, 3);
  EXPECT_EQ(info[0].end, 3 + static_cast<long>(code.size()));
  EXPECT_EQ(doc.fields()->count(), 1);
  EXPECT_THROW(doc.fields()->add(doc.range(0, 1), 3), HostError);
}

TEST(Fields, FieldHandleFollowsEditsAndNoticesRemoval) {
  auto app = createMemoryApplication();
  Document& doc = app->openText(u"x y");
  auto field = doc.fields()->add(doc.range(2, 3), -1, u"eq y");
  doc.range(0, 0)->insertAfter(u"long ");
  EXPECT_EQ(field->code()->text(), u"eq y");
  EXPECT_EQ(field->range()->start(), 7);
  RangePtr near = doc.range(7, 7);
  near->insertAfter(u"!");  // right before the begin mark
  EXPECT_EQ(field->code()->text(), u"eq y");
  field->remove();
  EXPECT_EQ(doc.content()->text(), u"long x !\r");
  EXPECT_THROW(field->code(), HostError);
}

// A field's handle reads its code and extent right after it is made (its
// word wrapped in the code, or the code written in the word's place, marks
// of its own included) and after its code grows.
TEST(Fields, NewFieldHandleFollowsItsCode) {
  struct Case {
    std::u16string code, reads, grown;
  };
  const std::vector<Case> cases = {
      {u"eq \\o(y,x)", u"eq \\o(y,x)", u"eq \\o(zy,x)"},  // the word in the code
      {u"eq \\o(q,x)", u"eq \\o(q,x)", u"eq \\o(zq,x)"},  // the word replaced
      {u"a\x13" u"b\x15" u"(c", u"a b (c", u"a b (zc"},       // marks in a code are plain
      {u"", u"", u"z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text::toUtf8(c.reads));
    auto app = createMemoryApplication();
    Document& doc = app->openText(u"x y w");
    auto field = doc.fields()->add(doc.range(2, 3), -1, c.code);
    const long n = static_cast<long>(c.code.size());
    EXPECT_EQ(field->code()->textWithFieldCodes(), c.reads);
    EXPECT_EQ(field->range()->end(), 2 + n + 2);
    const long at = c.code.empty() ? 3 : 3 + static_cast<long>(c.code.find(u'(')) + 1;
    doc.range(at, at)->insertBefore(u"z");
    EXPECT_EQ(field->code()->textWithFieldCodes(), c.grown);
    EXPECT_EQ(field->range()->end(), 2 + n + 3);
    EXPECT_EQ(doc.content()->textWithFieldCodes().substr(2 + n + 3), u" w\r");
  }
}

// A field made with its code's formats in one edit ends as the field and
// the code's font calls one by one leave it: text, every character's
// format, one undo step that gives the document back; a size the font
// refuses changes nothing. Made without a handle (Document::addField), it
// is the same again.
TEST(Fields, AddWithFormatsSameAsAddThenFormat) {
  struct Case {
    const char* what;
    long start, end;  // the range the field replaces
    std::u16string code;
    std::vector<PieceFormat> pieces;
    long textAt = -1;  // where the range's text stands in the code
  };
  const std::u16string_view font = u"Vokalith";
  const std::vector<Case> cases = {
      {"word in its code", 2, 6, u"eq \\o(/w3:d/,word)",
       {{.offset = 7, .length = 4, .name = {}, .nameAscii = font, .color = 255, .size = 9}}, 13},
      {"word in its code, its place not given", 2, 6, u"eq \\o(/w3:d/,word)",
       {{.offset = 7, .length = 4, .name = {}, .nameAscii = font, .color = 255, .size = 9}}},
      {"a piece over the word", 2, 6, u"eq \\o(/w3:d/,word)",
       {{.offset = 12, .length = 3, .name = {}, .nameAscii = {}, .color = 5, .size = {}}}, 13},
      {"word replaced, clamped pieces", 2, 6, u"eq x",
       {{.offset = 3, .length = 9, .name = u"Xfont", .nameAscii = {}, .color = kUndefined, .size = {}},
        {.offset = -2, .length = 3, .name = {}, .nameAscii = {}, .color = 5, .size = {}}}},
      {"collapsed range, no pieces", 2, 2, u"eq y", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    struct Side {
      std::unique_ptr<MemoryApplication> app = createMemoryApplication();
      Document& doc = app->openText(u"a word here");
      std::pair<std::u16string, std::vector<Format>> state() {
        auto m = app->activeModel();
        std::vector<Format> v;
        for (long i = 0; i < m->length(kMainStory); ++i) v.push_back(m->formatAt(kMainStory, i));
        return {m->text(kMainStory), v};
      }
    } one, calls, alone;
    const auto before = one.state();
    const long steps = one.app->activeModel()->undoSteps();
    one.doc.fields()->addWithFormats(one.doc.range(c.start, c.end), c.code, c.pieces);
    calls.doc.fields()->Fields::addWithFormats(calls.doc.range(c.start, c.end), c.code, c.pieces);
    alone.doc.addField(alone.doc.range(c.start, c.end), c.code, c.pieces, c.textAt);
    EXPECT_EQ(one.state(), calls.state());
    EXPECT_EQ(alone.state(), calls.state());
    ASSERT_EQ(alone.doc.fields()->count(), 1);
    EXPECT_FALSE(alone.doc.fields()->item(1)->showCodes());
    for (Side* side : {&one, &alone}) {
      EXPECT_EQ(side->app->activeModel()->undoSteps(), steps + 1);
      ASSERT_TRUE(side->app->activeModel()->undo());
      EXPECT_EQ(side->state(), before);
    }
  }
  auto app = createMemoryApplication();
  Document& doc = app->openText(u"a word here");
  const std::vector<PieceFormat> bad = {{.offset = 0, .length = 2, .name = {}, .nameAscii = {}, .color = {}, .size = 0}};
  EXPECT_THROW(doc.fields()->addWithFormats(doc.range(2, 6), u"eq word", bad), HostError);
  EXPECT_THROW(doc.addField(doc.range(2, 6), u"eq word", bad, 3), HostError);
  EXPECT_EQ(doc.content()->textWithFieldCodes(), u"a word here\r");
}

// Range.Text is what is displayed: a field reads as its result, so a word
// item over a hyperlink reads "cat", and blanking it out keeps the link.
TEST(Fields, TextIsTheDisplayedResultAndAWholeFieldKeepsItsMarks) {
  auto model = std::make_shared<DocumentModel>();
  Format f;
  model->appendText(kMainStory, u"See ", f);
  model->appendField(kMainStory, u" HYPERLINK \"http://x\" ", std::u16string(u"cat"), f);
  model->appendText(kMainStory, u" and ", f);
  model->appendField(kMainStory, u"eq \\a \\ac \\co 1\\vs 0\\hs 0(/kAt/,cat)", std::nullopt, f);
  model->finishLoading();
  auto app = createMemoryApplication();
  Document& doc = app->open(model);
  EXPECT_EQ(doc.content()->text(), u"See cat and /kAt/ cat\r");
  EXPECT_EQ(doc.content()->textWithFieldCodes(), model->text(kMainStory));
  auto words = doc.content()->words();
  RangePtr link = words->item(2);
  EXPECT_EQ(link->text(), u"cat ");
  EXPECT_EQ(doc.fields()->item(1)->code()->text(), u" HYPERLINK \"http://x\" ");
  doc.fields()->item(1)->setShowCodes(true);
  EXPECT_EQ(link->text(), u" HYPERLINK \"http://x\"  ");
  doc.fields()->item(1)->setShowCodes(false);

  link->setText(u"___ ");
  EXPECT_EQ(doc.content()->text(), u"See ___ and /kAt/ cat\r");
  EXPECT_EQ(doc.fields()->count(), 2);
  EXPECT_EQ(doc.fields()->item(1)->code()->text(), u" HYPERLINK \"http://x\" ");
  EXPECT_EQ(link->text(), u"___ ");
  model->check();
  EXPECT_TRUE(app->undo());
  EXPECT_EQ(doc.content()->text(), u"See cat and /kAt/ cat\r");

  // A field made over the whole link (the layout above or below) goes into
  // its result: the link stays around the annotated word.
  const FieldInfo hyperlink = model->fields(kMainStory)[0];
  RangePtr whole = doc.range(hyperlink.begin, hyperlink.end + 1);
  ASSERT_EQ(whole->textWithFieldCodes(), u"\x13 HYPERLINK \"http://x\" \x14""cat\x15");
  auto eq = doc.fields()->add(whole, -1, std::nullopt, false);
  eq->code()->setText(u"eq \\a(/kAt/,cat)");
  EXPECT_EQ(doc.fields()->count(), 3);
  EXPECT_EQ(doc.fields()->item(1)->code()->text(), u" HYPERLINK \"http://x\" ");
  EXPECT_EQ(doc.content()->text(), u"See /kAt/ cat and /kAt/ cat\r");
  model->check();
}

TEST(EqArray, ElementsTopToBottom) {
  using V = std::vector<std::u16string>;
  struct Case {
    std::u16string code;
    std::optional<V> expected;
  };
  for (const Case& c : std::vector<Case>{
           {u"eq \\a \\ac \\co 1\\vs 0\\hs 0(/w3:d/,word)", V{u"/w3:d/", u"word"}},
           {u" EQ \\a(a\\,b,(c,d))", V{u"a,b", u"(c,d)"}},
           {u"eq \\f(1,2)", std::nullopt},  // a fraction, not an array
           {u"eq \\a(x", std::nullopt},
           {u"PAGE", std::nullopt},
       }) {
    auto got = parseEqArray(c.code);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << text::toUtf8(c.code);
    if (got) EXPECT_EQ(got->elements, *c.expected);
  }
  EXPECT_EQ(parseEqArray(u"eq \\a \\co 2(a,b)")->columns, 2);
  // Column counts of any length (written after the switch or apart from it)
  // saturate instead of overflowing.
  for (std::u16string code : {u"eq \\a \\co99999999999999999999(a,b)", u"eq \\a \\co 99999999999999999999(a,b)"}) {
    auto got = parseEqArray(code);
    ASSERT_TRUE(got) << text::toUtf8(code);
    EXPECT_GT(got->columns, 1000);
    EXPECT_EQ(got->elements, (std::vector<std::u16string>{u"a", u"b"}));
  }
}

TEST(Footnotes, NumberedInDocumentOrderWithTheirText) {
  auto app = createMemoryApplication();
  Document& doc = app->openText(u"first second third");
  Selection& sel = app->selection();
  sel.setRange(12, 12);
  auto second = sel.footnotes().add(sel.range(), std::nullopt, u"second  [s]note");
  sel.setRange(5, 5);
  auto first = sel.footnotes().add(sel.range(), std::nullopt, u"first  [f]");
  EXPECT_EQ(doc.content()->text(), u"first\x02 second\x02 third\r");
  EXPECT_EQ(first->index(), 1);
  EXPECT_EQ(second->index(), 2);
  EXPECT_EQ(second->reference()->start(), 13);
  EXPECT_EQ(doc.footnotes().count(), 2);
  EXPECT_EQ(doc.footnotes().item(2)->range()->text(), u"second  [s]note");

  // The footnote's range is its whole text; formatting goes to that story.
  RangePtr text = first->range();
  EXPECT_EQ(text->storyType(), StoryType::Footnotes);
  text->font().setNameAscii(u"Arial");
  RangePtr inner = text->duplicate();
  inner->setRange(8, 9);
  inner->font().setColor(16711680);
  EXPECT_EQ(inner->text(), u"f");
  EXPECT_EQ(text->font().nameAscii(), u"Arial");
  EXPECT_EQ(doc.content()->font().nameAscii(), u"Times New Roman");

  // The selection can lie in a footnote's story.
  auto model = app->activeModel();
  app->userSelect(0, 3, model->footnotes()[1].story);
  EXPECT_EQ(sel.storyType(), StoryType::Footnotes);
  EXPECT_EQ(sel.words()->first()->text(), u"second  ");
  EXPECT_EQ(sel.range()->storyType(), StoryType::Footnotes);
  sel.setRange(0, 0);

  first->remove();
  EXPECT_EQ(second->index(), 1);
  EXPECT_THROW(sel.footnotes().add(text, std::nullopt, u"x"), HostError);  // not in the main text
  EXPECT_THROW(sel.footnotes().add(sel.range(), u"*", u"x"), HostError);
  doc.range(0, 0)->select();
  EXPECT_EQ(sel.storyType(), StoryType::MainText);
}

}  // namespace
}  // namespace sonavel::host
