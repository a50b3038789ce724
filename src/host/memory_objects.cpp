// Ranges, selection, fonts, find, words, fields and footnotes of the
// in-memory host.
#include "host/memory_objects.h"

#include <algorithm>
#include <exception>
#include <typeinfo>

#include "host/field_scan.h"
#include "host/memory_app.h"
#include "host/table_cells.h"
#include "host/word_items.h"

namespace sonavel::host::mem {

namespace {

// Carries out reading and editing through objects that callers keep while the document changes.
// Ranges, the selection, fields and footnotes hold anchors attached to the DocumentModel rather
// than fixed numbers, and detach them when they are destroyed. Word, character and field lists and
// fonts store no extent of their own; they ask their parent for it through a callback at each
// access. Text edits run inside an EditGroup and mostly meet in MemDocument::replace() or the
// model's insert calls, after which the range or selection sets its anchors to the positions these
// return. A find works on a target, either a range or the selection, and moves that target to the
// match.
[[noreturn]] void outOfRange() { throw HostError("位置超出范围"); }
void checkSize(double points);
bool sizeFits(double points);

// A collection's extent, read at each access (the parent may have moved).
using ExtentFn = std::function<void(StoryId&, long&, long&)>;

// The word list is computed on demand and cached. `keep_` holds the parent range alive, because
// the extent callback captures that range as a plain pointer; a selection passes null, so words
// taken from it must not be used after the selection is gone.
class MemWords : public Words {
 public:
  MemWords(MemDocument& doc, ExtentFn extent, std::shared_ptr<void> keep)
      : doc_(doc), extent_(std::move(extent)), keep_(std::move(keep)) {}
  long count() override { return static_cast<long>(items().size()); }
  RangePtr first() override { return item(1); }
  RangePtr last() override { return item(count()); }
  // Indexes count from 1. On an empty list first() asks for item 1 and last() for item 0, and both
  // throw here. items() has to run before `story_` is read, since it is what brings `story_` up to
  // date.
  RangePtr item(long index) override {
    const auto& it = items();
    if (index < 1 || index > static_cast<long>(it.size())) throw HostError("集合中没有这一项");
    return doc_.makeRange(story_, it[index - 1].first, it[index - 1].second);
  }

 private:
  const std::vector<Span>& items() {
    StoryId s;
    long a, b;
    extent_(s, a, b);
    std::uint64_t v = doc_.model().textVersion(s);
    // The cache holds while the story, both ends and the text version are unchanged. Comparing the
    // ends alone would miss an edit that replaces text by other text of the same length.
    if (!valid_ || s != story_ || a != start_ || b != end_ || v != version_) {
      items_ = wordItems(doc_.model(), s, a, b);
      story_ = s, start_ = a, end_ = b, version_ = v, valid_ = true;
    }
    return items_;
  }
  MemDocument& doc_;
  ExtentFn extent_;
  std::shared_ptr<void> keep_;
  bool valid_ = false;
  StoryId story_ = 0;
  long start_ = 0, end_ = 0;
  std::uint64_t version_ = 0;
  std::vector<Span> items_;
};

class MemCharacters : public Characters {
 public:
  MemCharacters(MemDocument& doc, ExtentFn extent, std::shared_ptr<void> keep)
      : doc_(doc), extent_(std::move(extent)), keep_(std::move(keep)) {}
  // A collapsed extent counts as one character, the one after it, unless it stands at the story's
  // end. In a story of length 5, the extent 2..2 gives 1 and 5..5 gives 0.
  long count() override {
    StoryId s;
    long a, b;
    extent_(s, a, b);
    if (a == b) return a < doc_.model().length(s) ? 1 : 0;
    return b - a;
  }
  RangePtr first() override { return item(1); }
  RangePtr last() override { return item(count()); }
  RangePtr item(long index) override {
    StoryId s;
    long a, b;
    extent_(s, a, b);
    if (index < 1 || index > count()) throw HostError("集合中没有这一项");
    // The index counts from 1, so item 3 of the extent 4..9 is the range 6..7. For a collapsed
    // extent, item 1 is the character that follows it.
    long p = a + index - 1;
    return doc_.makeRange(s, p, p + 1);
  }

 private:
  MemDocument& doc_;
  ExtentFn extent_;
  std::shared_ptr<void> keep_;
};

// The anchor stands just after the field's begin mark, and begin() steps back by one to find the
// mark again. The separator and end mark are looked up from there when needed, so edits inside the
// field do not leave this object with old positions.
class MemField : public Field {
 public:
  MemField(std::shared_ptr<MemDocument> doc, StoryId story, long begin)
      : doc_(std::move(doc)), story_(story) {
    doc_->model().attach(anchor_, story, begin + 1);
  }
  // A field just made whose end mark is known: its positions are read
  // without a scan while the story's text stays as it is.
  MemField(std::shared_ptr<MemDocument> doc, StoryId story, long begin, long end)
      : MemField(std::move(doc), story, begin) {
    // Holds just for a field without separator whose code contains no marks. With the begin mark
    // at 10 and a code of 3 characters, the end mark is at 14 and the code is 11..14.
    known_ = FieldInfo{.begin = begin, .separator = -1, .end = end, .codeStart = begin + 1, .codeEnd = end};
    version_ = doc_->model().textVersion(story);
  }
  ~MemField() override { doc_->model().detach(anchor_); }
  RangePtr code() override {
    FieldInfo f = info();
    return doc_->makeRange(story_, f.codeStart, f.codeEnd);
  }
  // Without a separator there is no result, and the caller gets an empty range at the end mark
  // instead of null.
  RangePtr result() override {
    FieldInfo f = info();
    return f.separator >= 0 ? doc_->makeRange(story_, f.separator + 1, f.end)
                            : doc_->makeRange(story_, f.end, f.end);
  }
  bool showCodes() const override { return doc_->model().fieldShowCodes(story_, begin()); }
  void setShowCodes(bool show) override { doc_->model().setFieldShowCodes(story_, begin(), show); }
  RangePtr range() override {
    FieldInfo f = info();
    return doc_->makeRange(story_, f.begin, f.end + 1);
  }
  void remove() override {
    // Positions are read before the edit. The end of an erase is exclusive, hence `f.end + 1` to
    // take the end mark as well; code and result go with the marks.
    FieldInfo f = info();
    EditGroup g(doc_->model(), u"删除域");
    doc_->model().erase(story_, f.begin, f.end + 1);
  }

