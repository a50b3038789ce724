// The document model: the boundary rule, building and reading stories,
// undo groups, and a long random run of edits checked against a plain copy.
#include <gtest/gtest.h>

#include <random>
#include <tuple>

#include "host/model.h"

namespace sonavel::host {
namespace {

TEST(BoundaryRule, InsertAndErase) {
  struct Case {
    long boundary, at, length, expected;
  };
  // Insertion of `length` at `at`.
  for (Case c : {Case{5, 5, 3, 5}, Case{6, 5, 3, 9}, Case{4, 5, 3, 4}, Case{0, 0, 2, 0}}) {
    EXPECT_EQ(moveForInsert(c.boundary, c.at, c.length), c.expected)
        << c.boundary << " insert at " << c.at;
  }
  // Deletion of [start, end) given as (at, length).
  for (Case c : {Case{2, 3, 4, 2}, Case{3, 3, 4, 3}, Case{5, 3, 4, 3}, Case{7, 3, 4, 3},
                 Case{8, 3, 4, 4}}) {
    EXPECT_EQ(moveForErase(c.boundary, c.at, c.at + c.length), c.expected)
        << c.boundary << " erase from " << c.at;
  }
}

TEST(DocumentModel, PlainTextGivesParagraphs) {
  for (auto [in, out] : std::vector<std::pair<std::u16string, std::u16string>>{
           {u"a\nb", u"a\rb\r"}, {u"a\r\nb\r\n", u"a\rb\r"}, {u"", u"\r"}, {u"x\ry", u"x\ry\r"},
           {u"a\x13" u"b\x15\x02", u"a b  \r"}}) {
    auto doc = DocumentModel::fromPlainText(in);
    EXPECT_EQ(doc->text(kMainStory), out);
    doc->check();
  }
}

TEST(DocumentModel, BuildsAndReadsStories) {
  DocumentModel doc;
  Format plain;
  Format red = plain;
  red.color = 255;
  doc.appendText(kMainStory, u"See ", plain);
  doc.appendText(kMainStory, u"this", red);
  StoryId note = doc.appendFootnote(plain, 7);
  doc.appendText(note, u"a note", plain);
  doc.appendField(kMainStory, u"eq x", u"res", plain, false, 3);
  doc.appendObject(kMainStory, 42, plain);
  doc.appendText(kMainStory, u"\r", plain);
  doc.finishLoading();
  doc.check();

  EXPECT_EQ(doc.text(kMainStory), u"See this\x02\x13" u"eq x\x14" u"res\x15\xFFFC\r");
  auto runs = doc.runs(kMainStory);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].length, 4);
  EXPECT_EQ(runs[1].start, 4);
  EXPECT_EQ(runs[1].format.color, 255);

  auto fields = doc.fields(kMainStory);
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0].begin, 9);
  EXPECT_EQ(fields[0].separator, 14);
  EXPECT_EQ(fields[0].end, 18);
  EXPECT_EQ(fields[0].codeStart, 10);
  EXPECT_EQ(fields[0].codeEnd, 14);
  EXPECT_EQ(fields[0].tag, 3);

  auto notes = doc.footnotes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].reference, 8);
  EXPECT_EQ(notes[0].number, 1);
  EXPECT_EQ(notes[0].tag, 7);
  EXPECT_EQ(doc.text(notes[0].story), u"a note");

  auto objects = doc.objects(kMainStory);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].position, 19);
  EXPECT_EQ(objects[0].id, 42);
}

TEST(DocumentModel, LoadingDropsUnpairedFieldMarks) {
  DocumentModel doc;
  Format f;
  doc.appendFieldEnd(kMainStory, f);
  doc.appendText(kMainStory, u"ab", f);
  doc.appendFieldBegin(kMainStory, f);
  doc.appendText(kMainStory, u"cd", f);
  doc.finishLoading();
  doc.check();
  EXPECT_EQ(doc.text(kMainStory), u"abcd\r");
}

