// Ranges and the selection: the live-range rule through the host objects,
// writable boundaries, text replacement, fonts, and a random run of edits
// with live ranges and fields in place.
#include <gtest/gtest.h>

#include <random>

#include "host/memory_host.h"
#include "text/ustring.h"

namespace sonavel::host {
namespace {

struct Fixture {
  std::unique_ptr<MemoryApplication> app = createMemoryApplication();
  Document& doc;
  explicit Fixture(std::u16string_view text) : doc(app->openText(text)) {}
};

TEST(LiveRange, MovesWithEditsElsewhere) {
  // The watched range is "world" [6, 11) of "hello world".
  struct Case {
    const char* what;
    long start, end;          // the span edited
    std::u16string text;      // what replaces it
    long expectStart, expectEnd;
  };
  for (const Case& c : std::vector<Case>{
           {"insert before", 0, 0, u">>", 8, 13},
           {"insert at its start", 6, 6, u"x", 6, 12},  // a boundary equal to p stays
           {"insert at its end", 11, 11, u"!", 6, 11},
           {"insert inside", 8, 8, u"--", 6, 13},
           {"delete before", 0, 2, u"", 4, 9},
           {"delete over its start", 4, 8, u"", 4, 7},
           {"delete inside", 7, 9, u"", 6, 9},
           {"delete all of it", 5, 12, u"", 5, 5},
           {"replace over its end", 9, 12, u"LDS", 6, 9},
           {"replace before", 0, 5, u"hi", 3, 8},
       }) {
    Fixture f(u"hello world");
    RangePtr watched = f.doc.range(6, 11);
    f.doc.range(c.start, c.end)->setText(c.text);
    EXPECT_EQ(watched->start(), c.expectStart) << c.what;
    EXPECT_EQ(watched->end(), c.expectEnd) << c.what;
  }
}

TEST(LiveRange, InsertingRangeCoversNewText) {
  Fixture f(u"hello world");
  RangePtr r = f.doc.range(0, 5);
  r->insertAfter(u"!!");
  EXPECT_EQ(r->text(), u"hello!!");
  r->setText(u"bye");
  EXPECT_EQ(r->start(), 0);
  EXPECT_EQ(r->text(), u"bye");
  RangePtr p = f.doc.range(4, 4);
  p->insertAfter(u"[x]");
  EXPECT_EQ(p->text(), u"[x]");
  p->insertBefore(u"<");
  EXPECT_EQ(p->text(), u"<[x]");
  p->collapse(1);
  EXPECT_EQ(p->end(), p->start());
  EXPECT_EQ(f.doc.content()->text(), u"bye <[x]world\r");
}

TEST(LiveRange, SelectionMovesLikeARange) {
  Fixture f(u"one two three");
  Selection& sel = f.app->selection();
  sel.setRange(4, 7);
  EXPECT_EQ(sel.type(), 2);
  f.doc.range(0, 0)->insertAfter(u"zero ");
  EXPECT_EQ(sel.text(), u"two");
  sel.setText(u"2");
  EXPECT_EQ(sel.start(), 9);
  EXPECT_EQ(sel.end(), 10);
  sel.collapse(1);
  EXPECT_EQ(sel.type(), 1);

  auto model = std::make_shared<DocumentModel>();
  model->appendText(kMainStory, u"pic ", Format{});
  model->appendObject(kMainStory, 5, Format{});
  model->finishLoading();
  f.app->open(model);
  f.app->selection().setRange(4, 5);
  EXPECT_EQ(f.app->selection().type(), 7);
}

TEST(LiveRange, BoundariesAreClampedOrRefused) {
  Fixture f(u"abc");
  RangePtr r = f.doc.range(1, 999);
  EXPECT_EQ(r->end(), 4);  // the story's length, final paragraph mark included
  r->setStart(3);
  r->setEnd(2);  // before the start: the start follows
  EXPECT_EQ(r->start(), 2);
  EXPECT_EQ(f.doc.range(3, 1)->start(), 1);
  EXPECT_THROW(f.doc.range(-1, 2), HostError);
  EXPECT_THROW(r->setStart(-5), HostError);
  f.doc.content()->setText(u"");
  EXPECT_EQ(f.doc.content()->text(), u"\r");
  RangePtr end = f.doc.range(1, 1);  // after the final paragraph mark
  end->insertAfter(u"tail");
  EXPECT_EQ(end->text(), u"tail");
  EXPECT_EQ(f.doc.content()->text(), u"tail\r");
}

TEST(Font, MixedReadsUndefinedAndWritesEveryCharacter) {
  Fixture f(u"red and plain");
  f.doc.range(0, 3)->font().setColor(255);
  f.doc.range(0, 3)->font().setName(u"Vokalith");
  RangePtr all = f.doc.range(0, 13);
  EXPECT_EQ(all->font().color(), kUndefined);
  EXPECT_EQ(all->font().name(), u"");
  EXPECT_EQ(all->font().size(), 10.5);
  EXPECT_EQ(f.doc.range(0, 3)->font().color(), 255);
  EXPECT_EQ(f.doc.range(0, 3)->font().nameAscii(), u"Vokalith");  // Name covers every script
  f.doc.range(4, 7)->font().setNameAscii(u"Arial");
  EXPECT_EQ(f.doc.range(4, 7)->font().name(), u"宋体");
  all->font().setSize(12);
  EXPECT_EQ(all->font().size(), 12);
  // Text typed after "red" takes its format.
  RangePtr after = f.doc.range(3, 3);
  after->insertAfter(u"dish");
  EXPECT_EQ(after->font().color(), 255);
}

TEST(Font, InsertionPointFontIsWhatIsTypedNext) {
  Fixture f(u"ab");
  f.app->selection().setRange(1, 1);
  f.app->selection().font().setName(u"Vokalith");
  EXPECT_EQ(f.app->selection().font().name(), u"Vokalith");
  EXPECT_EQ(f.doc.range(0, 2)->font().name(), u"宋体");  // nothing written yet
  f.app->userType(u"x");
  EXPECT_EQ(f.doc.range(1, 2)->text(), u"x");
  EXPECT_EQ(f.doc.range(1, 2)->font().name(), u"Vokalith");
}

TEST(Undo, OneCommandIsOneStep) {
  Fixture f(u"hello world");
  auto model = f.app->activeModel();
  long before = model->undoSteps();
  {
    CommandScope cmd(*f.app, u"标注");
    RangePtr w = f.doc.range(0, 5);
    w->insertAfter(u"/h/");
    f.doc.range(5, 8)->font().setColor(16711680);
    w->fields()->add(f.doc.range(6, 11));
  }
  EXPECT_EQ(model->undoSteps(), before + 1);
  ASSERT_TRUE(model->undo());
  EXPECT_EQ(f.doc.content()->text(), u"hello world\r");
  EXPECT_EQ(f.doc.content()->font().color(), kColorAutomatic);
}

// Text inserted with its pieces' formats in one edit ends as the insertion
// and the font setters one by one leave it: text, every character's format,
// the range, and (with a watcher) the same events over the same states.
TEST(InsertWithFormats, SameAsInsertThenFormat) {
  struct Case {
    const char* what;
    long start, end;  // the range inserted after
    std::u16string text;
    std::vector<PieceFormat> pieces;
  };
  const std::u16string_view font = u"Vokalith", other = u"Xfont";
  const std::vector<Case> cases = {
      {"after a word, two pieces", 5, 5, u"/hə/(喂)",
       {{.offset = 0, .length = 4, .nameAscii = font, .color = 255}, {.offset = 4, .length = 4, .color = 0xFF0000}}},
      {"after a coloured range", 0, 5, u"[x]", {{.offset = 1, .length = 1, .nameAscii = font, .color = 255}}},
      {"at the end of the main text", 12, 12, u" end", {{.offset = 1, .length = 3, .color = 99}}},
      {"overlapping, clamped, name and size", 6, 6, u"ab\x13" u"cd",
       {{.offset = 0, .length = 3, .name = other, .size = 20},
        {.offset = 2, .length = 9, .nameAscii = font, .color = kUndefined},
        {.offset = 4, .length = 0, .color = 5}}},
  };
  for (bool watched : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (watched ? ", watched" : ""));
      struct Side {
        Fixture f{u"hello world"};
        std::shared_ptr<DocumentModel> model = f.app->activeModel();
        std::vector<std::tuple<int, long, long, std::vector<Format>>> events;
        RangePtr r;
        std::vector<Format> formats() const {
          std::vector<Format> v;
          for (long i = 0; i < model->length(kMainStory); ++i) v.push_back(model->formatAt(kMainStory, i));
          return v;
        }
      } one, byCalls;
      for (Side* side : {&one, &byCalls}) {
        side->f.doc.range(0, 5)->font().setColor(255);
        side->r = side->f.doc.range(c.start, c.end);
        if (watched)
          side->model->onEdit = [side](const EditEvent& e) {
            std::vector<Format> v;
            for (long i = e.start; i < e.start + e.length; ++i) v.push_back(side->model->formatAt(e.story, i));
            side->events.emplace_back(e.kind, e.start, e.length, v);
          };
      }
      one.r->insertAfterWithFormats(c.text, c.pieces);
      byCalls.r->Range::insertAfterWithFormats(c.text, c.pieces);
      EXPECT_EQ(one.model->text(kMainStory), byCalls.model->text(kMainStory));
      EXPECT_EQ(one.formats(), byCalls.formats());
      EXPECT_EQ(one.r->start(), byCalls.r->start());
      EXPECT_EQ(one.r->end(), byCalls.r->end());
      EXPECT_EQ(one.events, byCalls.events);
      if (watched) EXPECT_GT(one.events.size(), 1u);
      one.model->check();
    }
  }
}