 private:
  // Checks at each use that the field still exists: the anchor must belong to a story and the
  // character before it must be a field's begin mark. The other methods get their positions
  // through this check, so a removed field throws rather than addressing other text.
  long begin() const {
    long b = anchor_.pos - 1;
    DocumentModel& m = doc_->model();
    if (anchor_.story() < 0 || b < 0 || b >= m.length(story_) || m.charAt(story_, b) != kFieldBegin)
      throw HostError("域已被删除");
    return b;
  }
  // Positions only are read from it (begin, separator, end, code).
  FieldInfo info() const {
    const long b = begin();
    // The remembered positions count only while both the begin mark and the story's text version
    // are as they were when the field was made; after an edit to the story the field is scanned
    // again.
    if (known_ && known_->begin == b && doc_->model().textVersion(story_) == version_) return *known_;
    return fieldFrom(doc_->model(), story_, b);
  }
  std::shared_ptr<MemDocument> doc_;
  StoryId story_;
  Anchor anchor_;
  std::optional<FieldInfo> known_;
  std::uint64_t version_ = 0;
};

// A field made in place of a range: its story, its begin mark and, when
// known without a scan, its end mark (-1 otherwise).
struct MadeField {
  StoryId story = 0;
  long begin = 0;
  long end = -1;
};

// Replaces `range` by an empty field whose code is `text`, showing its
// result, the code's pieces formatted (their offsets count from the code's
// start), in one edit group. `textAt`: where the range's own text stands in
// the code, if known (-1).
MadeField makeField(MemDocument& doc, const RangePtr& range, const std::u16string* text,
                    std::span<const PieceFormat> pieces, long textAt) {
  if (!range) throw HostError("缺少域的位置");
  // A size the font would refuse leaves the document as it was.
  for (const PieceFormat& p : pieces)
    if (p.size) checkSize(*p.size);
  // A range of this host is a MemRange itself nearly always: its type
  // compared first costs less than the cast's walk of the class graph.
  Range& given = *range;
  auto* r = typeid(given) == typeid(MemRange) ? static_cast<MemRange*>(&given) : dynamic_cast<MemRange*>(&given);
  if (!r || &r->document() != &doc) throw HostError("区域不属于这个文档");
  DocumentModel& m = doc.model();
  StoryId s = r->story();
  // Copied out before the edits below, which may move the range's own anchors.
  long a = r->start(), b = r->end();
  // A field stays inside one cell, as in the word processor.
  if (m.cellMarkCount(s) > 0)
    for (long i = a; i < b; ++i)
      if (m.charAt(s, i) == kCellMark || (m.charAt(s, i) == kParagraphMark && i + 1 < m.length(s) &&
                                          m.charAt(s, i + 1) == kCellMark))
        throw HostError("域不能跨越表格单元格");
  // Over one whole field showing its result (a hyperlink's word), the new
  // field takes the place of the result: the field around it stays.
  if (a < b && m.charAt(s, a) == kFieldBegin) {
    FieldInfo outer = fieldFrom(m, s, a);
    // Example: a field with its begin mark at 5, separator at 12 and end mark at 16, under the
    // range 5..17, narrows the work to the result 13..16. `textAt` was counted for the wider range
    // and no longer applies, so it is set to unknown.
    if (outer.end + 1 == b && !outer.showCodes && outer.separator >= 0) {
      a = outer.separator + 1;
      b = outer.end;
      textAt = -1;
    }
  }
  // Opened after the checks above, so a call they refuse makes no edit and leaves no empty group.
  EditGroup g(m, u"插入域");
  const long n = text ? static_cast<long>(text->size()) : 0;
  // A code that holds the range's own text (a word written into its
  // equation) keeps that text where it is, between the new marks, and the
  // code's formats go in with it; the field ends right after its code.
  if (text && a < b) {
    const long begin = m.wrapInField(s, a, b, *text, m.formatAt(s, a), pieces, textAt);
    // A negative answer means the text could not be kept in place; the code then goes on to erase
    // the range and insert the field anew.
    if (begin >= 0) return {s, begin, begin + 1 + n};
  }
  // Copied before the erase, which removes the character that carries this format.
  Format f = a < b ? m.formatAt(s, a) : doc.formatForInsert(s, a);
  m.erase(s, a, b);
  const long begin = m.insertFieldMarks(s, a, f);
  // The code goes between the two marks, right after the begin mark. The position used is the one
  // insertFieldMarks() returned, not `a`.
  if (text && !text->empty()) m.insert(s, begin + 1, *text, f);
  m.setFieldShowCodes(s, begin, false);
  for (const PieceFormat& p : pieces) {
    // Pieces are cut to the code's length. For a code of 5 characters, offset 3 with length 4
    // becomes 3..5, and offset 8 becomes the empty span 5..5.
    const long pa = std::clamp(p.offset, 0L, n), pb = std::clamp(p.offset + p.length, pa, n);
    FormatChange change;
    if (p.name) change.name = std::u16string(*p.name);
    if (p.nameAscii) change.nameAscii = std::u16string(*p.nameAscii);
    // kUndefined is what a font reports for mixed colours, not a colour, so a piece carrying it
    // leaves the colour alone.
    if (p.color && *p.color != kUndefined) change.color = *p.color;
    if (p.size) change.size = *p.size;
    if (!(change == FormatChange{})) m.changeFormat(s, begin + 1 + pa, begin + 1 + pb, change);
  }
  // The code is the text given, one character a position: without marks
  // of its own, the field ends right after it.
  const long end = begin + 1 + n;
  const bool plain = !text || std::none_of(text->begin(), text->end(), [](char16_t c) {
    return c == kFieldBegin || c == kFieldSeparator || c == kFieldEnd;
  });
  // The computed end is handed on only if an end mark really stands there: begin 20 with 4
  // characters of code puts it at 25. Otherwise -1 makes the field find its end by a scan.
  return {s, begin, plain && end < m.length(s) && m.charAt(s, end) == kFieldEnd ? end : -1};
}

// The list is scanned anew at each count() or item(), so an index is good only until the next
// edit. Fields returned by item() anchor themselves and can be kept longer.
class MemFields : public Fields {
 public:
  MemFields(std::shared_ptr<MemDocument> doc, ExtentFn extent)
      : doc_(std::move(doc)), extent_(std::move(extent)) {}
  long count() override { return static_cast<long>(list().size()); }
  std::shared_ptr<Field> item(long index) override {
    auto l = list();
    if (index < 1 || index > static_cast<long>(l.size())) throw HostError("集合中没有这一项");
    StoryId s;
    long a, b;
    extent_(s, a, b);
    return std::make_shared<MemField>(doc_, s, l[index - 1].begin);
  }
  std::shared_ptr<Field> add(const RangePtr& range, int type,
                             const std::optional<std::u16string>& text, bool) override {
    return make(range, type, text, {});
  }
  // The field and its code's formats in one edit.
  std::shared_ptr<Field> addWithFormats(const RangePtr& range, const std::u16string& code,
                                        std::span<const PieceFormat> pieces) override {
    return make(range, -1, code, pieces);
  }

