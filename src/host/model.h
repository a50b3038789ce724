// The document model under the host objects: stories of text with
// formatting, fields, footnotes and opaque objects, built and read story by
// story (the .docx reader and writer, the JSON dump, tests) and edited
// through a few primitives (the host objects).
//
// Layout of a story's text
// - Paragraphs end with U+000D; the main text always ends with one once the
//   document is loaded (finishLoading()).
// - A field stands in the text as U+0013 (begin), its code text, optionally
//   U+0014 (separator) and its result text, then U+0015 (end). Fields nest.
// - A footnote reference mark is U+0002 in the main text; the footnote's text
//   is a story of its own.
// - Tables are text, as the word processor keeps them: each cell's
//   paragraphs, the last one's mark followed by U+0007 (end of cell), and
//   after a row's last cell an empty paragraph closed by U+0007 (end of
//   row), so a cell ends in "\r\a" and so does a row. Nested tables are the
//   same inside a cell. The marks are never erased or inserted by editing
//   (an erase keeps them and the paragraph mark before each; inserted text
//   cannot hold one), so the table's structure stays as read.
// - U+FFFC stands for content the model keeps but does not edit (a picture,
//   a chart, math, any XML the reader keeps opaque); it carries the reader's
//   id.
//
// Storage: each story keeps its text in a gap buffer and, in step with it, a
// per-character attribute (an interned Format, and the id of the field,
// footnote or object a special character stands for). An edit near the last
// one costs O(1) plus its own length; live positions (Anchor) are visited per
// edit, and only those that exist.
#pragma once

#include <any>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/document.h"

namespace sonavel::host {

inline constexpr char16_t kFootnoteMark = 0x0002;
inline constexpr char16_t kCellMark = 0x0007;
inline constexpr char16_t kTab = 0x0009;
inline constexpr char16_t kParagraphMark = 0x000D;
inline constexpr char16_t kFieldBegin = 0x0013;
inline constexpr char16_t kFieldSeparator = 0x0014;
inline constexpr char16_t kFieldEnd = 0x0015;
inline constexpr char16_t kObjectChar = 0xFFFC;

// Character formatting the model keeps.
struct Format {
  std::u16string name = u"宋体";              // font (East Asian and default)
  std::u16string nameAscii = u"Times New Roman";  // font of Latin-script text
  double size = 10.5;                         // points
  long color = kColorAutomatic;               // 0x00BBGGRR or kColorAutomatic
  // Opaque to the model: an id a reader gives to run properties it keeps but
  // does not model (bold, styles ...; on a paragraph mark, the paragraph's
  // properties). Edits copy it with the rest.
  long props = 0;
  bool operator==(const Format&) const = default;
};

// 0 is the main text; footnote and text box stories get ids from 1, never
// reused.
using StoryId = int;
inline constexpr StoryId kMainStory = 0;

// A change of some of a format's properties (the font setters'). Unlike a
// function it can be compared, so the model remembers what it made of each
// format and a repeated change costs no format copy or lookup.
struct FormatChange {
  std::optional<std::u16string> name;  // sets name and nameAscii
  std::optional<std::u16string> nameAscii;
  std::optional<double> size;
  std::optional<long> color;
  void applyTo(Format& f) const {
    if (name) f.name = f.nameAscii = *name;
    if (nameAscii) f.nameAscii = *nameAscii;
    if (size) f.size = *size;
    if (color) f.color = *color;
  }
  bool operator==(const FormatChange&) const = default;
};

struct FormatRun {
  long start = 0;
  long length = 0;
  Format format;
};

// A run of equal format by reference into the model (valid until the next edit).
struct FormatSpan {
  long start = 0;
  long length = 0;
  const Format* format = nullptr;
};

struct FieldInfo {
  long begin = 0;       // position of U+0013
  long separator = -1;  // position of U+0014, -1 when the field has no result
  long end = 0;         // position of U+0015
  long codeStart = 0;   // begin + 1
  long codeEnd = 0;     // separator, or end
  bool showCodes = false;
  long tag = 0;         // the reader's id (0 for fields made by editing)
  int depth = 0;        // 0 for a field not inside another
};

struct FootnoteInfo {
  long reference = 0;   // position of U+0002 in the main text
  StoryId story = 0;
  long number = 0;      // 1-based, in document order
  long tag = 0;         // the reader's id
};

// An end-of-cell or end-of-row mark (U+0007).
struct CellMarkInfo {
  long position = 0;
  bool rowEnd = false;
  long tag = 0;  // the reader's id of the cell or row
  int depth = 0;  // 0: a table of the story; 1: a table inside its cell; ...
};

struct ObjectInfo {
  long position = 0;
  long id = 0;
};

// A field around a position (see DocumentModel::enclosingFields).
struct EnclosingField {
  long id = 0;            // the field's identity (fieldIdAt of its begin mark)
  bool inResult = false;  // the position lies after the field's separator
  bool showCodes = false;
};

// One edit, as watchers and the undo history see it.
struct EditEvent {
  enum Kind { Insert, Erase, Format } kind;
  StoryId story;
  long start;
  long length;
};

// A live position in a story. It moves by the live-range rule (see
// host/document.h): insertion at p moves it when it is greater than p;
// deletion of [a, b) pulls it into a or back by b - a.
class Anchor {
 public:
  long pos = 0;
  // The story it is attached to, -1 when detached.
  StoryId story() const { return story_; }

