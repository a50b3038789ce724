// The annotation commands that work on the selection: annotating the word at
// the selection (or the selection as one word group), the footnote
// annotation, removal of annotations, restoring the phonetic font, the cloze
// commands and the quote replacement. Also the layout step they share with
// the batch run (writeAnnotation).
//
// Everything the commands need is injected; settings are read at the moment
// of use. Commands that talk to the document ignore host failures step by
// step unless their comment says they end at the first error.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "annotation/layout.h"
#include "annotation/removal.h"
#include "host/document.h"

namespace sonavel::host {
class Application;
}
namespace sonavel::platform {
class SettingsStore;
}
namespace sonavel::lexicon {
class LexiconStore;
class PhoneticLookup;
}  // namespace sonavel::lexicon

namespace sonavel::annotation {

// Pattern of a text that starts like an English word (one ASCII letter or "|").
inline constexpr std::u16string_view kWordPattern = u"[A-Z|a-z|]*";

// Values the last layout read from the settings (the add-in object's members).
struct LayoutState {
  long bytWordLen = 0;      // length of the word's text
  long bytUnicode = 0;      // "转换成Unicode"
};

class Annotator {
 public:
  Annotator(host::Application& app, const platform::SettingsStore& settings,
            lexicon::LexiconStore& lexicon, lexicon::PhoneticLookup& lookup);

  // The word at the selection (blnAsGroup false) or the whole selection as one
  // group. In the right-side placement, and after a skipped or unknown word,
  // the insertion point moves into the next word.
  void AnnotateSelection(bool blnAsGroup);

  // A footnote after the first selected word with its phonetic and
  // explanation. strW: the word item's text as the host gives it. Ends at the
  // first host error (screen updating is switched on again regardless).
  void FootRote(std::u16string_view strW);

  // Takes out what the annotation wrote in the selection: every bracketed
  // phonetic right after a word (with its explanation), and every field
  // that stacks a phonetic over or under its word, which gives the word back
  // as it stood. Slashes and brackets of the teacher's own text (addresses,
  // "and/or", dates) stay. With only an insertion point, only the
  // annotation at the caret (around it, or right after the word it stands
  // in) or nothing. Ends at the first host error.
  void DelSymbols();
  // Gives the phonetic font back to symbol-font characters of the selection
  // (of the whole main text for an insertion point). Ends at the first error.
  void DelaySymbol();
  // Replaces letters of one word by underlines (a cloze item). Ends at the
  // first error.
  void ReplaceUnlineChater();
  // Typographic single quotes to straight ones in the whole main text, the
  // host's quote auto-format restored afterwards.
  void ReplaceYinhao();
  // Replaces the first selected word by a gap of ten underlines (keeping its
  // first letter when the insertion point stands before it).
  void DelWords();

  // Writes annotation `annotation` at `word` (a live range over the word,
  // without surrounding spaces) in `placement`. `wordLength`: the length of
  // the word as it stands in the text, when `wordText` is not that (a
  // hyphenated word passed without its hyphens); a blank-out counts it.
  // Returns, for the right-side layout, the position just after the inserted
  // annotation (-1 otherwise).
  long writeAnnotation(const host::RangePtr& word, std::u16string_view wordText,
                       std::u16string_view annotation, Placement placement, long wordLength = -1);

  const LayoutState& layoutState() const { return layout_; }

  // Makes the Run's waiting insertions (see Run); failures are swallowed
  // one insertion at a time, as every step of a command is.
  void flushRun();

  // One pass over many words (the batch annotation), each given as the
  // live range `words` over it: while a Run lives, the right-side layout
  // takes its settings as the Run's start found them, and a word given
  // through `words` is written through one range kept for all of them.
  // Runs do not nest.
  //
  // The Run's words come from the last to the first, and nothing edits
  // after the word at hand but its own annotation: the annotations right of
  // the words (without a blank-out) wait and go in a few hundred at a time,
  // as one call to the host. Any other edit of the Run makes them first;
  // flushRun makes them at once (the pass calls it at its end), and so does
  // the end of the Run.
  class Run {
   public:
    Run(Annotator& annotator, const host::RangePtr& words);
    ~Run() {
      annotator_.flushRun();
      annotator_.pendingRange_.reset();
      annotator_.run_.reset();
      annotator_.runRange_.reset();
      annotator_.runWords_ = nullptr;
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

   private:
    Annotator& annotator_;
  };

 private:
  // The settings the right-side layout reads.
  struct InlineSettings {
    long long toUnicode = 0;
    bool keepChinese = false;
    long long phoneticColor = 0, explanationColor = 0;
    BlankOut blank;
  };
  InlineSettings readInline() const;

  void writeField(const host::RangePtr& word, std::u16string_view wordText,
                  std::u16string_view annotation, Placement placement);
  long writeInline(const host::RangePtr& word, std::u16string_view wordText,
                   std::u16string_view annotation, long wordLength);
  std::u16string groupAnnotation(const host::RangePtr& group);
  void placeCaret(long pos);
  long nextWordStart(long pos);
  void deleteSpanAtCaret();
  void removeAnnotationFields(host::Range& range);
  std::vector<BracketPair> brackets() const;

  host::Application& app_;
  const platform::SettingsStore& settings_;
  lexicon::LexiconStore& lexicon_;
  lexicon::PhoneticLookup& lookup_;
  LayoutState layout_;
  FieldPlan fieldPlan_;  // the field written last (its code's storage used again)
  std::optional<InlineSettings> run_;  // the settings of the Run alive, if any
  host::RangePtr runRange_;            // the Run's range to write through
  const host::Range* runWords_ = nullptr;  // the range the Run's words come in
  InlinePlan inlinePlan_;                  // reused from word to word
  // The Run's insertions waiting, their texts one after another in
  // pendingText_, their positions from the last to the first.
  struct PendingInsertion {
    long at = 0;
    std::size_t offset = 0, length = 0;
    host::PieceFormat pieces[2];
    std::size_t count = 0;
  };
  std::vector<PendingInsertion> pending_;
  std::u16string pendingText_;
  host::RangePtr pendingRange_;  // a range of the story they go into
  std::vector<host::Range::Insertion> flushList_;
};

// Shrinks a range to its text without leading spaces and without trailing
// spaces and paragraph marks.
void trimRange(host::Range& range);

}  // namespace sonavel::annotation