// One undo step takes the insertion and its formats out; done again it
// gives the same document. A size the font refuses changes nothing.
TEST(InsertWithFormats, OneUndoStepAndRefusedSize) {
  Fixture f(u"the cat sat");
  auto model = f.app->activeModel();
  auto state = [&] {
    std::vector<Format> v;
    for (long i = 0; i < model->length(kMainStory); ++i) v.push_back(model->formatAt(kMainStory, i));
    return std::pair(model->text(kMainStory), v);
  };
  const std::vector<PieceFormat> pieces = {{.offset = 0, .length = 5, .nameAscii = u"Vokalith", .color = 255},
                                           {.offset = 5, .length = 3, .color = 0xFF}};
  const auto before = state();
  const long steps = model->undoSteps();
  f.doc.range(7, 7)->insertAfterWithFormats(u"/kæt/(猫)", pieces);
  const auto done = state();
  EXPECT_EQ(done.first, u"the cat/kæt/(猫) sat\r");
  EXPECT_EQ(model->undoSteps(), steps + 1);
  ASSERT_TRUE(model->undo());
  EXPECT_EQ(state(), before);
  f.doc.range(7, 7)->insertAfterWithFormats(u"/kæt/(猫)", pieces);
  EXPECT_EQ(state(), done);

  const long now = model->undoSteps();
  EXPECT_THROW(f.doc.range(3, 3)->insertAfterWithFormats(u"x", std::vector<PieceFormat>{{.offset = 0, .length = 1, .size = 0}}),
               HostError);
  EXPECT_EQ(state(), done);
  EXPECT_EQ(model->undoSteps(), now);
}

