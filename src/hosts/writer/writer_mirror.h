// The add-in inside LibreOffice Writer: the Writer document is mirrored into
// the host's document model, the add-in's command runs on the in-memory host
// over that model exactly as it runs in the other programs, and every edit
// the model reports is replayed onto the Writer document as it happened.
//
// Why a mirror: the add-in reads a document far more than it writes it (word
// items, searches, look-ups over whole passages), and every call into Writer
// costs a round of its API; reading once and replaying only the edits keeps a
// batch over a long lesson fast, and gives the add-in the word processor's
// rules (word items, fields, cells) that the model already has.
//
// Correspondence: every model character either has a place in Writer (a
// "visible" character: text, a paragraph's end, a footnote's anchor, the base
// text of a ruby) or none (field marks and codes, end-of-cell and end-of-row
// marks). A Writer paragraph is a segment: its visible characters, then its
// end. Ruby (Writer's form of the phonetic above or below a word) reads as
// the equation-array field the add-in writes, and such a field made by a
// command is written back as ruby on its word.
#pragma once

#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextCursor.hpp>
#include <com/sun/star/text/XTextContent.hpp>
#include <com/sun/star/text/XTextDocument.hpp>

#include <map>
#include <memory>
#include <vector>

#include "host/model.h"

namespace sonavel::writer {

namespace css = com::sun::star;

class WriterMirror {
 public:
  explicit WriterMirror(css::uno::Reference<css::text::XTextDocument> doc);
  ~WriterMirror();

  // Reads the body (paragraphs, tables cell by cell, footnotes, ruby) into
  // a new model, and starts recording its edits.
  std::shared_ptr<host::DocumentModel> read();

  // The model offsets of the view's selection (main text), or nothing when
  // it lies where the model has no place for it.
  std::optional<std::pair<long, long>> selection(const css::uno::Reference<css::frame::XController>& c) const;
  // Selects model offsets of the main text in the view.
  void select(const css::uno::Reference<css::frame::XController>& c, long start, long end);

  // Applies the recorded edits to the Writer document, then writes the
  // equation arrays the command made as ruby. Returns how many edits. The
  // model's later edits are recorded again for the next replay.
  std::size_t replay();
  // Whether the model made edits not yet replayed.
  bool hasEdits() const { return !edits_.empty(); }

 private:
  struct Segment {
    css::uno::Reference<css::text::XText> text;
    css::uno::Reference<css::text::XTextContent> paragraph;
    long vStart = 0;  // visible index of the paragraph's first character
    long vLength = 0; // visible characters before its end
  };
  struct Story {
    std::vector<Segment> segments;
    std::vector<long> hidden;  // model offsets without a place in Writer, sorted
    // Visible indices of the second halves of surrogate pairs, sorted: a
    // Writer cursor moves by code points, the model counts UTF-16 units.
    std::vector<long> trails;
  };
  // One edit as it was when the model made it.
  struct Recorded {
    host::EditEvent event;
    std::u16string text;                 // inserted text
    std::vector<host::Format> formats;   // of the inserted or reformatted characters
    std::vector<bool> visible;           // of the inserted characters
    std::vector<host::StoryId> footnotes;// the story of each inserted footnote mark
  };

  void readText(const css::uno::Reference<css::text::XText>& text, host::StoryId story, bool inCell);
  void readParagraph(const css::uno::Reference<css::text::XTextContent>& para,
                     const css::uno::Reference<css::text::XText>& text, host::StoryId story);
  void readTable(const css::uno::Reference<css::uno::XInterface>& table, host::StoryId story);
  void record(const host::EditEvent& e);

  long hiddenBefore(const Story& s, long pos) const;
  long visibleOf(host::StoryId story, long pos) const;
  // A collapsed cursor at a visible index of a story (null when out of
  // reach). It is the mirror's caret: it moves from where the last edit left
  // it, so a batch's edits, which come in document order, cost their own
  // distance, not a walk from their paragraph's start. After using it, tell
  // where it is with `settled`, or nothing and the next call starts afresh.
  css::uno::Reference<css::text::XTextCursor> cursorAt(host::StoryId story, long visible, Segment** seg = nullptr);
  // The caret (the cursor `cursorAt` gave) now at this visible index,
  // collapsed to the end (or start) of what it spans.
  void settled(long visible, bool toEnd = true);
  // The segments changed shape: the caret's place is not known.
  void forgetCaret() { caret_ = Caret{}; }
  void shiftAfter(Story& s, const Segment* seg, long by);
  // The cursor positions between two visible indices (negative leftwards).
  static long steps(const Story& s, long from, long to);
  // Visible text inserted at, or erased from, a visible index.
  static void grew(Story& s, long at, std::u16string_view units);
  static void shrank(Story& s, long at, long length);
  void applyFormat(const css::uno::Reference<css::text::XTextCursor>& cursor, const host::Format& f);
  void writeRuby();
  void resetAttributes(const css::uno::Reference<css::text::XTextCursor>& cursor);
  // The character style of a ruby whose text has this format (made once).
  rtl::OUString rubyStyle(const host::Format& f);

  struct Caret {
    host::StoryId story = -1;
    std::size_t segment = 0;  // index in its story's segments
    long offset = 0;          // visible characters before it in the segment
    bool known = false;       // at `offset`, collapsed
    css::uno::Reference<css::text::XTextCursor> cursor;
  };

  css::uno::Reference<css::text::XTextDocument> doc_;
  Caret caret_;
  std::shared_ptr<host::DocumentModel> model_;
  std::map<host::StoryId, Story> stories_;
  std::vector<Recorded> edits_;
  std::vector<long> readFields_;  // begin positions of the fields read from ruby
  int tableDepth_ = 0;            // tables being read around the text read (a table in a cell: 2)
};

// Model colour (0x00BBGGRR, or automatic) <-> Writer's CharColor (0x00RRGGBB, -1).
sal_Int32 writerColor(long modelColor);
long modelColor(sal_Int32 writerColor);

}  // namespace sonavel::writer