TEST(DocumentModel, MainTextKeepsItsFinalParagraphMark) {
  auto doc = DocumentModel::fromPlainText(u"abc");
  doc->erase(kMainStory, 0, 4);
  EXPECT_EQ(doc->text(kMainStory), u"\r");
  EXPECT_EQ(doc->insert(kMainStory, 1, u"x", Format{}), 0);
  EXPECT_EQ(doc->text(kMainStory), u"x\r");
}

TEST(DocumentModel, UndoRevertsOneGroup) {
  auto doc = DocumentModel::fromPlainText(u"hello world");
  Anchor a;
  doc->attach(a, kMainStory, 6);
  doc->beginGroup(u"command");
  doc->insert(kMainStory, 5, u",", Format{});
  doc->changeFormat(kMainStory, 0, 5, [](Format& f) { f.color = 255; });
  doc->erase(kMainStory, 7, 12);
  doc->endGroup();
  doc->insert(kMainStory, 0, u">", Format{});
  EXPECT_EQ(doc->text(kMainStory), u">hello, \r");
  ASSERT_TRUE(doc->undo());
  EXPECT_EQ(doc->text(kMainStory), u"hello, \r");
  ASSERT_TRUE(doc->undo());
  EXPECT_EQ(doc->text(kMainStory), u"hello world\r");
  EXPECT_EQ(doc->formatAt(kMainStory, 0).color, kColorAutomatic);
  doc->check();
  doc->detach(a);
}

TEST(DocumentModel, UndoOfFormatChangesInARowOnOneSpan) {
  auto doc = DocumentModel::fromPlainText(u"hello world");
  doc->changeFormat(kMainStory, 0, 5, FormatChange{.size = 12});
  doc->beginGroup(u"command");
  doc->changeFormat(kMainStory, 0, 5, FormatChange{.color = 255});
  doc->changeFormat(kMainStory, 0, 5, FormatChange{.nameAscii = u"Xfont"});
  doc->changeFormat(kMainStory, 2, 4, [](Format& f) { f.size = 20; });
  doc->changeFormat(kMainStory, 0, 5, FormatChange{.color = 65280});
  doc->endGroup();
  EXPECT_EQ(doc->formatAt(kMainStory, 2).size, 20);
  ASSERT_TRUE(doc->undo());
  for (long i = 0; i < 5; ++i) {
    const Format& f = doc->formatAt(kMainStory, i);
    EXPECT_EQ(f.color, kColorAutomatic) << i;
    EXPECT_EQ(f.nameAscii, Format{}.nameAscii) << i;
    EXPECT_EQ(f.size, 12) << i;
  }
  doc->check();
}

// A long reproducible run of edits: text and attributes stay in step with a
// plain copy and anchors follow the boundary rule. (Fields in a random run:
// see the host objects' tests.)
TEST(DocumentModel, RandomEditsKeepInvariants) {
  std::mt19937 rng(20240611);
  DocumentModel doc;
  std::u16string mirror;
  std::vector<long> colors;
  std::vector<Anchor> anchors(8);
  std::vector<long> expected(8, 0);
  for (std::size_t i = 0; i < anchors.size(); ++i) doc.attach(anchors[i], kMainStory, 0);

  auto pick = [&](long n) { return static_cast<long>(rng() % (n + 1)); };
  for (int step = 0; step < 20000; ++step) {
    long n = static_cast<long>(mirror.size());
    int op = rng() % 10;
    if (op < 4) {
      long at = pick(n);
      std::u16string t(1 + rng() % 5, static_cast<char16_t>(u'a' + rng() % 26));
      Format f;
      f.color = static_cast<long>(rng() % 4);
      doc.insert(kMainStory, at, t, f);
      mirror.insert(at, t);
      colors.insert(colors.begin() + at, t.size(), f.color);
      for (long& e : expected) e = moveForInsert(e, at, static_cast<long>(t.size()));
    } else if (op < 7) {
      long a = pick(n), b = std::min(n, a + pick(6));
      doc.erase(kMainStory, a, b);
      mirror.erase(a, b - a);
      colors.erase(colors.begin() + a, colors.begin() + b);
      for (long& e : expected) e = moveForErase(e, a, b);
    } else if (op < 9) {
      long a = pick(n), b = std::min(n, a + pick(8));
      long c = static_cast<long>(rng() % 4);
      doc.changeFormat(kMainStory, a, b, [c](Format& f) { f.color = c; });
      for (long i = a; i < b; ++i) colors[i] = c;
    } else {
      std::size_t k = rng() % anchors.size();
      long p = pick(n);
      anchors[k].pos = p;
      expected[k] = p;
    }
    if (step % 97 == 0) {
      doc.check();
      ASSERT_EQ(doc.text(kMainStory), mirror);
      for (std::size_t i = 0; i < mirror.size(); ++i)
        ASSERT_EQ(doc.formatAt(kMainStory, static_cast<long>(i)).color, colors[i]) << i;
      for (std::size_t i = 0; i < anchors.size(); ++i) ASSERT_EQ(anchors[i].pos, expected[i]);
      for (auto& a : anchors) ASSERT_LE(a.pos, doc.length(kMainStory));
    }
  }
  EXPECT_EQ(doc.text(kMainStory), mirror);
  for (auto& a : anchors) doc.detach(a);
}

