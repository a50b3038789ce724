// The in-memory host's objects (internal to the host library).
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/memory_host.h"
#include "host/model.h"
#include "host/search.h"

namespace sonavel::platform {
// Implements an in-memory host's documents, ranges, selection, fonts and finds over a shared
// DocumentModel that holds the text. A range and the selection keep their bounds as anchors, which
// the model moves as text is inserted or erased, so positions follow the text. Fonts and finds
// store no span: a SpanFont asks a callback for it and a MemFind asks its FindTarget, so both work
// on the current bounds. A range shares ownership of its document, while the selection and
// footnotes, which the document owns, refer back to it by plain reference.
class SpellChecker;
}

namespace sonavel::host::mem {

class MemDocument;
class MemApplication;

// Where a find reads and sets its span: a range or the selection.
class FindTarget {
 public:
  virtual ~FindTarget() = default;
  virtual StoryId targetStory() const = 0;
  virtual long targetStart() const = 0;
  virtual long targetEnd() const = 0;
  virtual void setTargetSpan(long start, long end) = 0;
  // A MemRange returns itself here, not a copy, so moving the result moves the target too; the
  // selection answers through range().
  virtual RangePtr targetRange() = 0;
  virtual MemDocument& targetDocument() = 0;
};

// The font over a span of a story (a range, the selection).
class SpanFont : public Font {
 public:
  using Extent = std::function<void(StoryId&, long&, long&)>;
  // `pending` (the selection's insertion format) may be null.
  SpanFont(MemDocument& doc, Extent extent, std::optional<Format>* pending = nullptr)
      : doc_(doc), extent_(std::move(extent)), pending_(pending) {}
  std::u16string name() const override;
  void setName(const std::u16string& name) override;
  std::u16string nameAscii() const override;
  void setNameAscii(const std::u16string& name) override;
  double size() const override;
  void setSize(double points) override;
  long color() const override;
  void setColor(long color) override;
  void set(const Properties& p) override;

 private:
  template <class T, class Get>
  T read(Get get, T mixed) const;
  void write(const FormatChange& change);
  MemDocument& doc_;
  // Fills in story, start and end when called. Fixed numbers would go out of date with the first
  // edit before the span.
  Extent extent_;
  // Points at an optional owned elsewhere, which must outlive this font and keep its address.
  std::optional<Format>* pending_;
};

// A font that only holds the properties set on it (a replacement's).
class PropertyFont : public Font {
 public:
  std::u16string name() const override { return name_.value_or(u""); }
  void setName(const std::u16string& v) override { name_ = v; }
  std::u16string nameAscii() const override { return nameAscii_.value_or(u""); }
  void setNameAscii(const std::u16string& v) override { nameAscii_ = v; }
  // An unset size reads as kUndefined, so a caller that must tell "not set" from a set value asks
  // any() or the optional itself.
  double size() const override { return size_.value_or(kUndefined); }
  void setSize(double v) override { size_ = v; }
  long color() const override { return color_.value_or(kUndefined); }
  void setColor(long v) override { color_ = v; }
  // Tests whether a property was set, not what it holds: after setColor(0) this is true, although
  // the colour is zero.
  bool any() const { return name_ || nameAscii_ || size_ || color_; }
  // Assigns an empty object over this one, so the address stays and references handed out by
  // MemReplacement::font() remain valid.
  void clear() { *this = PropertyFont(); }
  void applyTo(Format& f) const;

 private:
  std::optional<std::u16string> name_, nameAscii_;
  std::optional<double> size_;
  std::optional<long> color_;
};

class MemReplacement : public Replacement {
 public:
  // Drops only the font properties; the replacement text stays.
  void clearFormatting() override { font_.clear(); }
  std::u16string text() const override { return text_; }
  void setText(const std::u16string& t) override { text_ = t; }
  Font& font() override { return font_; }
  // The same object as font(), by its concrete type, which gives access to any() and applyTo().
  PropertyFont& props() { return font_; }

