/*
 * Copies a Writer document into an in-memory model, notes the edits made to that model and plays
 * them back into Writer in the order they were made. read() has to come first: it builds the model
 * together with a list of paragraphs (segments) per story, and then hooks record() to the model.
 * Two kinds of position run through the code: model offsets, and visible indices that leave out
 * characters with no place in Writer; the sorted `hidden` offsets convert between them. replay()
 * keeps segments, `hidden` and the surrogate list `trails` in step with each edit it applies, so
 * the next edit finds its place. It ends with writeRuby(), which relies on that bookkeeping being
 * up to date.
 */
#include "writer_mirror.h"
#include "uno_text.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/beans/XMultiPropertySet.hpp>
#include <com/sun/star/beans/XMultiPropertyStates.hpp>
#include <com/sun/star/container/XNameContainer.hpp>
#include <com/sun/star/style/XStyleFamiliesSupplier.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/table/XTableRows.hpp>
#include <com/sun/star/table/XTableColumns.hpp>
#include <com/sun/star/text/ControlCharacter.hpp>
#include <com/sun/star/text/XFootnote.hpp>
#include <com/sun/star/text/XParagraphCursor.hpp>
#include <com/sun/star/text/XTextCursor.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/text/XTextRangeCompare.hpp>
#include <com/sun/star/text/XTextTable.hpp>
#include <com/sun/star/text/XTextViewCursorSupplier.hpp>
#include <com/sun/star/view/XSelectionSupplier.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstdio>

#include "host/eq_field.h"

using rtl::OString;
using rtl::OUString;