// A long story (its arrays beyond the small-buffer sizes) grown by a
// backward walk of insertions, as a batch run does, then undone: text,
// formats and anchors stay right through every growth of the buffer.
TEST(DocumentModel, LongStoryGrowsThroughBackwardInserts) {
  std::u16string base;
  for (int i = 0; i < 60000; ++i) base += u"word" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u' ';
  auto doc = DocumentModel::fromPlainText(base);
  Anchor tail;
  doc->attach(tail, kMainStory, static_cast<long>(base.size()));
  Format red;
  red.color = 255;
  const std::u16string note = u"/w\u0259\u02d0d/";
  doc->beginGroup(u"batch");
  for (long at = static_cast<long>(base.size()) - 1; at > 0; at -= 6) doc->insert(kMainStory, at, note, red);
  doc->endGroup();
  // Each note went in before the space that ends a word.
  std::u16string mirror;
  std::vector<bool> marked;
  for (std::size_t i = 0; i < base.size(); ++i) {
    if (i % 6 == 5) {
      mirror += note;
      marked.insert(marked.end(), note.size(), true);
    }
    mirror += base[i];
    marked.push_back(false);
  }
  mirror += u"\r";
  marked.push_back(false);
  ASSERT_TRUE(doc->text(kMainStory) == mirror);
  EXPECT_EQ(tail.pos, static_cast<long>(mirror.size()) - 1);
  for (std::size_t i = 0; i < mirror.size(); ++i)
    ASSERT_EQ(doc->formatAt(kMainStory, static_cast<long>(i)).color == 255, marked[i]) << i;
  doc->check();
  ASSERT_TRUE(doc->undo());
  EXPECT_TRUE(doc->text(kMainStory) == base + u"\r");
  EXPECT_EQ(tail.pos, static_cast<long>(base.size()));
  doc->check();
  // The first field of the long story: every other character stays outside it.
  doc->insertFieldMarks(kMainStory, 300000, red);
  doc->check();
  EXPECT_TRUE(doc->enclosingFields(kMainStory, 299999).empty());
  EXPECT_EQ(doc->enclosingFields(kMainStory, 300001).size(), 1u);
  doc->detach(tail);
}