 private:
  friend class DocumentModel;
  friend struct StoryData;
  Anchor* prev_ = nullptr;
  Anchor* next_ = nullptr;
  StoryId story_ = -1;
};

// The pure rule by which a boundary moves on an edit (tested on its own).
long moveForInsert(long boundary, long at, long length);
long moveForErase(long boundary, long start, long end);

struct StoryData;

class DocumentModel {
 public:
  DocumentModel();
  ~DocumentModel();
  DocumentModel(const DocumentModel&) = delete;
  DocumentModel& operator=(const DocumentModel&) = delete;

  // A loaded document from plain text: one paragraph per line (LF, CR LF or
  // CR), every paragraph ending with U+000D, in `format`.
  static std::shared_ptr<DocumentModel> fromPlainText(std::u16string_view text,
                                                      const Format& format = {});

  // ---- Building, story by story (appends at the story's end) ----
  // Field marks, footnote marks and U+FFFC in `text` become spaces: those
  // characters come only through the calls below.
  void appendText(StoryId story, std::u16string_view text, const Format& format);
  // A field in three steps (for code and result made of several runs) ...
  void appendFieldBegin(StoryId story, const Format& format, bool showCodes = false, long tag = 0);
  void appendFieldSeparator(StoryId story, const Format& format);
  void appendFieldEnd(StoryId story, const Format& format);
  // ... or in one: begin, code, [separator, result,] end, all in `format`.
  void appendField(StoryId story, std::u16string_view code,
                   const std::optional<std::u16string>& result, const Format& format,
                   bool showCodes = false, long tag = 0);
  // A footnote reference mark at the end of the main text; returns the new
  // footnote's story, empty, for appendText.
  StoryId appendFootnote(const Format& markFormat, long tag = 0);
  void appendObject(StoryId story, long id, const Format& format);
  // A story of its own that no mark refers to: a text box's text. Its
  // paragraphs are built with appendText like any story's.
  StoryId addTextBox(long tag = 0);
  // An end-of-cell (or end-of-row) mark. A table read from a document has a
  // paragraph mark before each (the caller's, through appendText); plain
  // text may hold bare ones. `depth` is how many tables enclose the mark's
  // own (the text alone cannot tell a nested table's marks from its cell's).
  void appendCellMark(StoryId story, bool rowEnd, const Format& format, long tag = 0, int depth = 0);
  // Ends loading: gives the main text its final paragraph mark when it lacks
  // one. Field marks that do not pair up are removed (their text stays).
  void finishLoading();

  // ---- Reading ----
  long length(StoryId story) const;
  std::u16string text(StoryId story) const;
  std::u16string text(StoryId story, long start, long end) const;
  char16_t charAt(StoryId story, long pos) const;
  const Format& formatAt(StoryId story, long pos) const;
  // The format text inserted at `pos` takes: that of the character before,
  // or of the one after at a paragraph's start (the default format in an
  // empty story). A reference into the format table, valid until the next edit.
  const Format& formatForInsert(StoryId story, long pos) const;
  // Maximal runs of equal format, covering the story.
  std::vector<FormatRun> runs(StoryId story) const;
  // The same runs without copying their formats (for writers walking a
  // long story).
  std::vector<FormatSpan> formatSpans(StoryId story) const;
  // The runs within [start, end), cut at its ends.
  std::vector<FormatSpan> formatSpans(StoryId story, long start, long end) const;
  std::vector<FieldInfo> fields(StoryId story) const;
  // Footnotes in the order of their marks in the main text.
  std::vector<FootnoteInfo> footnotes() const;
  // Text boxes in the order they were added: their stories and tags.
  std::vector<std::pair<StoryId, long>> textBoxes() const;
  bool isTextBox(StoryId story) const;
  std::vector<ObjectInfo> objects(StoryId story) const;
  // The end-of-cell or end-of-row mark at `pos`, if there is one there.
  std::optional<CellMarkInfo> cellMarkAt(StoryId story, long pos) const;
  // Number of U+0007 in the story (0: no table).
  long cellMarkCount(StoryId story) const;
  // The reader's id of the field, footnote or object a special character
  // stands for (0 otherwise).
  long tagAt(StoryId story, long pos) const;
  bool hasStory(StoryId story) const;
  // Checks the model's invariants; throws std::logic_error naming the first
  // one broken (tests and the random-edit run).
  void check() const;

  // The document's name, and whatever the reader keeps with the document
  // (the original package, say) for its writer.
  std::u16string name = u"文档1";
  std::any readerData;
  // Called after every edit of a story (a view repaints from it).
  std::function<void(const EditEvent&)> onEdit;