 private:
  std::shared_ptr<Field> make(const RangePtr& range, int type, const std::optional<std::u16string>& text,
                              std::span<const PieceFormat> pieces) {
    if (!range) throw HostError("缺少域的位置");
    // -1 stands for an empty field, whose code is given as text; other types are refused before
    // the document is touched.
    if (type != -1) throw HostError("只支持空域");
    const MadeField made = makeField(*doc_, range, text ? &*text : nullptr, pieces, -1);
    // A known end spares the new field its first scan; with -1 it starts from the begin mark
    // alone.
    if (made.end >= 0) return std::make_shared<MemField>(doc_, made.story, made.begin, made.end);
    return std::make_shared<MemField>(doc_, made.story, made.begin);
  }

  std::vector<FieldInfo> list() {
    StoryId s;
    long a, b;
    extent_(s, a, b);
    return fieldsTouching(doc_->model(), s, a, b);
  }
  std::shared_ptr<MemDocument> doc_;
  ExtentFn extent_;
};

// Ties a mark in the main text to the note's own story. The anchor stands just after the mark, as
// with a field, and the story id tells this footnote from another one whose mark comes to stand at
// the same place.
class MemFootnote : public Footnote {
 public:
  MemFootnote(std::shared_ptr<MemDocument> doc, long markPos, StoryId story)
      : doc_(std::move(doc)), story_(story) {
    doc_->model().attach(anchor_, kMainStory, markPos + 1);
  }
  ~MemFootnote() override { doc_->model().detach(anchor_); }
  RangePtr range() override {
    // Called for its check alone: a deleted footnote throws here instead of giving a range over
    // its former story.
    mark();
    return doc_->makeRange(story_, 0, doc_->model().length(story_));
  }
  RangePtr reference() override {
    long p = mark();
    return doc_->makeRange(kMainStory, p, p + 1);
  }
  long index() override {
    long p = mark();
    long n = 0;
    // The number is the mark's place in the model's list, counted from 1, so it changes as
    // footnotes before it come and go.
    for (const FootnoteInfo& f : doc_->model().footnotes()) {
      ++n;
      if (f.reference == p) return n;
    }
    return n;
  }
  void remove() override {
    long p = mark();
    EditGroup g(doc_->model(), u"删除脚注");
    doc_->model().erase(kMainStory, p, p + 1);
  }