// A long story with room to spare in its gap (left by an erase), walked
// backwards by fields and by insertions in one call, as the batch does: the
// gap that will not last the walk grows early on, and text, fields and undo
// come out as one by one.
TEST(DocumentModel, BackwardRunsOverASpareGapGrowEarlyAndStayRight) {
  std::u16string base;
  for (int i = 0; i < 40000; ++i) base += u"word" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u' ';
  const long n = static_cast<long>(base.size());
  for (const bool fields : {true, false}) {
    SCOPED_TRACE(fields ? "fields" : "insertions");
    auto doc = DocumentModel::fromPlainText(base);
    const long spare = fields ? 100000 : 20000;
    doc->insert(kMainStory, n, std::u16string(static_cast<std::size_t>(spare), u'x'), {});
    doc->erase(kMainStory, n, n + spare);
    doc->beginGroup(u"batch");
    // A long annotation for the insertions: the walk needs several times
    // the room the story has.
    const std::u16string note = fields ? u"/w\u0259\u02d0d/" : u"/w\u0259\u02d0d/(" + std::u16string(24, u'x') + u")";
    const PieceFormat red{.offset = 1, .length = 4, .color = 255};
    std::vector<Range::Insertion> list;
    for (long at = n - 1; at > 0; at -= 6) {
      if (fields) {
        ASSERT_GE(doc->wrapInField(kMainStory, at - 5, at, u"eq \\a(" + note + u"," + base.substr(at - 5, 5) + u")", {},
                                   std::span(&red, 1)),
                  0);
      } else {
        list.push_back({at, note, std::span(&red, 1)});
        if (list.size() == 256) doc->insertAllWithFormats(kMainStory, list), list.clear();
      }
    }
    if (!list.empty()) doc->insertAllWithFormats(kMainStory, list);
    doc->endGroup();
    std::u16string mirror;
    for (long i = 0; i < n; ++i) {
      if (fields && i % 6 == 0) mirror += kFieldBegin + (u"eq \\a(" + note + u",");
      mirror += base[static_cast<std::size_t>(i)];
      if (fields && i % 6 == 4) mirror += std::u16string(u")") + kFieldEnd;
      if (!fields && i % 6 == 4) mirror += note;
    }
    mirror += u"\r";
    ASSERT_TRUE(doc->text(kMainStory) == mirror);
    doc->check();
    ASSERT_TRUE(doc->undo());
    EXPECT_TRUE(doc->text(kMainStory) == base + u"\r");
    doc->check();
  }
}

// Insertions of every short length, each one moving the gap by every short
// distance back and forth (the copies of a few characters take their own
// path by size), and pieces' formats filled on either side of the gap: text,
// formats and an anchor after the edits follow a plain copy.
TEST(DocumentModel, ShortInsertsAndGapMovesOfEveryLength) {
  auto doc = DocumentModel::fromPlainText(std::u16string(300, u'.'));
  std::u16string mirror = doc->text(kMainStory);
  std::vector<long> colors(mirror.size(), kColorAutomatic);
  Anchor last;
  doc->attach(last, kMainStory, static_cast<long>(mirror.size()) - 1);
  long expectedLast = last.pos;
  Format blue;
  blue.color = 0xFF0000;
  long at = 150;
  for (long len = 1; len <= 40; ++len) {
    for (long d = -40; d <= 40; d += 3) {
      at = std::clamp(at + d, 0L, static_cast<long>(mirror.size()) - 1);
      std::u16string t;
      for (long i = 0; i < len; ++i) t += static_cast<char16_t>(u'a' + (len + i) % 26);
      // The second half of the new text in red; the first keeps `blue`.
      const PieceFormat red{.offset = len / 2, .length = len - len / 2, .color = 0x0000FF};
      ASSERT_EQ(doc->insertWithFormats(kMainStory, at, t, blue, std::span(&red, 1)), at);
      mirror.insert(static_cast<std::size_t>(at), t);
      colors.insert(colors.begin() + at, static_cast<std::size_t>(len / 2), blue.color);
      colors.insert(colors.begin() + at + len / 2, static_cast<std::size_t>(len - len / 2), 0x0000FF);
      expectedLast = moveForInsert(expectedLast, at, len);
      ASSERT_TRUE(doc->text(kMainStory) == mirror) << len << " " << d;
    }
  }
  for (std::size_t i = 0; i < mirror.size(); ++i)
    ASSERT_EQ(doc->formatAt(kMainStory, static_cast<long>(i)).color, colors[i]) << i;
  EXPECT_EQ(last.pos, expectedLast);
  doc->check();
  doc->detach(last);
}