namespace sonavel::writer {

using namespace css::uno;
using namespace css::text;
using css::beans::XPropertySet;
using host::Format;
using host::StoryId;

namespace {


Reference<XTextRange> range(const Reference<XTextCursor>& c) { return Reference<XTextRange>(c, UNO_QUERY); }

// Gives the fallback when the property is unknown, when reading it throws, and when its value is
// void or of a type that does not convert to T, so callers need no checks of their own.
template <typename T>
T prop(const Reference<XPropertySet>& p, const char* name, T fallback) {
  try {
    T v;
    if (p->getPropertyValue(OUString::createFromAscii(name)) >>= v) return v;
  } catch (const Exception&) {
  }
  return fallback;
}

// A missing colour reads as -1, which modelColor() turns into the automatic colour; missing fonts
// keep the defaults of Format.
Format formatOf(const Reference<XPropertySet>& p) {
  Format f;
  f.nameAscii = u16(prop<OUString>(p, "CharFontName", ou(f.nameAscii)));
  f.name = u16(prop<OUString>(p, "CharFontNameAsian", ou(f.name)));
  f.size = prop<float>(p, "CharHeight", 12.0f);
  f.color = modelColor(prop<sal_Int32>(p, "CharColor", -1));
  return f;
}

// Marks which element of an equation array is the phonetic: readParagraph() puts the phonetic in
// this font, and writeRuby() looks for the font to tell phonetic and word apart.
constexpr std::u16string_view kPhoneticFont = u"Vokalith";

// The equation array that stands for a ruby: the phonetic above (first) or
// below (second) the word; commas and backslashes escaped.
std::u16string eqCode(std::u16string_view base, std::u16string_view ruby, bool below) {
  // An unescaped comma would split an element in two and an unescaped bracket could end the array
  // early, so "a,b" becomes "a\,b".
  auto esc = [](std::u16string_view s) {
    std::u16string out;
    for (char16_t c : s) {
      if (c == u',' || c == u'\\' || c == u'(' || c == u')') out += u'\\';
      out += c;
    }
    return out;
  };
  // For the word "cat" with "kat" above it the code ends in "(kat,cat)", with "kat" below it in
  // "(cat,kat)". readParagraph() cuts the same opening text off by its length, so the two literals
  // must stay identical.
  std::u16string code = u"eq \\a \\ac \\co 1\\vs 0\\hs 0(";
  code += below ? esc(base) : esc(ruby);
  code += u',';
  code += below ? esc(ruby) : esc(base);
  code += u')';
  return code;
}

}  // namespace

// The model keeps red in the low byte and Writer keeps it in the high one, so the outer bytes
// change places: 0x0000FF becomes 0xFF0000. Automatic has no bytes to swap and is -1 in Writer.
sal_Int32 writerColor(long c) {
  if (c == host::kColorAutomatic) return -1;
  return static_cast<sal_Int32>(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
}

// The same swap undoes writerColor(). A negative value counts as automatic and must be caught
// before the masks, which would make an ordinary colour of it.
long modelColor(sal_Int32 c) {
  if (c < 0) return host::kColorAutomatic;
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

WriterMirror::WriterMirror(Reference<XTextDocument> doc) : doc_(std::move(doc)) {}

// The callback holds a bare `this`, and the model is shared, so it may outlive the mirror; an edit
// after that would call into a destroyed object.
WriterMirror::~WriterMirror() {
  if (model_) model_->onEdit = nullptr;
}

// Starts over: edits not yet replayed are dropped, and the cached cursor is forgotten because it
// refers to the old segments. The callback is set after loading, so that building the model is not
// recorded as edits to write back.
std::shared_ptr<host::DocumentModel> WriterMirror::read() {
  model_ = std::make_shared<host::DocumentModel>();
  stories_.clear();
  edits_.clear();
  readFields_.clear();
  forgetCaret();
  readText(doc_->getText(), host::kMainStory, false);
  model_->finishLoading();
  model_->onEdit = [this](const host::EditEvent& e) { record(e); };
  return model_;
}

// Walks the paragraphs and tables of one text in document order and appends them to the story. It
// is re-entered for table cells, which go on in the same story, and for footnotes, which have a
// story of their own. Other kinds of content are passed over.
void WriterMirror::readText(const Reference<XText>& text, StoryId story, bool inCell) {
  (void)inCell;
  Reference<css::container::XEnumerationAccess> ea(text, UNO_QUERY_THROW);
  Reference<css::container::XEnumeration> en = ea->createEnumeration();
  while (en->hasMoreElements()) {
    Reference<css::lang::XServiceInfo> si(en->nextElement(), UNO_QUERY);
    if (!si.is()) continue;
    if (si->supportsService("com.sun.star.text.TextTable")) {
      readTable(si, story);
    } else if (si->supportsService("com.sun.star.text.Paragraph")) {
      readParagraph(Reference<XTextContent>(si, UNO_QUERY), text, story);
    }
  }
}

// Appends one paragraph portion by portion and notes its segment. Its visible start is the model
// length less the hidden characters so far, which holds because reading only appends: the hidden
// offsets collected up to here are all below the current length.
void WriterMirror::readParagraph(const Reference<XTextContent>& para, const Reference<XText>& text, StoryId story) {
  Story& s = stories_[story];
  Segment seg;
  seg.text = text;
  seg.paragraph = para;
  seg.vStart = model_->length(story) - static_cast<long>(s.hidden.size());
  long visible = 0;
  Format last;
  Reference<css::container::XEnumerationAccess> ea(para, UNO_QUERY_THROW);
  Reference<css::container::XEnumeration> portions = ea->createEnumeration();
  while (portions->hasMoreElements()) {
    Reference<XTextRange> portion(portions->nextElement(), UNO_QUERY);
    Reference<XPropertySet> p(portion, UNO_QUERY);
    if (!portion.is() || !p.is()) continue;
    const OUString type = prop<OUString>(p, "TextPortionType", OUString());
    const Format f = formatOf(p);
    // Noted before the test for an empty string, so the mark of an empty paragraph gets the format
    // of its empty portion when there is one.
    last = f;
    if (type == "Footnote") {
      Reference<XFootnote> note(prop<Reference<XFootnote>>(p, "Footnote", Reference<XFootnote>()));
      const StoryId id = model_->appendFootnote(f);
      // The footnote's anchor takes one position in the paragraph, while its text goes into the
      // story `id`.
      ++visible;
      if (note.is()) readText(Reference<XText>(note, UNO_QUERY), id, false);
      continue;
    }
    if (type != "Text") continue;
    const OUString str = portion->getString();
    if (str.isEmpty()) continue;
    const OUString ruby = prop<OUString>(p, "RubyText", OUString());
    if (!ruby.isEmpty()) {
      // The phonetic above or below the word, as the add-in's field.
      const bool below = prop<sal_Int16>(p, "RubyPosition", 0) == 1;
      const long begin = model_->length(story);
      Format phon = f;
      phon.name = phon.nameAscii = std::u16string(kPhoneticFont);
      const std::u16string code = eqCode(u16(str), u16(ruby), below);
      model_->appendFieldBegin(story, f);
      const std::u16string head = u"eq \\a \\ac \\co 1\\vs 0\\hs 0(";
      model_->appendText(story, head, f);
      // The body is what lies between the brackets; the closing one is left off here and appended
      // separately in the text's own format.
      const std::u16string body = code.substr(head.size(), code.size() - head.size() - 1);
      // The elements in their formats: the word's, and the phonetic font.
      const std::size_t comma = [&] {
        // Finds the comma between the two elements. A backslash skips the character after it, so
        // in "a\,b,c" the comma at 2 is passed over and the one at 4 is found.
        for (std::size_t i = 0; i < body.size(); ++i) {
          if (body[i] == u'\\') {
            ++i;
            continue;
          }
          if (body[i] == u',') return i;
        }
        return body.size();
      }();
      // With no comma found, the min keeps substr() from starting past the end, which would throw;
      // the second element is then empty.
      const std::u16string first = body.substr(0, comma), second = body.substr(std::min(comma + 1, body.size()));
      model_->appendText(story, first, below ? f : phon);
      model_->appendText(story, u",", f);
      model_->appendText(story, second, below ? phon : f);
      model_->appendText(story, u")", f);
      model_->appendFieldEnd(story, f);
      const long end = model_->length(story);
      // The base text is the ruby's place in Writer; the rest has none.
      const long baseStart = begin + 1 + static_cast<long>(head.size()) + (below ? 0 : static_cast<long>(comma) + 1);
      const long baseLength = static_cast<long>(below ? first.size() : second.size());
      for (long k = begin; k < end; ++k)
        if (k < baseStart || k >= baseStart + baseLength) s.hidden.push_back(k);
      readFields_.push_back(begin);
      grew(s, seg.vStart + visible, u16(str));
      visible += str.getLength();
      continue;
    }
    model_->appendText(story, u16(str), f);
    grew(s, seg.vStart + visible, u16(str));
    visible += str.getLength();
  }
  // The length leaves out the paragraph mark, but the mark is not hidden and so takes one visible
  // index: after a paragraph at 0 of length 5 the next one starts at 6.
  seg.vLength = visible;
  model_->appendText(story, std::u16string(1, host::kParagraphMark), last);
  s.segments.push_back(seg);
}

// Reads the table row by row into the same story, with each cell's paragraphs as segments of their
// own and marks after cells and rows. Two cells "a" and "b" in one row give a, mark, cell mark, b,
// mark, cell mark, mark, row mark: offsets 2, 5, 6 and 7 are hidden, and the paragraph after the
// table starts at visible index 8 - 4 = 4.
void WriterMirror::readTable(const Reference<XInterface>& tableIf, StoryId story) {
  Reference<XTextTable> table(tableIf, UNO_QUERY);
  if (!table.is()) return;
  // The marks of a table inside a cell say how deep it is.
  struct Nest {
    // A destructor lowers the depth again, so it is right after an early exit or an exception too.
    int& depth;
    ~Nest() { --depth; }
  } nest{++tableDepth_};
  const int depth = tableDepth_ - 1;
  Reference<css::table::XCellRange> cells(table, UNO_QUERY);
  const sal_Int32 rows = table->getRows()->getCount();
  const sal_Int32 cols = table->getColumns()->getCount();
  Story& s = stories_[story];
  for (sal_Int32 r = 0; r < rows; ++r) {
    for (sal_Int32 c = 0; c < cols; ++c) {
      Reference<css::table::XCell> cell;
      try {
        cell = cells->getCellByPosition(c, r);
      } catch (const Exception&) {
        continue;  // merged away
      }
      Reference<XText> text(cell, UNO_QUERY);
      if (!text.is()) continue;
      readText(text, story, true);
      // The cell's end: after its last paragraph's mark (one of its own
      // when the cell ends in a table), no place in Writer.
      Story& sc = stories_[story];
      const Format f = model_->formatAt(story, model_->length(story) - 1);
      // After a nested table the last character is that table's row mark, not a paragraph mark, so
      // the cell gets a hidden one of its own.
      if (model_->charAt(story, model_->length(story) - 1) != host::kParagraphMark) {
        sc.hidden.push_back(model_->length(story));
        model_->appendText(story, std::u16string(1, host::kParagraphMark), f);
      }
      // The offset is noted before the append, while the length still is the place the mark will
      // take. This keeps `hidden` in ascending order, which the binary searches need.
      sc.hidden.push_back(model_->length(story));
      model_->appendCellMark(story, false, f, 0, depth);
    }
    // The row's end: an empty paragraph and its mark, neither in Writer.
    Story& st = stories_[story];
    // A table without any readable cell at the start of a story leaves no character to take a
    // format from, and asking for the one at -1 would be out of range.
    const Format f = model_->length(story) > 0 ? model_->formatAt(story, model_->length(story) - 1) : Format{};
    st.hidden.push_back(model_->length(story));
    model_->appendText(story, std::u16string(1, host::kParagraphMark), f);
    st.hidden.push_back(model_->length(story));
    model_->appendCellMark(story, true, f, 0, depth);
  }
  (void)s;
}

// Runs as the model reports each edit and copies what replay() will need: text, formats,
// visibility and footnote stories. This can't wait until replay, because later edits move or
// remove the characters at these offsets. An erase needs its range alone.
void WriterMirror::record(const host::EditEvent& e) {
  Recorded r;
  r.event = e;
  if (e.kind == host::EditEvent::Insert || e.kind == host::EditEvent::Format) {
    for (long k = e.start; k < e.start + e.length; ++k) r.formats.push_back(model_->formatAt(e.story, k));
  }
  if (e.kind == host::EditEvent::Insert) {
    r.text = model_->text(e.story, e.start, e.start + e.length);
    for (long k = 0; k < e.length; ++k) {
      const char16_t c = r.text[static_cast<std::size_t>(k)];
      bool vis = c != host::kFieldBegin && c != host::kFieldSeparator && c != host::kFieldEnd && c != host::kCellMark;
      // A character in a field's result stays visible; one enclosing field that holds it in its
      // code is enough to hide it, however deep the nesting.
      if (vis) {
        // Inside a field's code: no place in Writer (a ruby's base gets one
        // when the field is written as ruby).
        for (const host::EnclosingField& f : model_->enclosingFields(e.story, e.start + k))
          if (!f.inResult) vis = false;
      }
      r.visible.push_back(vis);
      // The note's story is looked up now, while the mark is still at this offset; -1 stands for
      // characters that are not footnote marks of the main story.
      r.footnotes.push_back(c == host::kFootnoteMark && e.story == host::kMainStory
                                ? model_->footnoteStoryAt(e.start + k)
                                : -1);
    }
  }
  edits_.push_back(std::move(r));
}

// Counts the hidden offsets below `pos`; with hidden {2, 5, 6, 7} and position 3 the answer is 1.
long WriterMirror::hiddenBefore(const Story& s, long pos) const {
  return static_cast<long>(std::lower_bound(s.hidden.begin(), s.hidden.end(), pos) - s.hidden.begin());
}

// A hidden offset gives the index of the next visible character: with hidden {2, 5, 6, 7}, the
// offsets 5, 6, 7 and 8 all give 4. A story that was not read has its offsets returned unchanged.
long WriterMirror::visibleOf(StoryId story, long pos) const {
  auto it = stories_.find(story);
  if (it == stories_.end()) return pos;
  return pos - hiddenBefore(it->second, pos);
}

namespace {

// Moves a collapsed cursor by `by` positions (left when negative).
void moveBy(const Reference<XTextCursor>& cursor, long by) {
  // The cursor takes its count as a 16-bit number, so a long way is split: 70000 goes as 32767,
  // 32767 and 4466.
  while (by > 0) {
    const sal_Int16 step = static_cast<sal_Int16>(std::min<long>(by, 32767));
    cursor->goRight(step, false);
    by -= step;
  }
  while (by < 0) {
    const sal_Int16 step = static_cast<sal_Int16>(std::min<long>(-by, 32767));
    cursor->goLeft(step, false);
    by += step;
  }
}

}  // namespace

// Finds the paragraph that holds a visible index and puts a collapsed cursor there; the result is
// empty when no segment starts at or before the index. With segments starting at 0, 2 and 5, index
// 4 is offset 2 in the second. `out` points into the segment vector, so it no longer holds once a
// segment is inserted or removed.
Reference<XTextCursor> WriterMirror::cursorAt(StoryId story, long visible, Segment** out) {
  auto it = stories_.find(story);
  if (it == stories_.end() || it->second.segments.empty()) return {};
  std::vector<Segment>& segs = it->second.segments;
  // The last segment that starts at or before the index.
  auto seg = std::upper_bound(segs.begin(), segs.end(), visible,
                              [](long v, const Segment& s) { return v < s.vStart; });
  if (seg == segs.begin()) return {};
  --seg;
  const std::size_t index = static_cast<std::size_t>(seg - segs.begin());
  // The cap puts the index of the paragraph mark at the end of the paragraph's text.
  const long offset = std::min(visible - seg->vStart, seg->vLength);
  Reference<XTextCursor> cursor;
  // From the caret when it is in this paragraph and nearer than its start.
  if (caret_.known && caret_.cursor.is() && caret_.story == story && caret_.segment == index &&
      std::abs(offset - caret_.offset) <= offset) {
    // Moving costs time by distance: with the caret at 90 and the target at 100 this is 10 steps
    // instead of 100 from the start of the paragraph.
    cursor = caret_.cursor;
    moveBy(cursor, steps(it->second, seg->vStart + caret_.offset, seg->vStart + offset));
  } else {
    Reference<XTextRange> anchor = seg->paragraph->getAnchor();
    cursor = seg->text->createTextCursorByRange(anchor->getStart());
    moveBy(cursor, steps(it->second, seg->vStart, seg->vStart + offset));
  }
  // Not known yet, because the caller is about to move this cursor or edit with it. Until
  // settled() confirms a place, the next lookup starts from the paragraph again.
  caret_ = Caret{story, index, offset, false, cursor};
  if (out) *out = &*seg;
  return cursor;
}

// Called once an edit is done and counted: collapses the cursor to the side where `visible` lies
// and lets the next cursorAt() start from it. After an insertion or formatting that is the end,
// after a removal the start.
void WriterMirror::settled(long visible, bool toEnd) {
  if (!caret_.cursor.is()) return;
  auto it = stories_.find(caret_.story);
  if (it == stories_.end() || caret_.segment >= it->second.segments.size()) {
    forgetCaret();
    return;
  }
  if (toEnd)
    caret_.cursor->collapseToEnd();
  else
    caret_.cursor->collapseToStart();
  caret_.offset = visible - it->second.segments[caret_.segment].vStart;
  caret_.known = true;
}

// Turns a distance in UTF-16 units into cursor moves, as the cursor passes a surrogate pair in one
// move. `trails` holds the visible indices of the second halves: for "a", a pair and "b" it is
// {2}, and going from 0 to 4 takes 4 - 1 = 3 moves. A move to the left comes out negative.
long WriterMirror::steps(const Story& s, long from, long to) {
  const long lo = std::min(from, to), hi = std::max(from, to);
  const long pairs = static_cast<long>(std::lower_bound(s.trails.begin(), s.trails.end(), hi) -
                                       std::lower_bound(s.trails.begin(), s.trails.end(), lo));
  return from <= to ? (hi - lo) - pairs : -((hi - lo) - pairs);
}

void WriterMirror::grew(Story& s, long at, std::u16string_view units) {
  auto it = std::lower_bound(s.trails.begin(), s.trails.end(), at);
  const long n = static_cast<long>(units.size());
  for (auto j = it; j != s.trails.end(); ++j) *j += n;
  std::vector<long> added;
  for (std::size_t k = 0; k < units.size(); ++k)
    if (units[k] >= 0xDC00 && units[k] <= 0xDFFF) added.push_back(at + static_cast<long>(k));
  if (!added.empty()) s.trails.insert(it, added.begin(), added.end());
}

// The reverse of grew(): second halves inside the removed span go, and later ones move down by its
// length.
void WriterMirror::shrank(Story& s, long at, long length) {
  auto lo = std::lower_bound(s.trails.begin(), s.trails.end(), at);
  auto hi = std::lower_bound(s.trails.begin(), s.trails.end(), at + length);
  for (auto j = hi; j != s.trails.end(); ++j) *j -= length;
  s.trails.erase(lo, hi);
}

// Moves the segments behind `seg`, which itself keeps its start. It is found by address, so this
// has to run before the vector is changed.
void WriterMirror::shiftAfter(Story& s, const Segment* seg, long by) {
  bool after = false;
  for (Segment& x : s.segments) {
    if (after) x.vStart += by;
    if (&x == seg) after = true;
  }
}

void WriterMirror::applyFormat(const Reference<XTextCursor>& cursor, const Format& f) {
  // All four at once: each separate setting is a pass over the paragraph's
  // attributes in Writer, which a long paragraph makes slow.
  Reference<css::beans::XMultiPropertySet> mp(cursor, UNO_QUERY);
  if (mp.is()) {
    try {
      // The names are in alphabetical order, as this interface requires, and the values follow the
      // same order; a new property has to go into both lists at its sorted place.
      const OUString names[] = {"CharColor", "CharFontName", "CharFontNameAsian", "CharHeight"};
      const Any values[] = {Any(writerColor(f.color)), Any(ou(f.nameAscii)), Any(ou(f.name)),
                            Any(static_cast<float>(f.size))};
      mp->setPropertyValues(Sequence<OUString>(names, 4), Sequence<Any>(values, 4));
      return;
    } catch (const Exception&) {
    }
  }
  // Reached when setting them together is not offered or has thrown. One property that fails here
  // ends the attempt, and the text keeps what was set so far.
  Reference<XPropertySet> p(cursor, UNO_QUERY);
  if (!p.is()) return;
  try {
    p->setPropertyValue("CharFontName", Any(ou(f.nameAscii)));
    p->setPropertyValue("CharFontNameAsian", Any(ou(f.name)));
    p->setPropertyValue("CharHeight", Any(static_cast<float>(f.size)));
    p->setPropertyValue("CharColor", Any(writerColor(f.color)));
  } catch (const Exception&) {
  }
}

// Writes the recorded edits into Writer and returns how many events there were, or 0 when nothing
// was read. While it runs, `hidden` and the segments describe the document as of the edit at hand,
// not the finished model, so the text and formats must come from the recorded copies.
std::size_t WriterMirror::replay() {
  if (!model_) return 0;
  // record() adds to the very list the loop below walks over, so it is detached for the duration.
  model_->onEdit = nullptr;
  const std::size_t count = edits_.size();
  Reference<css::lang::XMultiServiceFactory> factory(doc_, UNO_QUERY);
  for (Recorded& r : edits_) {
    const host::EditEvent& e = r.event;
    Story& s = stories_[e.story];
    if (e.kind == host::EditEvent::Insert) {
      // The hidden offsets after the insertion move; the new hidden ones join.
      const long v0 = e.start - hiddenBefore(s, e.start);
      auto at = std::lower_bound(s.hidden.begin(), s.hidden.end(), e.start);
      for (auto it = at; it != s.hidden.end(); ++it) *it += e.length;
      std::vector<long> added;
      // With hidden {2, 5} and three characters inserted at 4, the middle one hidden, 5 moves to 8
      // and 5 joins: {2, 5, 8}. The new offsets lie between the untouched and the moved ones, so
      // the order holds.
      for (long k = 0; k < e.length; ++k)
        if (!r.visible[static_cast<std::size_t>(k)]) added.push_back(e.start + k);
      s.hidden.insert(at, added.begin(), added.end());
      // The visible characters go into Writer in runs of one format.
      long v = v0;
      long k = 0;
      // `k` counts through all characters of the event and `v` through the visible ones, so hidden
      // characters advance `k` alone.
      while (k < e.length) {
        if (!r.visible[static_cast<std::size_t>(k)]) {
          ++k;
          continue;
        }
        const char16_t c = r.text[static_cast<std::size_t>(k)];
        Segment* seg = nullptr;
        Reference<XTextCursor> cursor = cursorAt(e.story, v, &seg);
        if (!cursor.is()) break;
        if (c == host::kFootnoteMark && factory.is()) {
          Reference<XTextContent> note(factory->createInstance("com.sun.star.text.Footnote"), UNO_QUERY);
          seg->text->insertTextContent(range(cursor), note, false);
          forgetCaret();
          grew(s, v, u"\x01");
          seg->vLength += 1;
          shiftAfter(s, seg, 1);
          const StoryId id = r.footnotes[static_cast<std::size_t>(k)];
          // Gives the new note's story its first paragraph, so that later events that put text
          // into the note find a segment to write to.
          if (id >= 0) {
            Reference<XText> noteText(note, UNO_QUERY);
            Reference<css::container::XEnumerationAccess> ea(noteText, UNO_QUERY);
            Segment first;
            first.text = noteText;
            first.paragraph.set(ea->createEnumeration()->nextElement(), UNO_QUERY);
            stories_[id].segments = {first};
          }
          ++v;
          ++k;
          continue;
        }
        long n = 0;
        std::u16string run;
        // A run ends at a hidden character, a change of format, a footnote or a paragraph mark,
        // since the marks are inserted by calls of their own: "ab", mark, "cd" becomes a run, a
        // break and a run.
        while (k + n < e.length && r.visible[static_cast<std::size_t>(k + n)] &&
               r.formats[static_cast<std::size_t>(k + n)] == r.formats[static_cast<std::size_t>(k)] &&
               r.text[static_cast<std::size_t>(k + n)] != host::kFootnoteMark &&
               r.text[static_cast<std::size_t>(k + n)] != host::kParagraphMark) {
          run += r.text[static_cast<std::size_t>(k + n)];
          ++n;
        }
        if (n == 0 && c == host::kParagraphMark) {
          seg->text->insertControlCharacter(range(cursor), ControlCharacter::PARAGRAPH_BREAK, false);
          forgetCaret();
          grew(s, v, u"\r");
          ++v;
          ++k;
          // A new paragraph after `seg`: its segment starts after the mark.
          Segment next = *seg;
          // Splits the segment at the break. For one that starts at 10 with length 8 and a break
          // at 13, the first part keeps 3 and the new one starts at 14 with 8 - 3 = 5.
          next.vStart = v;
          next.vLength = seg->vLength - (v - 1 - seg->vStart);
          seg->vLength = v - 1 - seg->vStart;
          Reference<css::container::XEnumerationAccess> ea(seg->text, UNO_QUERY);
          // Find the paragraph that holds the cursor now.
          Reference<css::container::XEnumeration> en = ea->createEnumeration();
          Reference<XTextRangeCompare> cmp(seg->text, UNO_QUERY);
          while (en->hasMoreElements()) {
            Reference<XTextContent> para(en->nextElement(), UNO_QUERY);
            // The cursor now stands at the start of the new paragraph, so that is the one whose
            // start compares equal.
            if (para.is() && cmp.is() && cmp->compareRegionStarts(para->getAnchor(), range(cursor)) == 0) {
              next.paragraph = para;
              break;
            }
          }
          // The index is taken and the later segments are moved before the insertion: inserting
          // may move the vector's storage and leave `seg` dangling, and `next` already has its
          // final start and must not be shifted again.
          const std::size_t idx = static_cast<std::size_t>(seg - s.segments.data());
          shiftAfter(s, seg, 1);
          s.segments.insert(s.segments.begin() + static_cast<long>(idx) + 1, next);
          continue;
        }
        // The final `true` makes the cursor span the new text, so the attribute calls after it
        // reach that text and not its surroundings. The reset has to come before the format, which
        // it would otherwise wipe out.
        seg->text->insertString(range(cursor), ou(run), true);
        // Inserted text takes the attributes of the text before it (a
        // hyperlink, bold): it gets exactly the model's format instead.
        resetAttributes(cursor);
        applyFormat(cursor, r.formats[static_cast<std::size_t>(k)]);
        grew(s, v, run);
        seg->vLength += n;
        shiftAfter(s, seg, n);
        settled(v + n);
        v += n;
        k += n;
      }
    } else if (e.kind == host::EditEvent::Erase) {
      const long end = e.start + e.length;
      auto lo = std::lower_bound(s.hidden.begin(), s.hidden.end(), e.start);
      auto hi = std::lower_bound(s.hidden.begin(), s.hidden.end(), end);
      const long hiddenIn = static_cast<long>(hi - lo);
      // With hidden {2, 5}, erasing 3 characters from offset 1 takes one hidden and two visible
      // ones, starting at visible index 1; the 5 then moves down to 2.
      const long v0 = e.start - hiddenBefore(s, e.start);
      const long visible = e.length - hiddenIn;
      for (auto it = hi; it != s.hidden.end(); ++it) *it -= e.length;
      s.hidden.erase(lo, hi);
      // An erase of hidden characters alone, such as part of a field's code, changes nothing in
      // Writer.
      if (visible <= 0) continue;
      Segment* seg = nullptr;
      Reference<XTextCursor> cursor = cursorAt(e.story, v0, &seg);
      if (!cursor.is()) continue;
      // The moves are counted before shrank() below, while `trails` still describes the text to be
      // removed.
      for (long left = steps(s, v0, v0 + visible); left > 0;) {
        const sal_Int16 step = static_cast<sal_Int16>(std::min<long>(left, 32767));
        cursor->goRight(step, true);
        left -= step;
      }
      cursor->setString(OUString());
      shrank(s, v0, visible);
      settled(v0, false);
      // Within one paragraph, as removals are; one that crossed a paragraph
      // end took that paragraph's segment with it.
      const long inSeg = std::min(visible, seg->vStart + seg->vLength - v0);
      seg->vLength -= inSeg;
      shiftAfter(s, seg, -visible);
      if (visible > inSeg) {
        forgetCaret();
        // The paragraphs it joined: the next segment's text is now this one's.
        auto idx = static_cast<std::size_t>(seg - s.segments.data());
        if (idx + 1 < s.segments.size()) {
          Segment& nx = s.segments[idx + 1];
          seg->vLength += std::max(0L, nx.vStart + nx.vLength - (v0 + visible - (visible - inSeg)) - seg->vStart -
                                           seg->vLength);
          s.segments.erase(s.segments.begin() + static_cast<long>(idx) + 1);
        }
      }
    } else {
      // Formatting: the visible characters of the span, run by run.
      long k = 0;
      while (k < e.length) {
        const long pos = e.start + k;
        // Asks `hidden` as it stands at this event, because record() fills the visibility flags
        // for insertions alone.
        if (std::binary_search(s.hidden.begin(), s.hidden.end(), pos)) {
          ++k;
          continue;
        }
        long n = 1;
        while (k + n < e.length && !std::binary_search(s.hidden.begin(), s.hidden.end(), e.start + k + n) &&
               r.formats[static_cast<std::size_t>(k + n)] == r.formats[static_cast<std::size_t>(k)])
          ++n;
        const long vpos = pos - hiddenBefore(s, pos);
        Reference<XTextCursor> cursor = cursorAt(e.story, vpos);
        if (cursor.is()) {
          const long m = std::min<long>(n, 32767);
          cursor->goRight(static_cast<sal_Int16>(steps(s, vpos, vpos + m)), true);
          applyFormat(cursor, r.formats[static_cast<std::size_t>(k)]);
          settled(vpos + m);
        }
        k += n;
      }
    }
  }
  edits_.clear();
  // Has to wait until the last edit is in: it takes offsets from the finished model, and those
  // match `hidden` and the segments only now.
  writeRuby();
  // A window that stays open (the batch window) may edit again.
  model_->onEdit = [this](const host::EditEvent& e) { record(e); };
  return count;
}

// Clears the attributes set directly on the range. A failure is ignored, and the caller goes on to
// set the format.
void WriterMirror::resetAttributes(const Reference<XTextCursor>& cursor) {
  Reference<css::beans::XMultiPropertyStates> state(cursor, UNO_QUERY);
  try {
    if (state.is()) state->setAllPropertiesToDefault();
  } catch (const Exception&) {
  }
}

// Looks the style up by name and creates it when missing; one that exists is used as it is. An
// empty name tells writeRuby() to set the ruby without a character style.
OUString WriterMirror::rubyStyle(const Format& f) {
  // One character style per look of the phonetic ("Sonavel 音标 10 FF0000").
  char buf[64];
  std::snprintf(buf, sizeof buf, " %g %06X", f.size, static_cast<unsigned>(writerColor(f.color) & 0xFFFFFF));
  const OUString name = "Sonavel 音标" + OUString::createFromAscii(buf);
  try {
    Reference<css::style::XStyleFamiliesSupplier> sfs(doc_, UNO_QUERY);
    Reference<css::lang::XMultiServiceFactory> factory(doc_, UNO_QUERY);
    if (!sfs.is() || !factory.is()) return {};
    Reference<css::container::XNameContainer> styles(sfs->getStyleFamilies()->getByName("CharacterStyles"),
                                                     UNO_QUERY);
    if (!styles.is()) return {};
    if (!styles->hasByName(name)) {
      Reference<XPropertySet> st(factory->createInstance("com.sun.star.style.CharacterStyle"), UNO_QUERY);
      styles->insertByName(name, Any(st));
      st->setPropertyValue("CharFontName", Any(ou(f.nameAscii)));
      st->setPropertyValue("CharFontNameAsian", Any(ou(f.name)));
      st->setPropertyValue("CharHeight", Any(static_cast<float>(f.size)));
      st->setPropertyValue("CharColor", Any(writerColor(f.color)));
    }
  } catch (const Exception&) {
    return {};
  }
  return name;
}

// Goes through the top-level fields of the main story and writes those that are equation arrays of
// exactly two elements. A field counts as new when the first character of its word is still
// hidden.
void WriterMirror::writeRuby() {
  // Equation arrays that have no place in Writer yet (made by this command):
  // the word goes in, carrying the phonetic as ruby above or below it.
  Story& s = stories_[host::kMainStory];
  const std::u16string text = model_->text(host::kMainStory);
  for (const host::FieldInfo& f : model_->fields(host::kMainStory)) {
    if (f.depth != 0) continue;
    const std::u16string code = text.substr(static_cast<std::size_t>(f.codeStart),
                                            static_cast<std::size_t>(f.codeEnd - f.codeStart));
    std::optional<host::EqArray> eq = host::parseEqArray(code);
    if (!eq || eq->elements.size() != 2) continue;
    // Which element is the phonetic: the one in the phonetic font.
    auto inPhoneticFont = [&](const std::u16string& e) {
      // An empty element can't be the phonetic. For others a single character in the phonetic font
      // is enough.
      const std::size_t at = e.empty() ? std::u16string::npos : code.find(e);
      if (at == std::u16string::npos) return false;
      for (std::size_t j = 0; j < e.size(); ++j) {
        const Format& fm = model_->formatAt(host::kMainStory, f.codeStart + static_cast<long>(at + j));
        if (fm.nameAscii == kPhoneticFont || fm.name == kPhoneticFont) return true;
      }
      return false;
    };
    // Below needs a clear sign: the second element in the phonetic font and the first not.
    // Otherwise, also when neither or both use that font, the first element is taken as the
    // phonetic above.
    const bool below = !inPhoneticFont(eq->elements[0]) && inPhoneticFont(eq->elements[1]);
    const std::u16string& base = below ? eq->elements[0] : eq->elements[1];
    const std::u16string& ruby = below ? eq->elements[1] : eq->elements[0];
    if (base.empty()) continue;
    const std::size_t at = code.rfind(base);
    if (at == std::u16string::npos) continue;
    const long baseStart = f.codeStart + static_cast<long>(at);
    // Already in Writer (read from a ruby): nothing to do.
    if (!std::binary_search(s.hidden.begin(), s.hidden.end(), baseStart)) continue;
    const long v = baseStart - hiddenBefore(s, baseStart);
    Segment* seg = nullptr;
    Reference<XTextCursor> cursor = cursorAt(host::kMainStory, v, &seg);
    if (!cursor.is()) continue;
    seg->text->insertString(range(cursor), ou(base), true);
    applyFormat(cursor, model_->formatAt(host::kMainStory, baseStart));
    // The phonetic's own format (font, size, colour) as the ruby's
    // character style.
    // One style for the whole ruby: the format of its first character in
    // the phonetic font (the brackets around it are in the text's font).
    const std::size_t rubyAt = code.find(ruby);
    Format phon;
    if (rubyAt != std::u16string::npos) {
      phon = model_->formatAt(host::kMainStory, f.codeStart + static_cast<long>(rubyAt));
      for (std::size_t j = 0; j < ruby.size(); ++j) {
        const Format& fm = model_->formatAt(host::kMainStory, f.codeStart + static_cast<long>(rubyAt + j));
        if (fm.nameAscii == kPhoneticFont || fm.name == kPhoneticFont) {
          phon = fm;
          break;
        }
      }
    }
    const OUString style = rubyStyle(phon);
    Reference<XPropertySet> p(cursor, UNO_QUERY);
    try {
      // The cursor still spans the inserted word, so the ruby is attached to exactly that text.
      // Position 1 is below, as readParagraph() reads it.
      p->setPropertyValue("RubyText", Any(ou(ruby)));
      p->setPropertyValue("RubyPosition", Any(static_cast<sal_Int16>(below ? 1 : 0)));
      p->setPropertyValue("RubyAdjust", Any(static_cast<sal_Int16>(1)));
      if (!style.isEmpty()) p->setPropertyValue("RubyCharStyleName", Any(style));
    } catch (const Exception&) {
    }
    grew(s, v, base);
    seg->vLength += static_cast<long>(base.size());
    shiftAfter(s, seg, static_cast<long>(base.size()));
    settled(v + static_cast<long>(base.size()));
    // The model already held the word, so no offsets move; its characters merely stop being
    // hidden. This also makes the next replay() pass the field over instead of inserting the word
    // again.
    auto lo = std::lower_bound(s.hidden.begin(), s.hidden.end(), baseStart);
    auto hi = std::lower_bound(s.hidden.begin(), s.hidden.end(), baseStart + static_cast<long>(base.size()));
    s.hidden.erase(lo, hi);
  }
}

// Returns the view's selection as model offsets, the smaller first whichever way the user
// selected. There is no result when the view has no text cursor or when either end lies outside
// the paragraphs of the main story.
std::optional<std::pair<long, long>> WriterMirror::selection(const Reference<css::frame::XController>& c) const {
  Reference<XTextViewCursorSupplier> vcs(c, UNO_QUERY);
  if (!vcs.is()) return std::nullopt;
  Reference<XTextRange> vc(vcs->getViewCursor(), UNO_QUERY);
  if (!vc.is()) return std::nullopt;
  auto it = stories_.find(host::kMainStory);
  if (it == stories_.end()) return std::nullopt;
  auto offsetOf = [&](const Reference<XTextRange>& at) -> std::optional<long> {
    for (const Segment& seg : it->second.segments) {
      Reference<XTextRangeCompare> cmp(seg.text, UNO_QUERY);
      if (!cmp.is()) continue;
      try {
        Reference<XTextRange> start = seg.paragraph->getAnchor()->getStart();
        Reference<XTextRange> end = seg.paragraph->getAnchor()->getEnd();
        // The comparison gives 1 when its first range starts earlier and 0 when both start
        // together, so this holds when the point lies between the paragraph's start and end, both
        // included.
        if (cmp->compareRegionStarts(start, at) >= 0 && cmp->compareRegionStarts(at, end) >= 0) {
          Reference<XTextCursor> cur = seg.text->createTextCursorByRange(start);
          cur->gotoRange(at, true);
          // The string's length is in UTF-16 units, as visible indices are, so steps() is not
          // needed here.
          const long visible = seg.vStart + cur->getString().getLength();
          // Back from the visible index to the model offset.
          long pos = visible;
          const std::vector<long>& h = it->second.hidden;
          // Adds the hidden offsets up to `pos` until nothing changes. With hidden {2, 5, 6, 7},
          // visible index 4 goes 5, 6, 7, 8 and stays at 8, the first offset after the hidden run.
          // Each further round has passed at least one more hidden offset, so the bound is enough.
          for (std::size_t guess = 0; guess <= h.size(); ++guess) {
            const long p = visible + static_cast<long>(std::upper_bound(h.begin(), h.end(), pos) - h.begin());
            if (p == pos) break;
            pos = p;
          }
          return pos;
        }
      } catch (const Exception&) {
        // Another text (a cell, a footnote): not this segment.
      }
    }
    return std::nullopt;
  };
  std::optional<long> a = offsetOf(vc->getStart()), b = offsetOf(vc->getEnd());
  if (!a || !b) return std::nullopt;
  return std::make_pair(std::min(*a, *b), std::max(*a, *b));
}

// Selects a model range in the view. Hidden characters at either end add nothing to it, and a
// range that is empty or holds only hidden characters becomes a plain caret position.
void WriterMirror::select(const Reference<css::frame::XController>& c, long start, long end) {
  Reference<css::view::XSelectionSupplier> ss(c, UNO_QUERY);
  if (!ss.is()) return;
  Segment* seg = nullptr;
  Reference<XTextCursor> cursor = cursorAt(host::kMainStory, visibleOf(host::kMainStory, start), &seg);
  if (!cursor.is()) return;
  if (end > start) {
    const long a = visibleOf(host::kMainStory, start), b = visibleOf(host::kMainStory, end);
    const long n = steps(stories_[host::kMainStory], a, b);
    if (n > 0) cursor->goRight(static_cast<sal_Int16>(std::min<long>(n, 32767)), true);
  }
  forgetCaret();  // the view's selection holds it now
  try {
    ss->select(Any(cursor));
  } catch (const Exception&) {
  }
}

}  // namespace sonavel::writer