 private:
  std::u16string text_;
  PropertyFont font_;
};

class MemFind : public Find {
 public:
  explicit MemFind(FindTarget& target) : target_(target) {}
  void clearFormatting() override {}
  Replacement& replacement() override { return replacement_; }
  std::u16string text() const override { return text_; }
  void setText(const std::u16string& t) override { text_ = t, stale_ = true; }
  bool forward() const override { return forward_; }
  // Unlike the text, direction does not mark the searcher stale, so turning a find round does not
  // cost a new one.
  void setForward(bool v) override { forward_ = v; }
  int wrap() const override { return wrap_; }
  void setWrap(int v) override { wrap_ = v; }
  bool format() const override { return format_; }
  void setFormat(bool v) override { format_ = v; }
  bool matchCase() const override { return matchCase_; }
  void setMatchCase(bool v) override { matchCase_ = v, stale_ = true; }
  bool matchWholeWord() const override { return wholeWord_; }
  void setMatchWholeWord(bool v) override { wholeWord_ = v, stale_ = true; }
  bool matchByte() const override { return matchByte_; }
  void setMatchByte(bool v) override { matchByte_ = v, stale_ = true; }
  bool matchWildcards() const override { return wildcards_; }
  void setMatchWildcards(bool v) override { wildcards_ = v, stale_ = true; }
  bool matchSoundsLike() const override { return soundsLike_; }
  void setMatchSoundsLike(bool v) override { soundsLike_ = v; }
  bool matchAllWordForms() const override { return allForms_; }
  void setMatchAllWordForms(bool v) override { allForms_ = v; }
  bool execute(const Args& args) override;
  bool matchesBackward(std::vector<std::pair<long, long>>& out, std::size_t max) override;
  RangePtr parent() override { return target_.targetRange(); }

 private:
  Searcher& searcher();
  std::optional<Match> findOne(Searcher& s, StoryId story, long start, long end, long length, bool groups);
  void replaceMatch(const Match& m, StoryId story, long& newEnd);

  // Not owned. MemSelection holds its find by value and MemRange by unique_ptr, so a find goes
  // away with its holder.
  FindTarget& target_;
  MemReplacement replacement_;
  std::u16string text_;
  bool forward_ = true, format_ = false, matchCase_ = false, wholeWord_ = false;
  bool matchByte_ = true, wildcards_ = false, soundsLike_ = false, allForms_ = false;
  int wrap_ = 0;
  // Null at first, with stale_ true to match, so nothing may use it before one has been made.
  std::unique_ptr<Searcher> searcher_;
  // A setting the searcher depends on was set since it was made: a walk
  // that sets nothing between its finds reuses it without a comparison.
  bool stale_ = true;
};

class MemRange : public Range, public FindTarget, public std::enable_shared_from_this<MemRange> {
 public:
  MemRange(std::shared_ptr<MemDocument> doc, StoryId story, long start, long end);
  ~MemRange() override;

  // Read from the live anchor, so an edit elsewhere changes the answer. With a range at 10 to 14,
  // inserting 3 characters at 2 gives 13 to 17.
  long start() const override { return a_.pos; }
  long end() const override { return b_.pos; }
  void setStart(long start) override;
  void setEnd(long end) override;
  void setRange(long start, long end) override;
  std::u16string text() const override;
  std::u16string textWithFieldCodes() const override;
  void setText(const std::u16string& text) override;
  void insertAfter(const std::u16string& text) override;
  // Piece offsets count from the start of `text`, and the model clamps them to it: offset 3 with
  // length 10 in an 8-character text covers [3, 8).
  void insertAfterWithFormats(const std::u16string& text, std::span<const PieceFormat> pieces) override;
  // The model applies such a list in order, each position counted in the text as the earlier
  // insertions left it, so falling positions need no adjusting. One failed insertion does not stop
  // the rest; the first exception is thrown again at the end.
  void insertAllWithFormats(std::span<const Insertion> list) override;
  void insertBefore(const std::u16string& text) override;
  void collapse(int direction) override;
  void select() override;
  // Refers to a member, so the font must not be used after the range is gone.
  Font& font() override { return font_; }
  Find& find() override;
  std::shared_ptr<Words> words() override;
  std::shared_ptr<Characters> characters() override;
  std::shared_ptr<Fields> fields() override;
  RangePtr duplicate() const override;
  StoryType storyType() const override;
  long storyLength() const override;
  bool isEqual(const Range& other) const override;
  bool inRange(const Range& other) const override;
  Document& document() override;

  StoryId story() const { return story_; }
  // FindTarget
  StoryId targetStory() const override { return story_; }
  long targetStart() const override { return a_.pos; }
  long targetEnd() const override { return b_.pos; }
  void setTargetSpan(long s, long e) override { setRange(s, e); }
  // Needs the range to be owned by a shared_ptr already; on a stack object, or inside the
  // constructor, this throws std::bad_weak_ptr.
  RangePtr targetRange() override { return shared_from_this(); }
  MemDocument& targetDocument() override { return *doc_; }