// Many insertions in one call leave what the calls one by one leave: text,
// formats, anchors (at, between and after the insertions) and one undo
// record each; the list runs mostly from the last position to the first,
// sometimes not, with a special character, an empty text and the end of the
// main text among them.
TEST(DocumentModel, InsertionsInOneCallAreTheCallsOneByOne) {
  std::mt19937 rng(3);
  Format base;
  base.color = 0x00FF00;
  for (int round = 0; round < 40; ++round) {
    auto make = [&] {
      auto d = std::make_shared<DocumentModel>();
      Format big;
      big.size = 14;
      d->appendText(kMainStory, u"one two three four five six seven eight nine ten", base);
      d->appendText(kMainStory, u" eleven twelve", big);
      d->finishLoading();
      return d;
    };
    const auto bulkDoc = make(), singleDoc = make();
    DocumentModel &bulk = *bulkDoc, &single = *singleDoc;
    const long n = bulk.length(kMainStory);
    std::vector<long> anchorAt;
    for (int a = 0; a < 6; ++a) anchorAt.push_back(static_cast<long>(rng() % static_cast<unsigned>(n + 1)));
    std::vector<Anchor> anchorsBulk(anchorAt.size()), anchorsSingle(anchorAt.size());
    for (std::size_t a = 0; a < anchorAt.size(); ++a) {
      bulk.attach(anchorsBulk[a], kMainStory, anchorAt[a]);
      single.attach(anchorsSingle[a], kMainStory, anchorAt[a]);
    }
    std::vector<std::u16string> texts;
    std::vector<PieceFormat> pieces;
    std::vector<Range::Insertion> list;
    for (int k = 0; k < 12; ++k) {
      std::u16string t = k == 3 ? u"" : u"/" + std::u16string(1 + rng() % 6, static_cast<char16_t>(u'a' + k)) + u"/";
      if (k == 5) t += kFieldBegin;
      texts.push_back(t);
      pieces.push_back({.offset = 1, .length = static_cast<long>(t.size()) - 2, .nameAscii = u"VedivuvoV", .color = 0x0000FF});
    }
    long at = n + 1;  // past the end first
    for (std::size_t k = 0; k < texts.size(); ++k) {
      // Falling (now and then to the same place), then anywhere.
      at = k < 8 ? std::max(0L, at - static_cast<long>(rng() % 9)) : static_cast<long>(rng() % static_cast<unsigned>(n));
      list.push_back({at, texts[k], std::span(&pieces[k], 1)});
    }
    bulk.beginGroup(u"all");
    bulk.insertAllWithFormats(kMainStory, list);
    bulk.endGroup();
    single.beginGroup(u"all");
    for (const Range::Insertion& i : list) {
      const long p = std::min(i.at, single.length(kMainStory));
      single.insertWithFormats(kMainStory, p, i.text, single.formatForInsert(kMainStory, p), i.pieces);
    }
    single.endGroup();
    ASSERT_EQ(bulk.text(kMainStory), single.text(kMainStory)) << round;
    for (long c = 0; c < bulk.length(kMainStory); ++c) ASSERT_TRUE(bulk.formatAt(kMainStory, c) == single.formatAt(kMainStory, c)) << round << " at " << c;
    for (std::size_t a = 0; a < anchorAt.size(); ++a) EXPECT_EQ(anchorsBulk[a].pos, anchorsSingle[a].pos) << round;
    bulk.check();
    const std::u16string before = make()->text(kMainStory);
    ASSERT_TRUE(bulk.undo());
    EXPECT_EQ(bulk.text(kMainStory), before);
    for (std::size_t a = 0; a < anchorAt.size(); ++a) {
      bulk.detach(anchorsBulk[a]);
      single.detach(anchorsSingle[a]);
    }
  }
}