 private:
  long mark() const {
    long p = anchor_.pos - 1;
    // It is not enough that some footnote mark stands here; it must still lead to this footnote's
    // story.
    if (anchor_.story() < 0 || doc_->model().footnoteStoryAt(p) != story_)
      throw HostError("脚注已被删除");
    return p;
  }
  std::shared_ptr<MemDocument> doc_;
  StoryId story_;
  Anchor anchor_;
};

}  // namespace

// ---- SpanFont ----

namespace {
// The sizes a font takes, in points.
bool sizeFits(double points) { return points >= 1 && points <= 1638; }

// Both limits are allowed. NaN fails the comparison and is refused as well. Callers check before
// they edit, so a refused size does not leave half a change behind.
void checkSize(double points) {
  if (!sizeFits(points)) throw HostError("字号超出范围");
}
}  // namespace

// Reads one property over the span. The first character's value is compared with the rest, and the
// first difference returns `mixed`: an empty string for names, kUndefined for size and colour. A
// collapsed span has no characters, so the answer is the format that text inserted there would
// get.
template <class T, class Get>
T SpanFont::read(Get get, T mixed) const {
  StoryId s;
  long a, b;
  extent_(s, a, b);
  DocumentModel& m = doc_.model();
  if (a >= b) {
    // Two levels: the pointer is null for a range's font, which has no pending format, and set for
    // the selection's font, where the optional may still be empty.
    if (pending_ && pending_->has_value()) return get(**pending_);
    return get(doc_.formatForInsert(s, a));
  }
  T first = get(m.formatAt(s, a));
  for (long i = a + 1; i < b; ++i)
    if (!(get(m.formatAt(s, i)) == first)) return mixed;
  return first;
}

// On a collapsed span there is no text to format. The selection's font then stores the change as
// the pending format for the text typed next, while a range's font drops it.
void SpanFont::write(const FormatChange& change) {
  StoryId s;
  long a, b;
  extent_(s, a, b);
  if (a >= b) {
    if (pending_) {
      // Starts from the format already pending, so that setting a name and then a size at the
      // insertion point keeps both.
      Format f = pending_->has_value() ? **pending_ : doc_.formatForInsert(s, a);
      change.applyTo(f);
      *pending_ = f;
    }
    return;
  }
  EditGroup g(doc_.model(), u"字体");
  doc_.model().changeFormat(s, a, b, change);
}

std::u16string SpanFont::name() const {
  return read<std::u16string>([](const Format& f) { return f.name; }, u"");
}
void SpanFont::setName(const std::u16string& v) {
  write(FormatChange{.name = v});
}
std::u16string SpanFont::nameAscii() const {
  return read<std::u16string>([](const Format& f) { return f.nameAscii; }, u"");
}
void SpanFont::setNameAscii(const std::u16string& v) {
  write(FormatChange{.nameAscii = v});
}
double SpanFont::size() const {
  return read<double>([](const Format& f) { return f.size; }, static_cast<double>(kUndefined));
}
void SpanFont::setSize(double v) {
  checkSize(v);
  write(FormatChange{.size = v});
}
long SpanFont::color() const {
  return read<long>([](const Format& f) { return f.color; }, kUndefined);
}
void SpanFont::setColor(long v) {
  // Mixed text reports kUndefined; writing that value back leaves the colours as they are.
  if (v == kUndefined) return;
  write(FormatChange{.color = v});
}

// The properties in one format change: one pass over the span, one edit.
void SpanFont::set(const Properties& p) {
  // Comes first, so that a refused size leaves the name and colour unchanged too.
  if (p.size) checkSize(*p.size);
  FormatChange change;
  if (p.name) change.name = std::u16string(*p.name);
  // (FormatChange applies the name before the Latin font, as the setters do.)
  if (p.nameAscii) change.nameAscii = std::u16string(*p.nameAscii);
  if (p.color && *p.color != kUndefined) change.color = *p.color;
  if (p.size) change.size = *p.size;
  // Nothing to set: without this return the call would open an edit group, or create a pending
  // format at an insertion point, for no change.
  if (change == FormatChange{}) return;
  write(change);
}

// The order matters: the name sets both fonts, and the Latin name then overrides its half. With
// name A and Latin name B the result is A and B; the other way round, B would be lost.
void PropertyFont::applyTo(Format& f) const {
  if (name_) f.name = f.nameAscii = *name_;
  if (nameAscii_) f.nameAscii = *nameAscii_;
  if (size_) f.size = *size_;
  if (color_) f.color = *color_;
}

// ---- MemFind ----

Searcher& MemFind::searcher() {
  // A searcher is kept between finds and rebuilt only when its settings differ; `stale_` merely
  // says that they might.
  if (searcher_ && !stale_) return *searcher_;
  stale_ = false;
  // Compared in place: settings set again to what they were keep it.
  if (searcher_) {
    const SearchSpec& have = searcher_->spec();
    if (have.text == text_ && have.wildcards == wildcards_ && have.matchCase == matchCase_ &&
        have.wholeWord == wholeWord_ && have.matchByte == matchByte_)
      return *searcher_;
  }
  // The old searcher goes first. `stale_` is already cleared, so if building the new one throws, a
  // searcher left here would be returned by the next call with the old settings.
  searcher_.reset();
  searcher_ = std::make_unique<Searcher>(SearchSpec{text_, wildcards_, matchCase_, wholeWord_, matchByte_});
  return *searcher_;
}

std::optional<Match> MemFind::findOne(Searcher& se, StoryId story, long s, long e, long n, bool groups) {
  DocumentModel& m = target_.targetDocument().model();
  std::pair<long, long> areas[3];
  std::size_t count = 0;
  if (forward_) {
    areas[count++] = s < e ? std::pair{s, e} : std::pair{s, n};
    if (wrap_ == 1) {
      if (s < e) areas[count++] = {e, n};
      areas[count++] = {0, s};
    }
  } else {
    areas[count++] = s < e ? std::pair{s, e} : std::pair{0L, s};
    if (wrap_ == 1) {
      if (s < e) areas[count++] = {0, s};
      areas[count++] = {s < e ? e : s, n};
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    auto [a, b] = areas[i];
    auto hit = forward_ ? se.first(m, story, a, b, groups) : se.last(m, story, a, b, groups);
    if (hit) return hit;
  }
  return std::nullopt;
}

void MemFind::replaceMatch(const Match& match, StoryId story, long& newEnd) {
  MemDocument& doc = target_.targetDocument();
  DocumentModel& m = doc.model();
  PropertyFont& rf = replacement_.props();
  const std::u16string& with = replacement_.text();
  // An empty replacement with font settings changes the look and keeps the text. Without such
  // settings the same empty replacement falls through and deletes the match.
  if (with.empty() && format_ && rf.any()) {
    m.changeFormat(story, match.start, match.end, [&](Format& f) { rf.applyTo(f); });
    newEnd = match.end;
    return;
  }
  // Expanded before the edit, because the expansion may read the matched text from the model.
  std::u16string text = expandReplacement(with, wildcards_, match, m, story);
  // The new text takes the format of the match's first character throughout, so a match in mixed
  // formats comes out uniform.
  Format f = m.formatAt(story, match.start);
  if (format_) rf.applyTo(f);
  long at = doc.replace(story, match.start, match.end, text, f);
  newEnd = at + static_cast<long>(text.size());
}

// Arguments given here stay as settings for later calls, except `replace`, which counts for this
// call: 0 finds, 1 replaces the next match, 2 replaces every match. They are stored even when the
// call then returns false for an empty search text.
bool MemFind::execute(const Args& args) {
  // Just these five enter the SearchSpec; direction, wrapping and format change where or how a
  // match is used, not how it is recognised.
  if (args.findText || args.matchCase || args.matchWholeWord || args.matchWildcards || args.matchByte) stale_ = true;
  if (args.findText) text_ = *args.findText;
  if (args.matchCase) matchCase_ = *args.matchCase;
  if (args.matchWholeWord) wholeWord_ = *args.matchWholeWord;
  if (args.matchWildcards) wildcards_ = *args.matchWildcards;
  if (args.matchSoundsLike) soundsLike_ = *args.matchSoundsLike;
  if (args.matchAllWordForms) allForms_ = *args.matchAllWordForms;
  if (args.forward) forward_ = *args.forward;
  if (args.wrap) wrap_ = *args.wrap;
  if (args.format) format_ = *args.format;
  if (args.matchByte) matchByte_ = *args.matchByte;
  if (args.replaceWith) replacement_.setText(*args.replaceWith);
  int replace = args.replace.value_or(0);
  if (text_.empty()) return false;

  Searcher& se = searcher();
  MemDocument& doc = target_.targetDocument();
  DocumentModel& m = doc.model();
  StoryId story = target_.targetStory();
  long s = target_.targetStart(), e = target_.targetEnd(), n = m.length(story);

  if (replace == 2) {
    // Wrapping covers the whole story whatever the target is. Otherwise the area is the target's
    // span or, from an insertion point, the rest of the story in the search direction.
    long a = 0, b = n;
    if (wrap_ != 1) {
      if (s < e) a = s, b = e;
      else if (forward_) a = s;
      else b = s;
    }
    std::vector<Match> all = se.all(m, story, a, b);
    if (all.empty()) return false;
    EditGroup g(m, u"全部替换");
    long unused;
    // Back to front, since the matches were located before the first edit. With matches at 3..5
    // and 10..12 and a replacement of 4 characters, replacing the first one early would push the
    // second to 12..14 and its stored position would hit the wrong text.
    for (auto it = all.rbegin(); it != all.rend(); ++it) replaceMatch(*it, story, unused);
    return true;
  }
  // Only a replacement reads the groups.
  auto hit = findOne(se, story, s, e, n, replace == 1);
  if (!hit) return false;
  if (replace == 1) {
    EditGroup g(m, u"替换");
    long end;
    replaceMatch(*hit, story, end);
    // The target ends up over the new text, so its end comes from the replacement, whose length
    // can differ from the match's.
    target_.setTargetSpan(hit->start, end);
  } else {
    target_.setTargetSpan(hit->start, hit->end);
  }
  return true;
}

// Lists matches from the back without moving the target. False means this way does not apply,
// because the find goes forward, wraps, or its searcher cannot list matches; it does not mean that
// nothing was found. True with nothing added to `out` does mean that.
bool MemFind::matchesBackward(std::vector<std::pair<long, long>>& out, std::size_t max) {
  if (forward_ || wrap_ == 1) return false;
  if (text_.empty()) return true;  // execute() finds nothing
  Searcher& se = searcher();
  if (!se.matchesRuns()) return false;
  DocumentModel& m = target_.targetDocument().model();
  const long s = target_.targetStart(), e = target_.targetEnd();
  // The areas of findOne for a backward find that does not wrap.
  se.walkBack(m, target_.targetStory(), s < e ? s : 0, s < e ? e : s, max, out);
  return true;
}

// ---- MemRange ----

MemRange::MemRange(std::shared_ptr<MemDocument> doc, StoryId story, long start, long end)
    : doc_(std::move(doc)),
      story_(story),
      font_(*doc_, [this](StoryId& s, long& a, long& b) { s = story_, a = a_.pos, b = b_.pos; }) {
  long n = doc_->model().length(story);
  // Must come before the anchors are attached: a constructor that throws does not run the
  // destructor, and nothing would detach them.
  if (start < 0 || end < 0) outOfRange();
  if (start > end) std::swap(start, end);
  // Positions past the end are cut, not refused: 8..50 in a story of length 10 becomes 8..10.
  doc_->model().attach(a_, story, std::min(start, n));
  doc_->model().attach(b_, story, std::min(end, n));
}

MemRange::~MemRange() {
  doc_->model().detach(a_);
  doc_->model().detach(b_);
}

// Keeps start <= end by pushing the end along: on 2..5, a start of 8 gives 8..8. setEnd() does the
// same in the other direction.
void MemRange::setStart(long v) {
  if (v < 0) outOfRange();
  v = std::min(v, MemRange::storyLength());
  a_.pos = v;
  if (b_.pos < v) b_.pos = v;
}

void MemRange::setEnd(long v) {
  if (v < 0) outOfRange();
  v = std::min(v, MemRange::storyLength());
  b_.pos = v;
  if (a_.pos > v) a_.pos = v;
}

// Ends given in reverse are swapped, unlike in setStart() and setEnd(), where the other end gives
// way.
void MemRange::setRange(long s, long e) {
  if (s < 0 || e < 0) outOfRange();
  if (s > e) std::swap(s, e);
  long n = MemRange::storyLength();
  a_.pos = std::min(s, n);
  b_.pos = std::min(e, n);
}

std::u16string MemRange::text() const { return displayedText(doc_->model(), story_, a_.pos, b_.pos); }
std::u16string MemRange::textWithFieldCodes() const { return doc_->model().text(story_, a_.pos, b_.pos); }

void MemRange::setText(const std::u16string& t) {
  DocumentModel& m = doc_->model();
  EditGroup g(m, u"键入");
  long s = a_.pos, e = b_.pos;
  // Replaced text passes on the format of its first character; an empty range takes the format for
  // inserting. It is copied before the replacement removes its source.
  Format f = s < e ? m.formatAt(story_, s) : doc_->formatForInsert(story_, s);
  long after = 0;
  long at = doc_->replace(story_, s, e, t, f, &after);
  // Set from the returned positions, so the range covers the new text wherever the edit left the
  // anchors.
  a_.pos = at;
  b_.pos = after;
}

void MemRange::insertAfter(const std::u16string& t) {
  if (t.empty()) return;
  DocumentModel& m = doc_->model();
  EditGroup g(m, u"键入");
  // Read before the insertion, which may move the two anchors apart.
  bool collapsed = a_.pos == b_.pos;
  long at = m.insert(story_, b_.pos, t, doc_->formatForInsert(story_, b_.pos));
  // At the very end of the main text the text goes before the final
  // paragraph mark; a collapsed range still covers it then.
  long after = at + static_cast<long>(t.size());
  // A collapsed range comes to cover just the new text; another one keeps its start. The maximum
  // keeps the end from moving back when the model has already carried it past the new text.
  if (collapsed) a_.pos = at, b_.pos = after;
  else b_.pos = std::max(b_.pos, after);
}

// The text and its pieces' formats in one model edit.
void MemRange::insertAfterWithFormats(const std::u16string& t, std::span<const PieceFormat> pieces) {
  if (t.empty()) return;
  // A size the font would refuse leaves the document as it was.
  for (const PieceFormat& p : pieces)
    if (p.size) checkSize(*p.size);
  DocumentModel& m = doc_->model();
  EditGroup g(m, u"键入");
  bool collapsed = a_.pos == b_.pos;
  long at = m.insertWithFormats(story_, b_.pos, t, doc_->formatForInsert(story_, b_.pos), pieces);
  long after = at + static_cast<long>(t.size());
  if (collapsed) a_.pos = at, b_.pos = after;
  else b_.pos = std::max(b_.pos, after);
}

// Inserts many texts as one group. If the sizes fit, the model takes the whole list in one call;
// otherwise the texts go in one at a time, so that a bad entry is skipped while the others still
// go in.
void MemRange::insertAllWithFormats(std::span<const Insertion> list) {
  if (list.empty()) return;
  DocumentModel& m = doc_->model();
  EditGroup g(m, u"键入");
  const bool sizesFit = std::all_of(list.begin(), list.end(), [](const Insertion& i) {
    return std::all_of(i.pieces.begin(), i.pieces.end(), [](const PieceFormat& p) { return !p.size || sizeFits(*p.size); });
  });
  if (sizesFit) {
    m.insertAllWithFormats(story_, list);
    return;
  }
  std::exception_ptr first;
  for (const Insertion& i : list) {
    try {
      if (i.at < 0) outOfRange();
      // A size the font would refuse leaves that text out.
      for (const PieceFormat& p : i.pieces)
        if (p.size) checkSize(*p.size);
      if (i.text.empty()) continue;
      // Applies to the story as the earlier entries left it: 3 characters inserted at 2 move what
      // stood at 6 to 9 for the next entry.
      const long at = std::min(i.at, m.length(story_));
      m.insertWithFormats(story_, at, i.text, doc_->formatForInsert(story_, at), i.pieces);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  // Reported after the loop, so the caller learns of the first failure while the entries that
  // worked stay in the document.
  if (first) std::rethrow_exception(first);
}

void MemRange::insertBefore(const std::u16string& t) {
  if (t.empty()) return;
  DocumentModel& m = doc_->model();
  EditGroup g(m, u"键入");
  long at = m.insert(story_, a_.pos, t, doc_->formatForInsert(story_, a_.pos));
  // The range grows to include the new text. Inserting 3 characters at the collapsed range 4..4
  // gives 4..7.
  a_.pos = at;
  b_.pos = std::max(b_.pos, at + static_cast<long>(t.size()));
}

void MemRange::collapse(int direction) {
  // 0 collapses to the end; other values collapse to the start.
  if (direction == 0) a_.pos = b_.pos;
  else b_.pos = a_.pos;
}

void MemRange::select() { doc_->selection().place(story_, a_.pos, b_.pos); }

Find& MemRange::find() {
  // Made at first use and then kept, so search settings last as long as the range. It refers back
  // to this range and moves it when a match is found.
  if (!find_) find_ = std::make_unique<MemFind>(*this);
  return *find_;
}

std::shared_ptr<Words> MemRange::words() {
  // Needs a range owned by a shared pointer, as makeRange() creates it. The callback captures a
  // plain `this`, and passing `self` along keeps that pointer valid.
  auto self = shared_from_this();
  return std::make_shared<MemWords>(
      *doc_, [this](StoryId& s, long& a, long& b) { s = story_, a = a_.pos, b = b_.pos; }, self);
}

std::shared_ptr<Characters> MemRange::characters() {
  auto self = shared_from_this();
  return std::make_shared<MemCharacters>(
      *doc_, [this](StoryId& s, long& a, long& b) { s = story_, a = a_.pos, b = b_.pos; }, self);
}

std::shared_ptr<Fields> MemRange::fields() {
  auto self = shared_from_this();
  return std::make_shared<MemFields>(doc_, [self](StoryId& s, long& a, long& b) {
    s = self->story_, a = self->a_.pos, b = self->b_.pos;
  });
}

RangePtr MemRange::duplicate() const { return doc_->makeRange(story_, a_.pos, b_.pos); }

StoryType MemRange::storyType() const {
  // A text box is tested for first; a story that is neither the main text nor a text box counts as
  // a footnote.
  if (story_ != kMainStory && doc_->model().isTextBox(story_)) return StoryType::TextFrame;
  return story_ == kMainStory ? StoryType::MainText : StoryType::Footnotes;
}

long MemRange::storyLength() const { return doc_->model().length(story_); }

bool MemRange::isEqual(const Range& other) const {
  auto* o = dynamic_cast<const MemRange*>(&other);
  return o && o->doc_ == doc_ && o->story_ == story_ && o->a_.pos == a_.pos && o->b_.pos == b_.pos;
}

bool MemRange::inRange(const Range& other) const {
  auto* o = dynamic_cast<const MemRange*>(&other);
  // Both bounds are inclusive, so the empty range 5..5 lies in 2..5. A range of another document
  // or story never does, nor does an object that is not a MemRange.
  return o && o->doc_ == doc_ && o->story_ == story_ && o->a_.pos <= a_.pos && b_.pos <= o->b_.pos;
}

Document& MemRange::document() { return *doc_; }

// ---- MemSelection ----

MemSelection::MemSelection(MemDocument& doc)
    : doc_(doc),
      font_(doc, [this](StoryId& s, long& a, long& b) { s = story_, a = a_.pos, b = b_.pos; },
            &pending_),
      find_(*this) {
  doc_.model().attach(a_, kMainStory, 0);
  doc_.model().attach(b_, kMainStory, 0);
}

MemSelection::~MemSelection() {
  doc_.model().detach(a_);
  doc_.model().detach(b_);
}

// Moves the selection for select(), setStart(), setEnd() and setRange(). The story and signs are
// checked before anything changes, so a refused call leaves the selection where it was.
void MemSelection::place(StoryId story, long s, long e) {
  DocumentModel& m = doc_.model();
  if (!m.hasStory(story)) throw HostError("文档中没有这个部分");
  if (s < 0 || e < 0) outOfRange();
  if (s > e) std::swap(s, e);
  long n = m.length(story);
  if (story != story_) {
    // Both anchors change story before their positions are set, so that the two ends never count
    // in different stories once this returns.
    m.attach(a_, story, 0);
    m.attach(b_, story, 0);
    story_ = story;
  }
  s = std::min(s, n);
  e = std::min(e, n);
  // Over more than one cell of a table the selection takes whole cells.
  widenToCells(m, story, s, e);
  a_.pos = s;
  b_.pos = e;
  // The pending format belonged to the old insertion point. It is dropped even if the selection
  // lands on the same place.
  pending_.reset();
}

int MemSelection::type() const {
  // 1 is an insertion point, 2 selected text and 7 a single object character.
  if (a_.pos == b_.pos) return 1;
  // One object character selected: an inline picture (wdSelectionInlineShape).
  if (b_.pos == a_.pos + 1 && doc_.model().charAt(story_, a_.pos) == kObjectChar) return 7;
  return 2;
}

RangePtr MemSelection::range() { return doc_.makeRange(story_, a_.pos, b_.pos); }

void MemSelection::setStart(long v) {
  if (v < 0) outOfRange();
  // A start beyond the end takes the end along: 3..6 with a start of 9 becomes 9..9. In setEnd()
  // an end of 1 gives 1..1.
  place(story_, v, std::max(v, b_.pos));
}

void MemSelection::setEnd(long v) {
  if (v < 0) outOfRange();
  place(story_, std::min(v, a_.pos), v);
}

void MemSelection::setRange(long s, long e) { place(story_, s, e); }

std::u16string MemSelection::text() const { return displayedText(doc_.model(), story_, a_.pos, b_.pos); }
std::u16string MemSelection::textWithFieldCodes() const { return doc_.model().text(story_, a_.pos, b_.pos); }

void MemSelection::setText(const std::u16string& t) {
  DocumentModel& m = doc_.model();
  EditGroup g(m, u"键入");
  long s = a_.pos, e = b_.pos;
  // Unlike a range, an empty selection uses the pending format, so font settings made at the
  // insertion point reach the text.
  Format f = s < e ? m.formatAt(story_, s) : pendingFormat();
  long after = 0;
  long at = doc_.replace(story_, s, e, t, f, &after);
  a_.pos = at;
  b_.pos = after;
  // The new text now carries the format, so it must not linger for the next insertion point.
  pending_.reset();
}

void MemSelection::collapse(int direction) {
  if (direction == 0) a_.pos = b_.pos;
  else b_.pos = a_.pos;
  pending_.reset();
}

Format MemSelection::pendingFormat() {
  return pending_ ? *pending_ : doc_.formatForInsert(story_, a_.pos);
}

std::shared_ptr<Words> MemSelection::words() {
  return std::make_shared<MemWords>(
      doc_, [this](StoryId& s, long& a, long& b) { s = story_, a = a_.pos, b = b_.pos; }, nullptr);
}

std::shared_ptr<Characters> MemSelection::characters() {
  return std::make_shared<MemCharacters>(
      doc_, [this](StoryId& s, long& a, long& b) { s = story_, a = a_.pos, b = b_.pos; }, nullptr);
}

std::shared_ptr<Fields> MemSelection::fields() {
  // The callback captures a plain `this`, but the list also holds the document, which owns this
  // selection, so the pointer stays valid as long as the list does.
  return std::make_shared<MemFields>(doc_.shared_from_this(), [this](StoryId& s, long& a, long& b) {
    s = story_, a = a_.pos, b = b_.pos;
  });
}

Footnotes& MemSelection::footnotes() { return doc_.footnotes(); }

StoryType MemSelection::storyType() const {
  if (story_ != kMainStory && doc_.model().isTextBox(story_)) return StoryType::TextFrame;
  return story_ == kMainStory ? StoryType::MainText : StoryType::Footnotes;
}

Document& MemSelection::document() { return doc_; }

// ---- MemFootnotes ----

long MemFootnotes::count() { return static_cast<long>(doc_.model().footnotes().size()); }

std::shared_ptr<Footnote> MemFootnotes::item(long index) {
  auto all = doc_.model().footnotes();
  if (index < 1 || index > static_cast<long>(all.size())) throw HostError("集合中没有这一项");
  const FootnoteInfo& f = all[index - 1];
  return std::make_shared<MemFootnote>(doc_.shared_from_this(), f.reference, f.story);
}

std::shared_ptr<Footnote> MemFootnotes::add(const RangePtr& range,
                                            const std::optional<std::u16string>& reference,
                                            const std::optional<std::u16string>& text) {
  if (!range) throw HostError("缺少脚注的位置");
  if (reference && !reference->empty()) throw HostError("不支持自定义脚注标记");
  auto* r = dynamic_cast<MemRange*>(range.get());
  if (!r || &r->document() != &doc_) throw HostError("区域不属于这个文档");
  if (r->story() != kMainStory) throw HostError("脚注只能插入正文");
  DocumentModel& m = doc_.model();
  EditGroup g(m, u"插入脚注");
  // The mark goes after the range, whose text stays.
  long pos = r->end();
  Format markFormat = doc_.formatForInsert(kMainStory, pos);
  StoryId sid = m.insertFootnoteMark(pos, markFormat);
  long mark = -1;
  // Looked up by story id rather than taken from `pos`, since the model decides where the mark
  // finally stands.
  for (const FootnoteInfo& f : m.footnotes())
    if (f.story == sid) mark = f.reference;
  Format noteFormat = markFormat;
  // The note's text shares the mark's format apart from the colour, so a coloured word does not
  // colour its note.
  noteFormat.color = kColorAutomatic;
  if (text && !text->empty()) m.insert(sid, 0, *text, noteFormat);
  return std::make_shared<MemFootnote>(doc_.shared_from_this(), mark, sid);
}

// ---- MemDocument ----

MemDocument::MemDocument(MemApplication& app, std::shared_ptr<DocumentModel> model)
    : app_(app), model_(std::move(model)), footnotes_(*this) {
  // Created in the body, once the model is in place: the selection attaches its anchors to it at
  // once.
  selection_ = std::make_unique<MemSelection>(*this);
}

// The selection goes first because its destructor detaches its anchors through the model, which
// must still be there.
MemDocument::~MemDocument() { selection_.reset(); }

RangePtr MemDocument::makeRange(StoryId story, long start, long end) {
  // The range shares ownership of the document, so the document itself must already be held by a
  // shared pointer; its constructor could not call this.
  return std::make_shared<MemRange>(shared_from_this(), story, start, end);
}

RangePtr MemDocument::range(long start, long end) { return makeRange(kMainStory, start, end); }

RangePtr MemDocument::content() { return makeRange(kMainStory, 0, model_->length(kMainStory)); }

void MemDocument::addField(const RangePtr& range, const std::u16string& code, std::span<const PieceFormat> pieces,
                           long textAt) {
  makeField(*this, range, &code, pieces, textAt);
}

std::shared_ptr<Fields> MemDocument::fields() {
  return std::make_shared<MemFields>(shared_from_this(), [this](StoryId& s, long& a, long& b) {
    s = kMainStory, a = 0, b = model_->length(kMainStory);
  });
}

const Format& MemDocument::formatForInsert(StoryId story, long pos) {
  return model_->formatForInsert(story, pos);
}

// Replaces start..end and returns where the new text begins; `newEnd`, if given, receives the
// position after it. Callers should use these values rather than compute them from `start`, since
// an insertion can land elsewhere.
long MemDocument::replace(StoryId story, long start, long end, const std::u16string& text,
                          const Format& format, long* newEnd) {
  // One whole field showing its result, with the spaces after it: the text
  // goes into the result and the field stays.
  if (start < end && model_->charAt(story, start) == kFieldBegin) {
    FieldInfo f = fieldFrom(*model_, story, start);
    // False for a range that stops inside the field. When the range ends exactly with the field,
    // the loop has nothing to test and this stays true.
    bool spacesAfter = f.end < end;
    for (long i = f.end + 1; spacesAfter && i < end; ++i) spacesAfter = model_->charAt(story, i) == u' ';
    if (!f.showCodes && f.separator >= 0 && spacesAfter) {
      // Splits trailing spaces off the new text. Of "word  " with 6 characters, the first 4 go
      // into the result and the 2 spaces go after the field.
      std::size_t core = text.size();
      while (core > 0 && text[core - 1] == u' ') --core;
      // What follows the field is edited first: the separator and end positions read above stay
      // right for the edits to the result.
      model_->erase(story, f.end + 1, end);
      if (core < text.size()) model_->insert(story, f.end + 1, std::u16string_view(text).substr(core), format);
      // Read before the result is erased. An empty result has no format of its own and takes the
      // one passed in.
      Format resultFormat = f.separator + 1 < f.end ? model_->formatAt(story, f.separator + 1) : format;
      model_->erase(story, f.separator + 1, f.end);
      if (core > 0) model_->insert(story, f.separator + 1, std::u16string_view(text).substr(0, core), resultFormat);
      // Scanned again because the result's length may have changed the end mark's position. The
      // trailing spaces are then added: in the example above, 2 past the field.
      if (newEnd) *newEnd = fieldFrom(*model_, story, start).end + 1 + static_cast<long>(text.size() - core);
      return start;
    }
  }
  model_->erase(story, start, end);
  // With nothing to insert, `start` is cut to the story's length, which the erase may have
  // reduced.
  long at = text.empty() ? std::min(start, model_->length(story)) : model_->insert(story, start, text, format);
  if (newEnd) *newEnd = at + static_cast<long>(text.size());
  return at;
}

}  // namespace sonavel::host::mem