// Several font properties set at once leave what the setters one by one
// leave, over mixed formats and on a collapsed selection (the format of
// what is typed next); a size the font refuses changes nothing.
TEST(FontProperties, SameAsTheSettersOneByOne) {
  using P = Font::Properties;
  const std::u16string_view font = u"Vokalith", other = u"Xfont";
  const std::vector<std::pair<const char*, P>> cases = {
      {"latin font, colour, size", {.nameAscii = font, .color = 255, .size = 9}},
      {"name then latin font", {.name = other, .nameAscii = font}},
      {"undefined colour", {.color = kUndefined, .size = 30}},
      {"nothing", {}},
  };
  for (const auto& [what, p] : cases) {
    SCOPED_TRACE(what);
    Fixture one(u"hello world"), calls(u"hello world");
    auto formats = [](Fixture& f) {
      f.app->selection().setText(u"t");  // typed with the selection's format
      std::vector<Format> v;
      auto m = f.app->activeModel();
      for (long i = 0; i < m->length(kMainStory); ++i) v.push_back(m->formatAt(kMainStory, i));
      return v;
    };
    for (Fixture* f : {&one, &calls}) {
      f->doc.range(3, 8)->font().setColor(0xFF00);
      f->app->selection().setRange(11, 11);
    }
    one.doc.range(1, 6)->font().set(p);
    one.app->selection().font().set(p);
    calls.doc.range(1, 6)->font().Font::set(p);
    calls.app->selection().font().Font::set(p);
    EXPECT_EQ(formats(one), formats(calls));
  }
  Fixture f(u"hello world");
  const long steps = f.app->activeModel()->undoSteps();
  EXPECT_THROW(f.doc.range(0, 5)->font().set({.name = {}, .nameAscii = {}, .color = 5, .size = 0}), HostError);
  EXPECT_EQ(f.doc.range(0, 5)->font().color(), kColorAutomatic);
  EXPECT_EQ(f.app->activeModel()->undoSteps(), steps);
}