  // ---- Edit primitives (every change of a story goes through these) ----
  // Positions past the end are clamped; in the loaded main text an insertion
  // at the very end goes before the final paragraph mark, and an erase never
  // takes that mark. Returns where the text went. An erase keeps field marks
  // whose partner lies outside the span, so fields always stay whole.
  long insert(StoryId story, long pos, std::u16string_view text, const Format& format);
  void erase(StoryId story, long start, long end);
  // Applies `change` to the format of every character of [start, end).
  void changeFormat(StoryId story, long start, long end,
                    const std::function<void(Format&)>& change);
  void changeFormat(StoryId story, long start, long end, const FormatChange& change);
  // insert, then changeFormat of each piece of the new text (its offsets
  // count from the text's start) property by property, as the font setters
  // do them (a color of kUndefined changes nothing): the same text, formats
  // and undo step (one insertion), in one pass. With onEdit set the calls
  // themselves run one by one, so a watcher reads the state each event
  // reports.
  long insertWithFormats(StoryId story, long pos, std::u16string_view text, const Format& format,
                         std::span<const PieceFormat> pieces);
  // Each text inserted as insertWithFormats would at its position, with the
  // format for an insertion there (formatForInsert), in the order given: one
  // undo record each, as those calls would leave. Positions from the last
  // to the first make it one pass (anchors are moved once for all); any
  // order is right. Throws the first failure after making the others.
  void insertAllWithFormats(StoryId story, std::span<const Range::Insertion> list);
  // Special characters made by editing.
  long insertFieldMarks(StoryId story, long pos, const Format& format);  // "\x13\x15"; id
  // Makes [start, end) part of the code of a new field whose whole code is
  // `code` (special characters in it become spaces), which holds the span's
  // text: the result of erase, insertFieldMarks and insert of the code, all
  // in `format`, without taking the span out and writing it back. Then each
  // piece of the code (offsets from the code's start) takes its properties
  // as insertWithFormats gives them, in the same edit. `textAt`: where the
  // span's text stands in the code when the caller knows it (checked; -1 or
  // a wrong one: the code is searched). Returns the begin mark's position,
  // or -1 (nothing done) when the span cannot stay: its text is not in the
  // code, it holds a special character or another format than `format`, it
  // is empty or ends the main text, a piece covers part of it, or onEdit is
  // set (a watcher sees edits as insertions and erasures only). The field
  // ends right after the code.
  long wrapInField(StoryId story, long start, long end, std::u16string_view code, const Format& format,
                   std::span<const PieceFormat> pieces = {}, long textAt = -1);
  StoryId insertFootnoteMark(long pos, const Format& format);
  // The field data of the begin mark at `pos` (a kFieldBegin).
  bool fieldShowCodes(StoryId story, long beginPos) const;
  void setFieldShowCodes(StoryId story, long beginPos, bool show);
  // The story a footnote mark at `pos` of the main text refers to (-1 none).
  StoryId footnoteStoryAt(long pos) const;

  // Grouping for undo: edits between beginGroup and endGroup (nesting, the
  // outermost pair counts) are undone together. Edits outside any group are
  // one step each.
  void beginGroup(const std::u16string& name);
  void endGroup();
  // Undoes the last step; false when there is none.
  bool undo();
  long undoSteps() const;

  // Increases with every change of a story's text (not of its formatting).
  std::uint64_t textVersion(StoryId story) const;
  // Number of U+0013 in the story (0: no field work needed).
  long fieldCount(StoryId story) const;
  // No field mark stands before this position (a lower bound; a large value
  // when the story never had one).
  long firstFieldMark(StoryId story) const;
  // The fields whose marks enclose boundary `pos`, innermost first. Every
  // character keeps its innermost field, so this costs the nesting depth,
  // not a scan of the text.
  std::vector<EnclosingField> enclosingFields(StoryId story, long pos) const;
  // The identity of the field whose begin mark is at `pos`, -1 when none.
  long fieldIdAt(StoryId story, long beginPos) const;
  // Contiguous text of [start, end): a view valid until the next edit.
  std::u16string_view view(StoryId story, long start, long end);
  // The text of [start, end) as it lies in storage, in two pieces (either
  // may be empty), without moving anything: valid until the next edit.
  std::pair<std::u16string_view, std::u16string_view> pieces(StoryId story, long start,
                                                             long end) const;

  // ---- Live positions ----
  void attach(Anchor& anchor, StoryId story, long pos);
  void detach(Anchor& anchor);

 private:
  struct Impl;
  StoryData& story(StoryId id);
  const StoryData& story(StoryId id) const;
  void record(const EditEvent& e);
  void eraseSpan(StoryId story, long start, long end);
  // Keeps the attributes of [start, end) in the undo history before a format change.
  void recordFormat(StoryId story, long start, long end);
  std::unique_ptr<Impl> impl_;
};

}  // namespace sonavel::host
