#include "annotation/batch.h"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "annotation/annotator.h"
#include "annotation/removal.h"
#include "annotation/steps.h"
#include "host/application.h"
#include "host/model.h"
#include "lexicon/lexicon_store.h"
#include "lexicon/lookup_rules.h"
#include "lexicon/phonetic_lookup.h"
#include "platform/settings_store.h"
#include "settings/keys.h"
#include "text/ustring.h"
#include "ui/dialogs.h"

namespace sonavel::annotation {

namespace keys = settings::keys;
using host::RangePtr;
using std::u16string;

namespace {

// A run of word characters: letters, and everything from "'" to "|" (digits
// and most ASCII punctuation, a range of the wildcard syntax), plus the
// typographic apostrophe U+2019.
const u16string kRunPattern = u"[A-Z|a-z|'-|\u2019]{1,}";
// Marks that end a sentence or a bracket; one of them at the end of a run
// stays outside the word.
constexpr std::u16string_view kTrailingMarks = u"!),.:;?]}\u00A8";

// A Latin letter outside ASCII ("ü", "é", "ç") or a combining accent: the
// run of plain letters it touches is part of a longer word ("Müller"), which
// is not an English word to annotate.
bool accentedLetter(char16_t c) {
  return (c >= 0x00C0 && c <= 0x024F && c != 0x00D7 && c != 0x00F7) || (c >= 0x0300 && c <= 0x036F) ||
         (c >= 0x1E00 && c <= 0x1EFF);
}

}  // namespace

FrmPY::FrmPY(std::function<void()> onLoad) : Form(u"frmPY", u"批量音标标注"), onLoad_(std::move(onLoad)) {
  setSize(4680, 1950);
  chkActive.move(240, 240, 2400, 300);
  chkActive.setToolTipText(u"长文档标注，请勾选此项。");
  lblBack.move(240, 660, 4080, 300);
  lblBack.setBackStyleOpaque(false);
  lblprogress.move(240, 660, 4080, 300);
  lblprogress.setBackStyleOpaque(true);
  lblprogress.setBackColor(ui::rgb(0, 120, 215));
  cmdStart.move(1320, 1080, 1215, 375);
  cmdEnd.move(2760, 1080, 1215, 375);
  cmdEnd.Click.connect([this] { unload(); });
}

void FrmPY::Load() {
  if (onLoad_) onLoad_();
}

std::u16string elapsedCaption(double seconds) {
  char buf[64];
  if (!(seconds > 0) || !std::isfinite(seconds)) {
    std::snprintf(buf, sizeof buf, "0");
  } else {
    const int intDigits = seconds >= 1 ? static_cast<int>(std::floor(std::log10(seconds))) + 1
                                       : -static_cast<int>(std::ceil(-std::log10(seconds))) + 1;
    int decimals = 7 - intDigits;
    decimals = decimals < 0 ? 0 : (decimals > 12 ? 12 : decimals);
    std::snprintf(buf, sizeof buf, "%.*f", decimals, seconds);
    std::string s = buf;
    if (s.find('.') != std::string::npos) {
      while (!s.empty() && s.back() == '0') s.pop_back();
      if (!s.empty() && s.back() == '.') s.pop_back();
    }
    std::snprintf(buf, sizeof buf, "%s", s.c_str());
  }
  return u"用时 " + text::fromUtf8(buf) + u"秒";
}

BatchAnnotation::BatchAnnotation(host::Application& app, const platform::SettingsStore& settings,
                                 lexicon::LexiconStore& lexicon, lexicon::PhoneticLookup& lookup,
                                 Annotator& annotator)
    : app_(app),
      settings_(settings),
      lexicon_(lexicon),
      lookup_(lookup),
      annotator_(annotator),
      frmPY_([this] {
        auto form = std::make_unique<FrmPY>([this] { step([&] { lexicon_.LoadDict(); }); });
        form->cmdStart.Click.connect([this] { cmdBATSymbol_Click(); });
        // Closing the window during a run stops it at the next word, as "停止" would.
        form->events.Unload.connect([this](bool& cancel) {
          if (!cancel) blnBZ = false;
        });
        return form;
      }) {}

void BatchAnnotation::ShowBatchDialog() {
  if (app_.selection().type() == 1) {
    ui::MsgBox(kSelectFirst, ui::vbInformation, kNoticeTitle);
    return;
  }
  frmPY_.show(ui::Modal);
}

void BatchAnnotation::cmdBATSymbol_Click() {
  blnBZ = !blnBZ;
  FrmPY& f = *frmPY_;
  if (f.cmdStart.caption() != kStartCaption) {
    f.cmdStart.setCaption(kStartCaption);
    return;
  }
  f.cmdStart.setCaption(kStopCaption);
  f.cmdEnd.setEnabled(false);
  Fast();
}

void BatchAnnotation::Fast() {
  const auto started = std::chrono::steady_clock::now();
  const Placement P = placementFrom(settings_.number(keys::PhoneticPosition));
  FrmPY& f = *frmPY_;
  lexicon::LookupState& st = lookup_.state();
  lastRun_ = {};
  {
    // The whole run is one step of the document's history.
    host::CommandScope command(app_, u"批量音标标注");
    ScreenFreeze<host::Application> freeze(app_);
    // The words the run records are written together, and all of them by
    // the end of the run, however it ends.
    lexicon::Recorder::Batch records(lookup_.recorder());
    step([&] { lexicon_.LoadDict(); });
    step([&] { lexicon_.LoadRemoveDict(); });

    const int barWidth = f.lblprogress.width();
    long selStart = 0, selEnd = 0;
    RangePtr rng;
    step([&] {
      host::Selection& sel = app_.selection();
      selEnd = sel.end();
      selStart = sel.start();
      rng = sel.range();  // in the selection's own story
    });
    const long total = selEnd - selStart;
    if (rng) {
      step([&] {
        host::Find& find = rng->find();
        find.clearFormatting();
        find.setText(kRunPattern);
        find.setMatchWildcards(true);
        find.setForward(false);
        find.setWrap(0);
      });
    }

    long previousRun = selEnd + 1;
    RangePtr neighbour;  // one character beside the run
    std::vector<BracketPair> pairs;  // read at the first run that may hold an annotation
    u16string brackets = u"/[" + settings_.text(keys::LeftBracket);
    // The characters of `brackets`, one test per character of the text.
    std::vector<char> isBracket(0x10000);
    for (char16_t c : brackets) isBracket[c] = true;
    auto holdsBracket = [&](std::u16string_view t) {
      return std::any_of(t.begin(), t.end(), [&](char16_t c) { return isBracket[c]; });
    };
    auto readPairs = [&] {
      if (pairs.empty()) pairs = removalBrackets(settings_.text(keys::LeftBracket), settings_.text(keys::RightBracket));
    };
    // What an earlier run wrote, phonetics with their explanations and
    // explanations alone, in document offsets: an explanation holds English
    // of its own ("it is / it has的缩写"), which is the dictionary's text,
    // not the teacher's, and a Unicode phonetic holds ASCII letters. The
    // walk goes backwards and edits only after the run it is at, so the
    // offsets before it stay right.
    std::vector<Span> written;
    if (rng) {
      step([&] {
        // A long passage is looked at a stretch at a time first, through one
        // buffer: one test per character against a table of the marks, and
        // the whole text read only when a mark is there.
        auto mark = [&](char16_t c) { return isBracket[c] || c == u']' || c == u'('; };
        if (!neighbour) neighbour = rng->duplicate();
        bool any = false;
        u16string piece;
        constexpr long kStretch = 1L << 15;
        for (long at = selStart; !any && at < selEnd; at += kStretch) {
          neighbour->setRange(at, std::min(selEnd, at + kStretch));
          piece = neighbour->textWithFieldCodes();
          any = std::any_of(piece.begin(), piece.end(), mark);
        }
        if (!any) return;
        const u16string t = rng->textWithFieldCodes();
        readPairs();
        for (const Span& s : inlineAnnotations(t, pairs)) written.push_back({selStart + s.start, selStart + s.end});
        const std::size_t phonetics = written.size();
        for (const Span& s : explanationAnnotations(t)) written.push_back({selStart + s.start, selStart + s.end});
        std::inplace_merge(written.begin(), written.begin() + static_cast<long>(phonetics), written.end(),
                           [](const Span& a, const Span& b) { return a.start < b.start; });
      });
    }
    auto insideWritten = [&](long at) {
      auto it = std::upper_bound(written.begin(), written.end(), at,
                                 [](long a, const Span& s) { return a < s.start; });
      return it != written.begin() && at < std::prev(it)->end;
    };
    // Whether what an earlier run wrote starts inside [from, to): the run
    // found is the word with the start of its annotation ("the[Ti:]",
    // "done/d" of "done/dʌn/", "don't(" of an explanation).
    auto writtenStartsIn = [&](long from, long to) {
      auto it = std::upper_bound(written.begin(), written.end(), from,
                                 [](long a, const Span& s) { return a < s.start; });
      return it != written.end() && it->start < to;
    };
    // The run takes the settings as they stand at its start, read once for
    // all its words.
    const platform::SettingsStore::Hold settingsOfTheRun(settings_);
    const lexicon::PhoneticLookup::Run lookupRun(lookup_);
    const Annotator::Run layoutRun(annotator_, rng);
    const bool useExclusion = settings_.number(keys::UseExclusion) == 1;
    const long notFoundColor = static_cast<long>(settings_.number(keys::NotFoundColor));
    u16string percentCaption;
    long long shownPercent = -1;
    int shownWidth = -1;
    // The runs come from the host in lists of many, with the text around
    // them read once per list: the walk edits only at and after the run it
    // is at, so the runs still listed and the text around them stay as they
    // were read. A host that does not list them is asked once per run.
    std::vector<std::pair<long, long>> listed;
    std::size_t nextListed = 0;
    bool listing = true;
    u16string listText, wordText, A;
    long listTextStart = 0;
    constexpr std::size_t kListLength = 256;
    while (rng) {
      bool found = false;
      if (listing && nextListed == listed.size()) {
        listed.clear();
        nextListed = 0;
        if (!step([&] { listing = rng->find().matchesBackward(listed, kListLength); })) break;
        listText.clear();
        if (listing && !listed.empty()) {
          step([&] {
            if (!neighbour) neighbour = rng->duplicate();
            neighbour->setRange(std::max(0L, listed.back().first - 1), listed.front().second + 1);
            listTextStart = neighbour->start();
            listText = neighbour->textWithFieldCodes();
            if (static_cast<long>(listText.size()) != neighbour->end() - listTextStart) listText.clear();
          });
        }
      }
      if (listing) {
        if (nextListed == listed.size()) break;
        const auto [a, b] = listed[nextListed++];
        if (!step([&, a = a, b = b] { rng->setRange(a, b); })) break;
        found = true;
      } else if (!step([&] { found = rng->find().execute(); }) || !found) {
        break;
      }
      long runStart = 0, runEnd = 0;
      if (!step([&] {
            runStart = rng->start();
            runEnd = rng->end();
          }))
        break;
      // Each pass must find a run before the previous one, or the walk ends.
      if (runStart >= previousRun) break;
      previousRun = runStart;
      st.rngWord = rng;

      // The run with a character on either side. The find reads only text
      // on display, so the run holds no field mark and its characters are
      // its text.
      std::u16string_view T, around;
      const long aroundStart = std::max(0L, runStart - 1);
      bool aroundRead = false;
      if (!listText.empty() && aroundStart >= listTextStart &&
          runEnd <= listTextStart + static_cast<long>(listText.size())) {
        const auto from = static_cast<std::size_t>(aroundStart - listTextStart);
        around = std::u16string_view(listText).substr(from, static_cast<std::size_t>(runEnd + 1 - aroundStart));
        aroundRead = true;
      } else {
        step([&] {
          if (!neighbour) neighbour = rng->duplicate();
          neighbour->setRange(aroundStart, runEnd + 1);
          wordText = neighbour->textWithFieldCodes();
          aroundRead = neighbour->start() == aroundStart && neighbour->end() >= runEnd &&
                       static_cast<long>(wordText.size()) == neighbour->end() - aroundStart;
        });
        if (aroundRead) around = wordText;
      }
      if (aroundRead) {
        T = around.substr(static_cast<std::size_t>(runStart - aroundStart), static_cast<std::size_t>(runEnd - runStart));
      } else {
        step([&] { wordText = rng->text(); });
        T = wordText;
      }
      long E = runEnd;
      if (!T.empty() && kTrailingMarks.find(T.back()) != std::u16string_view::npos) {
        T.remove_suffix(1);
        --E;
        step([&] { rng->setEnd(E); });
      }
      if (E < selStart) {
        step([&] { f.cmdStart.setEnabled(false); });
        break;
      }
      if (!blnBZ) {
        step([&] { app_.selection().setEnd(E); });
        lastRun_.stopped = true;
        break;
      }

      while (!T.empty() && T.front() == u' ') T.remove_prefix(1);
      while (!T.empty() && T.back() == u' ') T.remove_suffix(1);
      if (!T.empty() && T.front() == u'(') {
        T.remove_prefix(1);
        step([&] { rng->setStart(rng->start() + 1); });
      }
      const long done = selEnd - E;
      if (total > 0) {
        // The bar and its caption change a few hundred times in a run: they
        // are set only then (setting either to what it shows does nothing).
        const int width = static_cast<int>(static_cast<long long>(barWidth) * done / total);
        if (width != shownWidth) {
          step([&] { f.lblprogress.setWidth(width); });
          shownWidth = width;
        }
        const long long percent = static_cast<long long>(100.0 * done / total);
        if (percent != shownPercent) {
          percentCaption = text::number(percent) + u" %";
          shownPercent = percent;
          step([&] { f.lblBack.setCaption(percentCaption); });
        }
      }
      if (f.chkActive.checked()) {
        step([] { ui::DoEvents(); });
        step([&] { app_.doEvents(); });
      }

      // Numbers, addresses and pieces of accented words are no words:
      // neither marked nor recorded.
      bool inAccentedWord = false;
      step([&] {
        if (!neighbour) neighbour = rng->duplicate();
        auto touches = [&](long at) {
          if (at < 0) return false;
          if (aroundRead) {
            // Beyond the read is beyond the story. A field's begin mark reads
            // as what the field displays, which only the host knows.
            const std::size_t i = static_cast<std::size_t>(at - aroundStart);
            if (i >= around.size()) return false;
            if (around[i] != host::kFieldBegin) return accentedLetter(around[i]);
          }
          neighbour->setRange(at, at + 1);
          const u16string c = neighbour->text();
          return c.size() == 1 && accentedLetter(c[0]);
        };
        inAccentedWord = touches(runStart - 1) || touches(E);
      });
      // A word that already carries its phonetic (the passage is annotated
      // a second time) keeps it and is not marked as not found either.
      bool annotatedBefore = false;
      if (holdsBracket(T)) {
        readPairs();
        annotatedBefore = !inlineAnnotations(T, pairs).empty();
      }
      annotatedBefore = annotatedBefore || insideWritten(runStart) || writtenStartsIn(runStart, runEnd);
      const bool skip = inAccentedWord || annotatedBefore || lexicon::notAWord(T) ||
                        (useExclusion && lexicon_.excluded(text::lower(T)));
      if (!skip) {
        // The word stays as written ("follow-up"); the lookup tries it as
        // written, then without its hyphens.
        A.clear();
        st.rngEnding.reset();
        step([&] { lookup_.GetYinbiaoInto(T, false, A); });
        if (A.empty()) {
          step([&] { rng->font().setColor(notFoundColor); });
          if (st.rngEnding) {
            step([&] {
              const u16string ending = text::trim(st.rngEnding->text());
              if (ending.size() == T.size()) lookup_.RecordNewWord(ending);
            });
          }
        } else {
          annotator_.writeAnnotation(rng, T, A, P);
          ++lastRun_.words;
        }
      }
      // Search on from the start of the run just done.
      step([&] { rng->setRange(runStart, runStart); });
      st.rngEnding.reset();
    }

    // The annotations still waiting go in before the run reports its end.
    annotator_.flushRun();
    blnBZ = false;
    step([&] { f.cmdEnd.setEnabled(true); });
    if (lastRun_.stopped)
      step([&] { f.cmdStart.setCaption(kStartCaption); });
    else
      step([&] { f.cmdStart.setEnabled(false); });
    st.rngWord.reset();
  }
  lastRun_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  step([&] { f.lblBack.setCaption(elapsedCaption(lastRun_.seconds)); });
}

}  // namespace sonavel::annotation