// Random edits through ranges, with live ranges, the selection and fields in
// place: after every step the model's invariants hold (text and formatting
// in step, field marks paired, every live position inside its story).
TEST(LiveRange, RandomEditsKeepTheModelSound) {
  std::mt19937 rng(7);
  Fixture f(u"The quick brown fox jumps over the lazy dog.\nSecond paragraph here.");
  auto model = f.app->activeModel();
  std::vector<RangePtr> live;
  for (int i = 0; i < 6; ++i) live.push_back(f.doc.range(i * 5, i * 5 + 3));
  std::vector<std::shared_ptr<Field>> fields;
  auto pos = [&] { return static_cast<long>(rng() % (model->length(kMainStory) + 1)); };
  for (int step = 0; step < 4000; ++step) {
    long a = pos(), b = pos();
    if (a > b) std::swap(a, b);
    switch (rng() % 7) {
      case 0: f.doc.range(a, a)->insertAfter(u"ab "); break;
      case 1: f.doc.range(a, std::min(b, a + 6))->setText(u""); break;
      case 2: f.doc.range(a, std::min(b, a + 4))->setText(u"xyz"); break;
      case 3: f.doc.range(a, b)->font().setColor(static_cast<long>(rng() % 3)); break;
      case 4: {
        auto field = f.doc.range(a, std::min(b, a + 3))->fields()->add(f.doc.range(a, std::min(b, a + 3)));
        field->code()->setText(u"eq \\a \\ac(x,y)");
        fields.push_back(field);
        break;
      }
      case 5: f.app->selection().setRange(a, b); f.app->selection().setText(u"s"); break;
      case 6: live[rng() % live.size()]->setRange(a, b); break;
    }
    if (fields.size() > 8) fields.erase(fields.begin());
    model->check();
    for (const RangePtr& r : live) {
      ASSERT_LE(r->start(), r->end());
      ASSERT_LE(r->end(), model->length(kMainStory));
    }
    if (step % 50 == 0) {
      // Word items tile the text and never split a field.
      auto words = f.doc.content()->words();
      long at = 0;
      for (long i = 1; i <= words->count(); ++i) {
        RangePtr w = words->item(i);
        ASSERT_EQ(w->start(), at) << "step " << step;
        at = w->end();
      }
      ASSERT_EQ(at, model->length(kMainStory));
      for (const FieldInfo& fi : model->fields(kMainStory)) {
        RangePtr inField = f.doc.range(fi.begin + 1, fi.begin + 1);
        ASSERT_LE(inField->words()->first()->start(), fi.begin);
        ASSERT_GT(inField->words()->first()->end(), fi.end);
      }
    }
  }
}