// Past 65535 formats a story's format ids take more room: the characters
// written before keep theirs, and edits and undo go on as before.
TEST(DocumentModel, MoreFormatsThanFitInSixteenBits) {
  DocumentModel doc;
  Format f;
  constexpr long kRuns = 70000;
  for (long i = 0; i < kRuns; ++i) {
    f.color = i;
    doc.appendText(kMainStory, u"ab", f);
  }
  doc.finishLoading();
  auto colours = [&] {
    for (long i = 0; i < kRuns; ++i)
      if (doc.formatAt(kMainStory, 2 * i).color != i || doc.formatAt(kMainStory, 2 * i + 1).color != i) return i;
    return -1L;
  };
  EXPECT_EQ(colours(), -1);
  doc.beginGroup(u"edit");
  f.color = kRuns;
  doc.insert(kMainStory, 2, u"x", f);
  doc.changeFormat(kMainStory, 0, 2, FormatChange{.size = 30});
  doc.endGroup();
  EXPECT_EQ(doc.formatAt(kMainStory, 2).color, kRuns);
  EXPECT_EQ(doc.formatAt(kMainStory, 1).size, 30);
  ASSERT_TRUE(doc.undo());
  EXPECT_EQ(colours(), -1);
  EXPECT_EQ(doc.formatAt(kMainStory, 1).size, 10.5);
  doc.check();
}

// A footnote mark, an object and a cell mark inside a field's result know
// that field, as the text after each of them does, through loading and an
// edit beside them.
TEST(DocumentModel, SpecialCharactersInsideAFieldKnowIt) {
  DocumentModel doc;
  Format f;
  doc.appendText(kMainStory, u"a", f);
  doc.appendFieldBegin(kMainStory, f);
  doc.appendText(kMainStory, u"code", f);
  doc.appendFieldSeparator(kMainStory, f);
  doc.appendText(kMainStory, u"b", f);
  doc.appendFootnote(f);
  doc.appendObject(kMainStory, 9, f);
  doc.appendCellMark(kMainStory, false, f);
  doc.appendText(kMainStory, u"c", f);
  doc.appendFieldEnd(kMainStory, f);
  doc.appendText(kMainStory, u"d", f);
  doc.finishLoading();
  doc.check();
  const long field = doc.fieldIdAt(kMainStory, 1);
  ASSERT_GE(field, 0);
  // "a{code|b" then the footnote mark (8), the object (9), the cell mark (10), "c}d\r"
  doc.insert(kMainStory, 9, u"x", f);
  doc.check();
  for (long pos : {8L, 9L, 10L, 11L, 12L, 13L}) {
    const auto chain = doc.enclosingFields(kMainStory, pos);
    ASSERT_EQ(chain.size(), 1u) << pos;
    EXPECT_EQ(chain[0].id, field);
    EXPECT_TRUE(chain[0].inResult);
  }
  EXPECT_TRUE(doc.enclosingFields(kMainStory, 15).empty());
  EXPECT_EQ(doc.objects(kMainStory)[0].id, 9);
}

// Everything a reader of the model sees of a story: text, format and field
// context of each character, the fields.
struct Snapshot {
  std::u16string text;
  std::vector<Format> formats;
  std::vector<std::vector<std::pair<long, bool>>> enclosing;
  std::vector<std::tuple<long, long, long, bool>> fields;
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const DocumentModel& doc) {
  Snapshot s;
  s.text = doc.text(kMainStory);
  for (long i = 0; i <= doc.length(kMainStory); ++i) {
    if (i < doc.length(kMainStory)) s.formats.push_back(doc.formatAt(kMainStory, i));
    auto& chain = s.enclosing.emplace_back();
    for (const EnclosingField& e : doc.enclosingFields(kMainStory, i)) chain.push_back({e.id, e.inResult});
  }
  for (const FieldInfo& f : doc.fields(kMainStory)) s.fields.push_back({f.begin, f.separator, f.end, f.showCodes});
  return s;
}

