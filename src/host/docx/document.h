// A .docx document as stories of paragraphs of items, the shape the host's
// document model is built from and read back into.
//
// Reading keeps the parsed XML. Everything the items do not describe (styles,
// paragraph properties, bold and the other run properties, tables, pictures,
// bookmarks, section properties, other parts) stays in that XML and is written
// back as it was: a paragraph whose items did not change keeps its element
// untouched, a changed paragraph is written anew from its items with the run
// properties of the runs its characters came from, and a part with no
// changed paragraph is not rewritten at all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/docx/package.h"

namespace sonavel::docx {

// A font name, interned: copies and comparisons cost a pointer (a long
// annotated document has hundreds of thousands of runs in a few fonts).
class FontName {
 public:
  FontName() = default;
  FontName(std::u16string_view name);  // NOLINT: a name converts implicitly
  const std::u16string& str() const;
  bool empty() const { return name_ == nullptr; }
  bool operator==(const FontName& o) const { return name_ == o.name_; }
  bool operator==(std::u16string_view o) const { return str() == o; }

 private:
  const std::u16string* name_ = nullptr;  // nullptr: no name
};

// Direct character formatting of a run. Empty names, size 0 and no colour
// mean "not set on the run" (the style decides).
struct RunFormat {
  FontName ascii;     // w:rFonts/@w:ascii
  FontName hAnsi;     // w:rFonts/@w:hAnsi
  FontName eastAsia;  // w:rFonts/@w:eastAsia
  int halfPoints = 0;       // w:sz
  std::optional<std::uint32_t> color;  // 0x00BBGGRR (red in the low byte)
  bool operator==(const RunFormat&) const = default;
};

enum class ItemKind : std::uint8_t {
  Text,            // characters; tab "\t", line break U+000B, page break U+000C
  FieldBegin,      // U+0013; the items up to the separator (or end) are the code
  FieldSeparator,  // U+0014; the items up to the end are the result
  FieldEnd,        // U+0015
  NoteRef,         // U+0002: a footnote reference in the main text, the note's own mark in a note
  Object,          // content kept as it is (picture, table, bookmark, ...)
};

struct Item {
  ItemKind kind = ItemKind::Text;
  std::u16string text;  // Text only
  RunFormat format;
  int note = 0;         // NoteRef in the main text: index into notes() (-1: a new note)
  int object = -1;      // Object: id
  int source = -1;      // the run this came from (its other properties), -1 none
  bool operator==(const Item& o) const {
    return kind == o.kind && text == o.text && format == o.format && note == o.note && object == o.object;
  }
};

struct Paragraph;

// How a run read shows, for a view: its emphasis (the RunLook bits of
// model_io.h) from its paragraph's style (with the styles it is based on),
// its character style and its own properties; and the size and colour its
// styles give where the run sets none itself (0, none: the styles give none).
struct RunShown {
  std::uint8_t look = 0;
  int halfPoints = 0;
  std::optional<std::uint32_t> color;
};

struct Story {
  std::vector<Paragraph> paragraphs;
};

// A table read from a w:tbl whose rows and cells the model holds as text.
// `record` names the element read (the table, row or cell); the structure
// itself is never edited, only the cells' paragraphs.
struct Cell {
  Story story;
  int record = -1;
};

struct Row {
  std::vector<Cell> cells;
  int record = -1;
};

struct Table {
  std::vector<Row> rows;
  int record = -1;
};

struct Paragraph {
  std::vector<Item> items;
  int origin = -1;  // index of the element read, -1 for a new paragraph
  // A table in place of a paragraph: one element (and no items), else none.
  std::vector<Table> table;
  // A block content control (w:sdt) of the story in place of a paragraph:
  // its paragraphs, one element (and no items), else none; `record` names
  // the element read.
  std::vector<Story> block;
  int blockRecord = -1;
};

// Paragraphs, and the tables among them, with the same content.
bool sameContent(const Paragraph& a, const Paragraph& b);
bool sameContent(const Story& a, const Story& b);

struct Note {
  Story story;
  int id = 0;  // w:id in the footnotes part; 0 for a note added since reading
};

class WordDocument {
 public:
  static WordDocument open(const std::filesystem::path& file, PackageLimits limits = {});
  static WordDocument fromBytes(std::string bytes, std::string displayName = {}, PackageLimits limits = {});