 private:
  // Declared first so that it is destroyed last: the document is still there while the font and
  // find that refer to it go.
  std::shared_ptr<MemDocument> doc_;
  StoryId story_;
  // While attached, these are linked by address into the story's list. They must be detached
  // before their storage goes, or the next edit would write through a dangling pointer.
  Anchor a_, b_;
  SpanFont font_;
  // May be null, unlike the selection's find, so go through find().
  std::unique_ptr<MemFind> find_;
};

class MemSelection : public Selection, public FindTarget {
 public:
  explicit MemSelection(MemDocument& doc);
  ~MemSelection() override;
  int type() const override;
  RangePtr range() override;
  long start() const override { return a_.pos; }
  long end() const override { return b_.pos; }
  void setStart(long start) override;
  void setEnd(long end) override;
  void setRange(long start, long end) override;
  std::u16string text() const override;
  std::u16string textWithFieldCodes() const override;
  void setText(const std::u16string& text) override;
  void collapse(int direction) override;
  Font& font() override { return font_; }
  Find& find() override { return find_; }
  std::shared_ptr<Words> words() override;
  std::shared_ptr<Characters> characters() override;
  std::shared_ptr<Fields> fields() override;
  Footnotes& footnotes() override;
  StoryType storyType() const override;
  Document& document() override;

  StoryId story() const { return story_; }
  // Moves to a story and span (clamped); clears the pending format.
  void place(StoryId story, long start, long end);
  Format pendingFormat();
  // Mutable, so a caller can set or drop the format directly; empty means none is pending.
  std::optional<Format>& pending() { return pending_; }
  // FindTarget
  StoryId targetStory() const override { return story_; }
  long targetStart() const override { return a_.pos; }
  long targetEnd() const override { return b_.pos; }
  void setTargetSpan(long s, long e) override { setRange(s, e); }
  RangePtr targetRange() override { return range(); }
  MemDocument& targetDocument() override { return doc_; }

 private:
  // A shared_ptr here would form a cycle with the document that owns the selection, and neither
  // would be freed.
  MemDocument& doc_;
  StoryId story_ = kMainStory;
  // When the model wraps [10, 14) in a field, a bound at 14 drops to 10, while one at 20 moves on
  // by the length of the marks and code added.
  Anchor a_, b_;
  std::optional<Format> pending_;
  SpanFont font_;
  MemFind find_;
};

class MemFootnotes : public Footnotes {
 public:
  explicit MemFootnotes(MemDocument& doc) : doc_(doc) {}
  long count() override;
  // The model numbers notes from 1 by the order of their marks in the main text, so a mark added
  // before the first turns note 1 into note 2. An index should not be kept across edits.
  std::shared_ptr<Footnote> item(long index) override;
  std::shared_ptr<Footnote> add(const RangePtr& range, const std::optional<std::u16string>& reference,
                                const std::optional<std::u16string>& text) override;

 private:
  MemDocument& doc_;
};

class MemDocument : public Document, public std::enable_shared_from_this<MemDocument> {
 public:
  MemDocument(MemApplication& app, std::shared_ptr<DocumentModel> model);
  ~MemDocument() override;
  RangePtr range(long start, long end) override;
  RangePtr content() override;
  std::shared_ptr<Fields> fields() override;
  void addField(const RangePtr& range, const std::u16string& code, std::span<const PieceFormat> pieces,
                long textAt = -1) override;
  Footnotes& footnotes() override { return footnotes_; }
  std::u16string name() const override { return model_->name; }

  DocumentModel& model() { return *model_; }
  std::shared_ptr<DocumentModel> modelPtr() { return model_; }
  MemSelection& selection() { return *selection_; }
  MemApplication& app() { return app_; }
  RangePtr makeRange(StoryId story, long start, long end);

  // The format text inserted at `pos` takes: that of the character before,
  // or of the one after at a paragraph's start.
  // The reference is to the model's format table, valid until the next edit.
  const Format& formatForInsert(StoryId story, long pos);
  // Replaces [start, end) by text in `format`; returns where the new text
  // starts (the loaded main text keeps its final paragraph mark), and in
  // `newEnd` where it ends (a whole field keeps its marks: see
  // Range::setText).
  long replace(StoryId story, long start, long end, const std::u16string& text, const Format& format,
              long* newEnd = nullptr);

 private:
  MemApplication& app_;
  std::shared_ptr<DocumentModel> model_;
  MemFootnotes footnotes_;
  // Declared after model_, so it is destroyed first, while the model its anchors belong to still
  // exists.
  std::unique_ptr<MemSelection> selection_;
};

// Edits between construction and destruction form one undo step.
class EditGroup {
 public:
  // Groups nest by a depth count, and only the outermost opens a step: "B" opened inside "A" adds
  // its edits to "A", and the name "B" is dropped.
  EditGroup(DocumentModel& m, const std::u16string& name) : m_(m) { m_.beginGroup(name); }
  // Runs on an exception too, so the depth stays balanced; undo() refuses to work while a group is
  // open. An outermost group without edits leaves no step behind.
  ~EditGroup() { m_.endGroup(); }
  // A copy would end the group twice for one beginGroup, closing an enclosing group early.
  EditGroup(const EditGroup&) = delete;
  EditGroup& operator=(const EditGroup&) = delete;

 private:
  DocumentModel& m_;
};

}  // namespace sonavel::host::mem