// Writing a field's code around a span gives what erasing the span,
// writing the code in its place and formatting the code's pieces property
// by property give (live positions included), wherever the gap stood, and
// undo gives the text back as it was; a span it cannot keep is left alone.
TEST(DocumentModel, WrapInFieldKeepsTheSpanInTheCode) {
  struct Case {
    const char* what;
    long start, end;
    std::u16string code;
    bool wraps;
    std::vector<PieceFormat> pieces = {};
    long textAt = -1;
    long gapAt = -1;  // where an edit left the gap before the wrap (-1: as loaded)
  };
  const std::u16string_view font = u"Vokalith";
  const PieceFormat phonetic{.offset = 5, .length = 1, .nameAscii = font, .color = 255, .size = 7.5};
  const PieceFormat sized{.offset = 4, .length = 3, .size = 20};
  const PieceFormat overWord{.offset = 7, .length = 3, .color = 255};
  const PieceFormat under{.offset = 9, .length = 1, .size = 20};
  // "one {x|two three} fourred\r" ({ | } the field's marks), "red" in red.
  const std::vector<Case> cases = {
      {"a word", 0, 3, u"eq (/w/,one)", true},
      {"a word in another field's result", 7, 10, u"eq (two,/t/)", true},
      {"the code holds the word twice", 0, 3, u"one one", true},
      {"special characters in the code", 0, 3, u"a\x13one\x15", true},
      {"an object character in the code", 0, 3, u"eq\uFFFC(/w/,one)", true},
      {"a cell mark at the code's end, a tab and U+FFFD", 0, 3, u"eq\t(/w/,one)\uFFFD\x07", true},
      {"a footnote mark in the code's last characters", 0, 3, u"eq (/w/,one)\x02", true},
      {"not in the code", 0, 3, u"eq (/w/,One)", false},
      {"two formats", 18, 25, u"(fourred)", false},
      {"a field mark inside", 3, 10, u"x", false},
      {"the final paragraph mark", 25, 26, u"\r", false},
      {"the phonetic formatted, where the word is known", 0, 3, u"eq (/w/,one)", true, {phonetic}, 8},
      {"a wrong place of the word: the code is searched", 0, 3, u"eq (/w/,one)", true, {phonetic}, 2},
      {"overlapping pieces", 0, 3, u"eq (/w/,one)", true, {phonetic, sized}, 8},
      {"a piece over the word", 0, 3, u"eq (/w/,one)", false, {overWord}, 8},
      {"the gap before the span", 7, 10, u"eq (two,/t/)", true, {under}, 4, 5},
      {"the gap right at the span", 7, 10, u"eq (two,/t/)", true, {under}, 4, 7},
      {"the gap inside the span", 7, 10, u"eq (two,/t/)", true, {}, -1, 8},
      {"the gap right after the span", 7, 10, u"eq (two,/t/)", true, {}, -1, 10},
      {"the gap behind the span", 0, 3, u"eq (/w/,one)", true, {phonetic}, 8, 20},
  };
  auto build = [] {
    auto doc = std::make_shared<DocumentModel>();
    Format f, red;
    red.color = 255;
    doc->appendText(kMainStory, u"one ", f);
    doc->appendField(kMainStory, u"x", u"two three", f);
    doc->appendText(kMainStory, u" four", f);
    doc->appendText(kMainStory, u"red", red);
    doc->finishLoading();
    return doc;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto fast = build(), slow = build();
    if (c.gapAt >= 0) {
      // An edit there leaves the gap there.
      fast->insert(kMainStory, c.gapAt, u"z", fast->formatAt(kMainStory, c.gapAt));
      fast->erase(kMainStory, c.gapAt, c.gapAt + 1);
    }
    const Snapshot before = snapshot(*fast);
    const long steps = fast->undoSteps();
    std::vector<Anchor> fa(fast->length(kMainStory) + 1), sa(fa.size());
    for (long i = 0; i < static_cast<long>(fa.size()); ++i) {
      fast->attach(fa[i], kMainStory, i);
      slow->attach(sa[i], kMainStory, i);
    }
    const Format f = fast->formatAt(kMainStory, c.start);
    fast->beginGroup(u"field");
    const long begin = fast->wrapInField(kMainStory, c.start, c.end, c.code, f, c.pieces, c.textAt);
    fast->endGroup();
    ASSERT_EQ(begin >= 0, c.wraps);
    if (!c.wraps) {
      EXPECT_TRUE(snapshot(*fast) == before);
      EXPECT_EQ(fast->undoSteps(), steps);
    } else {
      slow->beginGroup(u"field");
      slow->erase(kMainStory, c.start, c.end);
      const long b = slow->insertFieldMarks(kMainStory, c.start, f);
      slow->insert(kMainStory, b + 1, c.code, f);
      slow->setFieldShowCodes(kMainStory, b, false);
      for (const PieceFormat& p : c.pieces) {
        const long a = b + 1 + p.offset, e = a + p.length;
        if (p.nameAscii) slow->changeFormat(kMainStory, a, e, FormatChange{.nameAscii = std::u16string(*p.nameAscii)});
        if (p.color) slow->changeFormat(kMainStory, a, e, FormatChange{.color = *p.color});
        if (p.size) slow->changeFormat(kMainStory, a, e, FormatChange{.size = *p.size});
      }
      slow->endGroup();
      EXPECT_EQ(begin, b);
      EXPECT_TRUE(snapshot(*fast) == snapshot(*slow));
      for (std::size_t i = 0; i < fa.size(); ++i) EXPECT_EQ(fa[i].pos, sa[i].pos) << i;
      fast->check();
      ASSERT_TRUE(fast->undo());
      EXPECT_TRUE(snapshot(*fast) == before);
      fast->check();
    }
    for (auto& a : fa) fast->detach(a);
    for (auto& a : sa) slow->detach(a);
  }
}