  // Told of the body's paragraphs while the body is read, on the reading
  // thread, so that another thread can use each as soon as it is complete:
  // `begin` once the notes are read, before the body (whose paragraphs then
  // have room for all of them, so none moves); `read(n)` when the first n
  // are complete; `end(true)` after the last, `end(false)` when the reading
  // fails (before the error goes on). Only for a main part of at least
  // `fromBytes` bytes; for a smaller one nothing is told.
  struct BodyListener {
    std::size_t fromBytes = 0;
    virtual ~BodyListener() = default;
    virtual void begin(const WordDocument& doc, const std::vector<Paragraph>& body, const std::vector<Note>& notes) = 0;
    virtual void read(std::size_t n) = 0;
    virtual void end(bool complete) = 0;
  };
  static WordDocument open(const std::filesystem::path& file, PackageLimits limits, BodyListener* listener);
  static WordDocument fromBytes(std::string bytes, std::string displayName, PackageLimits limits,
                                BodyListener* listener);

  // Reads a document to be read, not saved (a dump of a long document): the
  // body's paragraphs are handed to `paragraph` as they are read and not
  // kept, nor is the XML, so the memory it takes is that of one paragraph.
  // The notes and text boxes are kept. Gives nothing, and `pkg` back, when
  // the document cannot be read this way (it may be damaged, or only
  // readable whole: open it with fromBytes then, which also reports what
  // is wrong).
  using BodyParagraph = std::function<void(const WordDocument&, const Paragraph&)>;
  static std::optional<WordDocument> readOnce(Package& pkg, const BodyParagraph& paragraph);

  WordDocument(WordDocument&&) noexcept;
  WordDocument& operator=(WordDocument&&) noexcept;
  ~WordDocument();

  Story& body();
  const Story& body() const;
  // Replaces the body to write (cheaper than editing body(), which first
  // copies the body as read).
  void setBody(Story body);
  // The body to write given a paragraph at a time instead (a long
  // document's paragraphs are never all held): what the writer needs of
  // each paragraph without building it, and a way to build any of them.
  // Only for a body read without tables or content controls of paragraphs.
  struct BodyIndex {
    std::size_t count = 0;
    std::vector<char> sameAsRead;                 // paragraph k has the content of the one read at k
    std::vector<std::vector<int>> fieldsAtStart;  // the fields open where k starts (1: in its code)
    std::vector<int> objectOnly;                  // k is this one object item, else -1
    std::vector<int> noteRefs;                    // the notes its marks refer to, in order
    // A builder of paragraphs by index for one thread (each has caches of
    // its own); the stories it reads must not change until the save ends.
    std::function<std::function<Paragraph(std::size_t)>()> builder;
  };
  void setBodyIndex(std::shared_ptr<const BodyIndex> body);

  // The real footnotes (not the separators), in the order of the part.
  std::vector<Note>& notes();
  const std::vector<Note>& notes() const;

  // A note added by the caller; its reference in the body is a NoteRef item
  // with `note` = its index.
  int addNote(Story story);

  // A short description of an object item, for dumps ("table", "drawing" ...).
  std::string objectKind(int object) const;

  // The structure of the stories as read (tables with their rows and cells).
  const Story& bodyRead() const;
  const Story& noteRead(int note) const;

  // The text boxes of the body (shapes with text), each a story of its own,
  // in document order; the shape itself stays an object item.
  std::vector<Note>& textBoxes();
  const Story& textBoxRead(int box) const;

  // Writes the document with the current stories; throws DocxError. A
  // document is saved once: reopen the result to edit it further.
  void save(const std::filesystem::path& file);
  std::string saveToBytes();

  // How the writer renders an equation field of the annotation layout
  // ("eq \a \ac \co 1\vs 0\hs 0(first,second)"): as the field (default) or as
  // ruby text over or under the word, for editors that draw no eq fields.
  void setRubyOutput(bool ruby);

  const Package& package() const;
  // True once the document was saved (its XML then holds the result).
  bool saved() const;
  // False for a document from readOnce: saving it needs a new reading.
  bool readForSaving() const;
  // The document defaults of the styles part (w:docDefaults), what a run
  // without direct formatting shows.
  RunFormat defaults() const;

  // How each run read in a part (0 main, 1 footnotes) shows, by the run's
  // index: from the styles part and the run's own properties.
  std::vector<RunShown> runLooks(int part) const;

  struct Impl;

 private:
  WordDocument();
  static WordDocument fromPackage(Package pkg, BodyListener* listener = nullptr);
  std::unique_ptr<Impl> impl_;
};

// The colour conversions of w:color.
std::optional<std::uint32_t> parseColor(std::string_view rrggbb);  // "auto" or bad -> nothing
std::string formatColor(std::uint32_t bbggrr);

}  // namespace sonavel::docx