// Font writes over spans of mixed formatting change only the property
// written, character by character, however often the same change recurs.
TEST(FontWrite, ChangesOnlyThePropertyWrittenOverMixedSpans) {
  Fixture f(u"aaaa bbbb cccc");
  auto model = f.app->activeModel();
  auto formats = [&] {
    std::u16string s;
    for (long i = 0; i < 14; ++i) {
      const Format& x = model->formatAt(kMainStory, i);
      s += text::number(x.color) + u"/" + x.nameAscii.substr(0, 1) + u"/" + text::number(static_cast<long>(x.size)) + u" ";
    }
    return s;
  };
  f.doc.range(0, 5)->font().setColor(255);
  f.doc.range(2, 12)->font().setNameAscii(u"Xfont");
  f.doc.range(10, 14)->font().setNameAscii(u"Xfont");
  f.doc.range(4, 7)->font().setSize(20);
  f.doc.range(6, 14)->font().setColor(255);
  const std::u16string a = text::number(kColorAutomatic);
  EXPECT_EQ(formats(), u"255/T/10 255/T/10 255/X/10 255/X/10 255/X/20 " + a + u"/X/20 255/X/20 255/X/10 "
                       u"255/X/10 255/X/10 255/X/10 255/X/10 255/X/10 255/X/10 ");
  f.doc.range(0, 3)->font().setName(u"Yfont");
  EXPECT_EQ(model->formatAt(kMainStory, 2).name, u"Yfont");
  EXPECT_EQ(model->formatAt(kMainStory, 2).nameAscii, u"Yfont");
  EXPECT_EQ(model->formatAt(kMainStory, 3).name, u"宋体");
  EXPECT_EQ(f.doc.range(0, 14)->font().color(), kUndefined);
}

// Random commands, each one undo step: undoing gives back the text and
// formatting as they were before the command.
TEST(Undo, RandomCommandsUndoToTheirSnapshots) {
  std::mt19937 rng(99);
  Fixture f(u"Undo me, word by word, and field by field.");
  auto model = f.app->activeModel();
  auto snapshot = [&] {
    std::u16string s = model->text(kMainStory);
    for (const FormatRun& r : model->runs(kMainStory))
      s += u"|" + text::number(r.length) + u":" + text::number(r.format.color);
    return s;
  };
  std::vector<std::u16string> before;
  for (int step = 0; step < 600; ++step) {
    long n = model->length(kMainStory);
    long a = static_cast<long>(rng() % n);
    long b = std::min(n - 1, a + 1 + static_cast<long>(rng() % 5));
    if (before.size() < 90 && rng() % 4 != 0) {
      before.push_back(snapshot());
      CommandScope cmd(*f.app, u"随机");
      switch (rng() % 4) {
        case 0: f.doc.range(a, a)->insertAfter(u"new "); break;
        case 1: f.doc.range(a, std::max(a + 1, b))->setText(u"Z"); break;
        case 2: f.doc.range(a, std::max(a + 1, b))->font().setColor(static_cast<long>(step)); break;
        case 3: {
          auto field = f.doc.fields()->add(f.doc.range(a, b));
          field->code()->setText(u"eq x");
          break;
        }
      }
    } else if (!before.empty()) {
      ASSERT_TRUE(model->undo());
      ASSERT_EQ(snapshot(), before.back()) << "step " << step;
      before.pop_back();
      model->check();
    }
  }
}

}  // namespace
}  // namespace sonavel::host

