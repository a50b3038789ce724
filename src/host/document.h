// The document side of the host: the objects the add-in reaches a document
// through, named after the word processor's object model.
//
// Conventions
// - Text is std::u16string; positions are UTF-16 offsets within one story
//   (the main text, or one footnote's text), as `long`.
// - Member names are the word processor's member names in lowerCamel case:
//   Range.Text is text()/setText(), Words.First is first(), Item(i) is item(i).
// - Ranges are handles: `RangePtr` (a shared_ptr) to a live range. Copying the
//   handle shares the range; `duplicate()` makes an independent one. A range
//   is registered with its story while a handle to it exists and moves with
//   every edit of that story (the rule below); dropping the last handle
//   unregisters it, so short-lived ranges cost nothing afterwards.
// - Failures (a deleted field, an invalid wildcard pattern, a position before
//   the story start) throw HostError. Callers that "ignore errors step by
//   step" catch it per step.
//
// The live-range rule (every range, the selection, a field's code range):
// - Insertion of n characters at p: every boundary greater than p moves by n;
//   a boundary equal to p stays. The range that inserts (insertAfter, setText)
//   is then set to cover the new text.
// - Deletion of [a, b): boundaries inside (a, b] move to a; boundaries after b
//   move back by b - a.
// - A replacement is a deletion followed by an insertion at the same place.
#pragma once

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sonavel::host {

// A failing host call. The message is Chinese and fit for the user.
struct HostError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The word processor's "undefined" value of a property read over a range
// with mixed values (font size, colour).
inline constexpr long kUndefined = 9999999;
// The colour "automatic" (the text colour the style gives).
inline constexpr long kColorAutomatic = -16777216;

// Story kinds, with the word processor's numbers.
enum class StoryType { MainText = 1, Footnotes = 2, TextFrame = 5 };

class Range;
class Font;
class Find;
class Replacement;
class Words;
class Characters;
class Fields;
class Field;
class Footnotes;
class Footnote;
class Document;

using RangePtr = std::shared_ptr<Range>;

// Font of a range, of the selection or of a replacement.
// Reading over characters with different values gives "" for a name and
// kUndefined for size and colour. Writing applies to every character of the
// range; on a collapsed selection it sets the format of what is typed next.
class Font {
 public:
  virtual ~Font() = default;
  // The font of the characters (Format::name).
  virtual std::u16string name() const = 0;
  // Sets the font of every character, whatever its script: both Format::name
  // and Format::nameAscii (so "Vokalith" set here shows on Latin letters).
  virtual void setName(const std::u16string& name) = 0;
  // The font of Latin-script characters only (the word processor's
  // NameAscii); setting it leaves name() alone.
  virtual std::u16string nameAscii() const = 0;
  virtual void setNameAscii(const std::u16string& name) = 0;
  // In points.
  virtual double size() const = 0;
  virtual void setSize(double points) = 0;
  // 0x00BBGGRR (red in the low byte), kColorAutomatic, or kUndefined.
  virtual long color() const = 0;
  virtual void setColor(long color) = 0;

  // Several properties at once: each one given is set as its setter sets
  // it (a color of kUndefined: nothing), in the order of the members. This
  // default calls the setters one by one; a host may make them one format
  // change, with the same result.
  struct Properties {
    std::optional<std::u16string_view> name;
    std::optional<std::u16string_view> nameAscii;
    std::optional<long> color;
    std::optional<double> size;
  };
  virtual void set(const Properties& p);
};

// The formats of one piece of a text inserted by Range::insertAfterWithFormats:
// the characters [offset, offset + length) of that text, counted from its
// start. Each property given is set as the Font setter of its name sets it
// (name: both fonts; a color of kUndefined: nothing), in the order of the
// members.
struct PieceFormat {
  long offset = 0;
  long length = 0;
  std::optional<std::u16string_view> name;
  std::optional<std::u16string_view> nameAscii;
  std::optional<long> color;
  std::optional<double> size;
};

// A range of one story. All members may throw HostError.
class Range {
 public:
  virtual ~Range() = default;

  virtual long start() const = 0;
  virtual long end() const = 0;
  // Positions are clamped to the story; a negative one throws. Setting the
  // start after the end moves the end along, and the other way round.
  virtual void setStart(long start) = 0;
  virtual void setEnd(long end) = 0;
  virtual void setRange(long start, long end) = 0;

  // The range's text as displayed (the word processor's Range.Text): a
  // field showing its result reads as its result, without marks or code (a
  // field without a result, such as an equation, as its elements); a range
  // within a field's code reads as that code. Footnote marks (U+0002),
  // object characters and cell marks are included.
  virtual std::u16string text() const = 0;
  // Every character of the range as it stands in the story, field marks and
  // codes included: one character per position.
  virtual std::u16string textWithFieldCodes() const { return text(); }
  // Replaces the characters of the range; the range then covers the new
  // text, which takes the format of the first replaced character (of the
  // character before, for a collapsed range). Setting the whole main text
  // keeps its final paragraph mark. A range that is one whole field showing
  // its result (and the spaces after it) keeps the field: the new text
  // becomes its result (a hyperlink blanked out stays a link).
  virtual void setText(const std::u16string& text) = 0;
  // Inserts at the end; the range grows over the new text, which takes the
  // format of the character before it.
  virtual void insertAfter(const std::u16string& text) = 0;
  // Inserts at the start; the range grows over the new text.
  virtual void insertBefore(const std::u16string& text) = 0;
  // Inserts at the end as insertAfter does and gives each piece of the new
  // text its formats, as font() over the piece would; the range then covers
  // the new text. This default makes those calls one by one; a host may
  // write the text and its formats in one edit (one undo step), with the
  // same result.
  virtual void insertAfterWithFormats(const std::u16string& text, std::span<const PieceFormat> pieces);
  // One text of insertAllWithFormats: `text` at `at`, its pieces' formats
  // counted from its start.
  struct Insertion {
    long at = 0;
    std::u16string_view text;
    std::span<const PieceFormat> pieces;
  };
  // Inserts each text, in the order given, in this range's story as a range
  // collapsed at its position would with insertAfterWithFormats. Given from
  // the last position to the first, no insertion moves the positions of the
  // ones after it. An insertion that fails is left out and the others go
  // in; the first failure is thrown at the end. This range stays over its
  // characters. This default makes the calls one by one through a
  // duplicate; a host may make them one edit.
  virtual void insertAllWithFormats(std::span<const Insertion> list);
  // 1 = to the start (wdCollapseStart), 0 = to the end (wdCollapseEnd).
  virtual void collapse(int direction = 1) = 0;
  // Makes the selection cover this range.
  virtual void select() = 0;

  virtual Font& font() = 0;
  // The find object of this range: after a successful search the range
  // covers the match.
  virtual Find& find() = 0;
  virtual std::shared_ptr<Words> words() = 0;
  virtual std::shared_ptr<Characters> characters() = 0;
  virtual std::shared_ptr<Fields> fields() = 0;

  // A new, independent live range over the same characters.
  virtual RangePtr duplicate() const = 0;
  virtual StoryType storyType() const = 0;
  virtual long storyLength() const = 0;
  virtual bool isEqual(const Range& other) const = 0;
  // True when this range lies within `other` (same story).
  virtual bool inRange(const Range& other) const = 0;
  virtual Document& document() = 0;
};

// The replacement part of a find.
class Replacement {
 public:
  virtual ~Replacement() = default;
  virtual void clearFormatting() = 0;
  virtual std::u16string text() const = 0;
  virtual void setText(const std::u16string& text) = 0;
  // Formatting the replacement applies when the find's format() is on. A
  // property never set stays out of it (reads as "" / kUndefined).
  virtual Font& font() = 0;
};

// Find and replace, of a range or of the selection.
//
// Plain search: case-insensitive unless matchCase; a straight apostrophe also
// matches U+2018 and U+2019; ^p, ^t, ^^ and ^nnn (a character code) stand for
// paragraph mark, tab, caret and that character. matchByte (on by default,
// as in the Chinese edition) tells half-width and full-width forms apart;
// off, a half-width ASCII character also matches its full-width form.
// Wildcard search (matchWildcards): the word processor's syntax
//   [abc] [a-z] [!...]   a set, ranges, its complement (^nnn and \x inside)
//   ?  one character     *  the shortest run of characters (also none)
//   {n} {n,} {n,m} @     repetition of the item before (@ = one or more)
//   < >                  start and end of a word
//   ( )                  a group, \1 .. \9 in the replacement text
//   \x                   the character x itself;  ^nnn a character code
// Wildcard search is always case-sensitive. An invalid pattern makes
// execute() throw HostError and leaves the document unchanged.
//
// Where the search runs: a non-collapsed range is searched within itself; a
// collapsed one from its point to the end of the story (forward) or to its
// start (backward). With wrap 1 the search continues over the rest of the
// story; a replace-all with wrap 1 covers the whole story. Backward search
// returns the nearest whole match before the point, as a forward scan would
// have found it. Nothing matches inside a hidden field code or across a
// field mark. matchSoundsLike and matchAllWordForms are accepted and have no
// effect.
class Find {
 public:
  virtual ~Find() = default;

  // Clears the search formatting (the format switch itself stays).
  virtual void clearFormatting() = 0;
  virtual Replacement& replacement() = 0;

  virtual std::u16string text() const = 0;
  virtual void setText(const std::u16string& text) = 0;
  virtual bool forward() const = 0;
  virtual void setForward(bool forward) = 0;
  // 0 stop (wdFindStop), 1 continue (wdFindContinue), 2 ask (acts as stop).
  virtual int wrap() const = 0;
  virtual void setWrap(int wrap) = 0;
  virtual bool format() const = 0;
  virtual void setFormat(bool format) = 0;
  virtual bool matchCase() const = 0;
  virtual void setMatchCase(bool on) = 0;
  virtual bool matchWholeWord() const = 0;
  virtual void setMatchWholeWord(bool on) = 0;
  virtual bool matchByte() const = 0;
  virtual void setMatchByte(bool on) = 0;
  virtual bool matchWildcards() const = 0;
  virtual void setMatchWildcards(bool on) = 0;
  virtual bool matchSoundsLike() const = 0;
  virtual void setMatchSoundsLike(bool on) = 0;
  virtual bool matchAllWordForms() const = 0;
  virtual void setMatchAllWordForms(bool on) = 0;

  // The optional arguments of Execute; each given one is stored in the
  // find's properties first, as the word processor does.
  struct Args {
    std::optional<std::u16string> findText;
    std::optional<bool> matchCase;
    std::optional<bool> matchWholeWord;
    std::optional<bool> matchWildcards;
    std::optional<bool> matchSoundsLike;
    std::optional<bool> matchAllWordForms;
    std::optional<bool> forward;
    std::optional<int> wrap;
    std::optional<bool> format;
    std::optional<std::u16string> replaceWith;
    // 0 none (wdReplaceNone), 1 one (wdReplaceOne), 2 all (wdReplaceAll).
    std::optional<int> replace;
    std::optional<bool> matchByte;
  };
  // Runs the search (and replacement). True when something was found. After
  // a successful search without replacement the parent range covers the
  // match; after a replace-one it covers the replacement. Replacing with an
  // empty text while format() is on and the replacement font has a property
  // set changes only the formatting: the match keeps its text.
  virtual bool execute(const Args& args = {}) = 0;

  // The matches that execute() would give one after another in a walk
  // backwards, the parent range collapsed to each match's start before the
  // next search: up to `max` of them, the last first, appended to `out` as
  // (start, end). The parent range does not move. This serves a caller that
  // edits only at or after each match it takes, which leaves the matches
  // before it as they were listed. False when the host does not list them
  // (the caller executes the find once per match); a forward or wrapping
  // find is never listed.
  virtual bool matchesBackward(std::vector<std::pair<long, long>>& out, std::size_t max) {
    (void)out;
    (void)max;
    return false;
  }

  // The range this find belongs to (the selection's range for the
  // selection's find).
  virtual RangePtr parent() = 0;
};

// The word items of a range. An item is a word, a number, a punctuation
// mark, a paragraph mark, a field or a special character (footnote mark,
// object), with the spaces after it. Chinese text is segmented into words.
// The items are those the range touches, each whole; for a collapsed range
// the one item that contains its point.
class Words {
 public:
  virtual ~Words() = default;
  virtual long count() = 0;
  virtual RangePtr first() = 0;
  virtual RangePtr last() = 0;
  // From 1; out of range throws HostError.
  virtual RangePtr item(long index) = 0;
};

// The characters of a range, one UTF-16 unit each. For a collapsed range
// the one character after its point.
class Characters {
 public:
  virtual ~Characters() = default;
  virtual long count() = 0;
  virtual RangePtr first() = 0;
  virtual RangePtr last() = 0;
  virtual RangePtr item(long index) = 0;
};

// A field: U+0013 begin, code text, optionally U+0014 and the result text,
// U+0015 end, all standing in the story's text.
class Field {
 public:
  virtual ~Field() = default;
  // The code text, between the begin mark and the separator (or the end);
  // offset 0 of the range is the first code character. A live range.
  virtual RangePtr code() = 0;
  // The result text, between separator and end (collapsed before the end
  // when the field has no result).
  virtual RangePtr result() = 0;
  // True: the field displays its code; false: its result (the code hidden).
  virtual bool showCodes() const = 0;
  virtual void setShowCodes(bool show) = 0;
  // The range from the begin mark to the end mark, both included.
  virtual RangePtr range() = 0;
  // Removes the whole field from the story.
  virtual void remove() = 0;
};

class Fields {
 public:
  virtual ~Fields() = default;
  virtual long count() = 0;
  virtual std::shared_ptr<Field> item(long index) = 0;
  // Replaces `range` by a new field. type -1 (wdFieldEmpty) makes an empty
  // field whose code is `text` (none when omitted); other types are refused.
  // The field shows its result. preserveFormatting is accepted and ignored.
  virtual std::shared_ptr<Field> add(const RangePtr& range, int type = -1,
                                     const std::optional<std::u16string>& text = std::nullopt,
                                     bool preserveFormatting = false) = 0;
  // add(range, -1, code), then each piece of the code ([offset, offset +
  // length) of it) takes its properties as font().set over the piece would
  // set them. This default makes those calls; a host may make the field and
  // its formats in one edit, with the same result.
  virtual std::shared_ptr<Field> addWithFormats(const RangePtr& range, const std::u16string& code,
                                                std::span<const PieceFormat> pieces);
};

class Footnote {
 public:
  virtual ~Footnote() = default;
  // The footnote's text (its whole story).
  virtual RangePtr range() = 0;
  // The reference mark in the main text.
  virtual RangePtr reference() = 0;
  // 1-based number in document order (automatic numbering).
  virtual long index() = 0;
  virtual void remove() = 0;
};

class Footnotes {
 public:
  virtual ~Footnotes() = default;
  virtual long count() = 0;
  virtual std::shared_ptr<Footnote> item(long index) = 0;
  // Inserts an automatically numbered reference mark at the end of `range`
  // (which must lie in the main text) and a footnote holding `text`.
  // A custom reference mark is not supported (HostError).
  virtual std::shared_ptr<Footnote> add(const RangePtr& range,
                                        const std::optional<std::u16string>& reference = std::nullopt,
                                        const std::optional<std::u16string>& text = std::nullopt) = 0;
};

// The selection of the document window: a live range in the main text or in
// a footnote story.
class Selection {
 public:
  virtual ~Selection() = default;
  // 1 insertion point (wdSelectionIP), 2 normal selection (wdSelectionNormal),
  // 7 one object character alone, such as a picture (wdSelectionInlineShape).
  virtual int type() const = 0;
  // A new live range over the selected characters (independent of the
  // selection afterwards).
  virtual RangePtr range() = 0;
  virtual long start() const = 0;
  virtual long end() const = 0;
  virtual void setStart(long start) = 0;
  virtual void setEnd(long end) = 0;
  virtual void setRange(long start, long end) = 0;
  // As Range::text() and Range::textWithFieldCodes().
  virtual std::u16string text() const = 0;
  virtual std::u16string textWithFieldCodes() const { return text(); }
  // Replaces the selected characters; the selection covers the new text.
  virtual void setText(const std::u16string& text) = 0;
  virtual void collapse(int direction = 1) = 0;
  virtual Font& font() = 0;
  virtual Find& find() = 0;
  virtual std::shared_ptr<Words> words() = 0;
  virtual std::shared_ptr<Characters> characters() = 0;
  virtual std::shared_ptr<Fields> fields() = 0;
  virtual Footnotes& footnotes() = 0;
  virtual StoryType storyType() const = 0;
  virtual Document& document() = 0;
};

class Document {
 public:
  virtual ~Document() = default;
  // The range between two positions of the main text: start and end in
  // either order, clamped to the text's length; a negative one throws.
  virtual RangePtr range(long start, long end) = 0;
  // The whole main text, final paragraph mark included.
  virtual RangePtr content() = 0;
  virtual std::shared_ptr<Fields> fields() = 0;
  // Makes `range` a field showing its result whose code is `code`, its
  // pieces formatted: what fields()->addWithFormats(range, code, pieces)
  // and then setShowCodes(false) on the new field do, for a caller that
  // keeps no handle to the field. `textAt`: where the range's own text
  // stands in the code, when the caller knows it (-1: not known); a host
  // may keep that text in place instead of writing it again.
  virtual void addField(const RangePtr& range, const std::u16string& code, std::span<const PieceFormat> pieces,
                        long textAt = -1);
  virtual Footnotes& footnotes() = 0;
  // The document's name (file name, or a generated one).
  virtual std::u16string name() const = 0;
};

// The defaults of Range::insertAfterWithFormats (the insertion, then each
// piece's properties through the range's font, one call each), of Font::set
// (the setters one by one), of Fields::addWithFormats (the field, then
// its code's pieces through the code's font) and of Document::addField
// (through a Fields object and the field it gives). They are inline, as every
// other function of these interfaces: a class without an out-of-line
// virtual function has its type information in every library that uses it,
// and the layers that use these interfaces (the lexicon, the annotation)
// do not link the in-memory host.
inline void Range::insertAllWithFormats(std::span<const Insertion> list) {
  if (list.empty()) return;
  const RangePtr r = duplicate();
  std::exception_ptr first;
  for (const Insertion& i : list) {
    try {
      r->setRange(i.at, i.at);
      r->insertAfterWithFormats(std::u16string(i.text), i.pieces);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

inline void Range::insertAfterWithFormats(const std::u16string& text, std::span<const PieceFormat> pieces) {
  insertAfter(text);
  if (text.empty() || pieces.empty()) return;
  // The range covers the new text; its last characters are the text even
  // when it covered more before the insertion.
  const long end = this->end();
  const long start = end - static_cast<long>(text.size());
  const long covered = this->start();
  const auto n = static_cast<long>(text.size());
  try {
    for (const PieceFormat& p : pieces) {
      const long a = std::clamp(p.offset, 0L, n), b = std::clamp(p.offset + p.length, a, n);
      setRange(start + a, start + b);
      Font& f = font();
      if (p.name) f.setName(std::u16string(*p.name));
      if (p.nameAscii) f.setNameAscii(std::u16string(*p.nameAscii));
      if (p.color) f.setColor(*p.color);
      if (p.size) f.setSize(*p.size);
    }
  } catch (...) {
    setRange(covered, end);
    throw;
  }
  setRange(covered, end);
}

inline void Font::set(const Properties& p) {
  if (p.name) setName(std::u16string(*p.name));
  if (p.nameAscii) setNameAscii(std::u16string(*p.nameAscii));
  if (p.color) setColor(*p.color);
  if (p.size) setSize(*p.size);
}

inline std::shared_ptr<Field> Fields::addWithFormats(const RangePtr& range, const std::u16string& code,
                                              std::span<const PieceFormat> pieces) {
  std::shared_ptr<Field> field = add(range, -1, code, false);
  if (!field || pieces.empty()) return field;
  RangePtr c = field->code();
  const long base = c->start(), n = static_cast<long>(code.size());
  for (const PieceFormat& p : pieces) {
    const long a = std::clamp(p.offset, 0L, n), b = std::clamp(p.offset + p.length, a, n);
    c->setRange(base + a, base + b);
    c->font().set({p.name, p.nameAscii, p.color, p.size});
  }
  return field;
}

inline void Document::addField(const RangePtr& range, const std::u16string& code,
                               std::span<const PieceFormat> pieces, long) {
  if (std::shared_ptr<Field> field = fields()->addWithFormats(range, code, pieces)) field->setShowCodes(false);
}

}  // namespace sonavel::host