// Format changes in the step that wrapped a word: the new code's need no
// record, the word's own (it was there before) are undone.
TEST(DocumentModel, UndoOfFormatsAfterAWrap) {
  auto doc = DocumentModel::fromPlainText(u"one two");
  const Format plain = doc->formatAt(kMainStory, 0);
  doc->beginGroup(u"field");
  const long begin = doc->wrapInField(kMainStory, 4, 7, u"eq (/t/,two)", plain);
  ASSERT_EQ(begin, 4);
  // "one {eq (/t/,two)}\r": the phonetic at 9-12, the word at 13-16.
  doc->changeFormat(kMainStory, 9, 12, FormatChange{.color = 255});
  doc->changeFormat(kMainStory, 13, 16, FormatChange{.size = 20});
  doc->changeFormat(kMainStory, 0, 3, FormatChange{.size = 8});
  doc->endGroup();
  ASSERT_EQ(doc->text(kMainStory), u"one \x13" u"eq (/t/,two)\x15\r");
  EXPECT_EQ(doc->formatAt(kMainStory, 14).size, 20);
  ASSERT_TRUE(doc->undo());
  ASSERT_EQ(doc->text(kMainStory), u"one two\r");
  for (long i = 0; i < doc->length(kMainStory); ++i) EXPECT_TRUE(doc->formatAt(kMainStory, i) == plain) << i;
  doc->check();
}

TEST(DocumentModel, EraseKeepsFieldsWhole) {
  struct Case {
    long start, end;
    std::u16string expected;
  };
  // "ab{code|res}cd" with {=U+0013 |=U+0014 }=U+0015
  for (const Case& c : std::vector<Case>{
           {1, 4, u"a\x13ode\x14res\x15" u"cd\r"},  // into the code: begin mark stays
           {9, 13, u"ab\x13" u"code\x14r\x15" u"d\r"},  // out of the result: end mark stays
           {4, 13, u"ab\x13" u"c\x14\x15" u"d\r"},      // separator and end stay
           {0, 13, u"d\r"},                             // a whole field goes
           {2, 12, u"abcd\r"},
       }) {
    auto doc = std::make_shared<DocumentModel>();
    Format f;
    doc->appendText(kMainStory, u"ab", f);
    doc->appendField(kMainStory, u"code", u"res", f);
    doc->appendText(kMainStory, u"cd", f);
    doc->finishLoading();
    doc->erase(kMainStory, c.start, c.end);
    EXPECT_EQ(doc->text(kMainStory), c.expected) << c.start << "-" << c.end;
    doc->check();
  }
}

}  // namespace
}  // namespace sonavel::host