namespace sonavel::host {
namespace {

// A selection over more than one cell takes whole cells (the rectangle from
// its first cell to its last), and one from a table to outside it whole
// rows, as the word processor's does; a range stays as set.
TEST(Selection, AcrossTableCellsTakesWholeCells) {
  // "Words" then a table of two rows of two cells, then "after":
  //   0 Words\r | 6 cat\r\a 11 猫\r\a 14 \r\a | 16 dog\r\a 21 狗\r\a 24 \r\a | 26 after\r
  auto model = std::make_shared<DocumentModel>();
  Format f;
  model->appendText(kMainStory, u"Words\r", f);
  for (const char16_t* row : {u"cat", u"dog"}) {
    model->appendText(kMainStory, std::u16string(row) + u"\r", f);
    model->appendCellMark(kMainStory, false, f);
    model->appendText(kMainStory, row[0] == u'c' ? u"猫\r" : u"狗\r", f);
    model->appendCellMark(kMainStory, false, f);
    model->appendText(kMainStory, u"\r", f);
    model->appendCellMark(kMainStory, true, f);
  }
  model->appendText(kMainStory, u"after", f);
  model->finishLoading();
  ASSERT_EQ(model->text(kMainStory).substr(16, 3), u"dog");
  auto app = createMemoryApplication();
  Document& doc = app->open(model);

  struct Case {
    const char* what;
    long start, end, expectStart, expectEnd;
  } cases[] = {
      {"inside one cell", 6, 8, 6, 8},
      {"one whole cell with its mark", 6, 11, 6, 11},
      {"two cells of a row", 7, 12, 6, 14},
      {"backwards over two cells of a row", 12, 7, 6, 14},
      {"a rectangle: top right to bottom left", 11, 17, 6, 24},
      {"into the second row's end", 7, 25, 6, 26},
      {"from the table to after it: whole rows", 7, 28, 6, 28},
      {"from before the table into it: whole rows", 2, 17, 2, 26},
      {"over the whole table", 2, 28, 2, 28},
      {"outside the table", 27, 29, 27, 29},
  };
  for (const Case& c : cases) {
    app->userSelect(c.start, c.end);
    EXPECT_EQ(app->selection().start(), c.expectStart) << c.what;
    EXPECT_EQ(app->selection().end(), c.expectEnd) << c.what;
    app->selection().setRange(0, 0);
    app->selection().setRange(c.start, c.end);
    EXPECT_EQ(app->selection().end(), c.expectEnd) << c.what << " (by code)";
  }
  // Moving one end across a cell widens too.
  app->selection().setRange(7, 8);
  app->selection().setEnd(12);
  EXPECT_EQ(app->selection().start(), 6);
  EXPECT_EQ(app->selection().end(), 14);
  RangePtr r = doc.range(7, 12);
  EXPECT_EQ(r->start(), 7);
  EXPECT_EQ(r->end(), 12);
}

// With a table inside a cell, the innermost table holding both ends decides.
TEST(Selection, InANestedTableTheInnermostTableDecides) {
  //   0 dog\r\a | 5 狗\r [7 puppy\r\a 14 小狗\r\a 18 \r\a] 20 see\r\a | 25 \r\a  27 end\r
  auto model = std::make_shared<DocumentModel>();
  Format f;
  auto mark = [&](bool rowEnd, int depth) { model->appendCellMark(kMainStory, rowEnd, f, 0, depth); };
  model->appendText(kMainStory, u"dog\r", f);
  mark(false, 0);
  model->appendText(kMainStory, u"狗\rpuppy\r", f);
  mark(false, 1);
  model->appendText(kMainStory, u"小狗\r", f);
  mark(false, 1);
  model->appendText(kMainStory, u"\r", f);
  mark(true, 1);
  model->appendText(kMainStory, u"see\r", f);
  mark(false, 0);
  model->appendText(kMainStory, u"\r", f);
  mark(true, 0);
  model->appendText(kMainStory, u"end", f);
  model->finishLoading();
  ASSERT_EQ(model->text(kMainStory).substr(20, 3), u"see");
  auto app = createMemoryApplication();
  app->open(model);
  struct Case {
    const char* what;
    long start, end, expectStart, expectEnd;
  } cases[] = {
      {"inside an inner cell", 7, 9, 7, 9},
      {"two inner cells", 8, 15, 7, 18},
      {"from the outer cell's text into the inner table", 5, 9, 5, 20},
      {"over the whole inner table in its cell", 5, 22, 5, 22},
      {"from the next outer cell into the inner table", 1, 9, 0, 25},
  };
  for (const Case& c : cases) {
    app->userSelect(c.start, c.end);
    EXPECT_EQ(app->selection().start(), c.expectStart) << c.what;
    EXPECT_EQ(app->selection().end(), c.expectEnd) << c.what;
  }
}

}  // namespace
}  // namespace sonavel::host
