#include "annotation/annotator.h"

#include <algorithm>

#include "annotation/steps.h"
#include "host/application.h"
#include "lexicon/lexicon_store.h"
#include "lexicon/lookup_rules.h"
#include "lexicon/notation.h"
#include "lexicon/phonetic_lookup.h"
#include "platform/settings_store.h"
#include "settings/keys.h"
#include "text/ustring.h"

namespace sonavel::annotation {

namespace keys = settings::keys;
using host::RangePtr;
using std::u16string;
using std::u16string_view;

namespace {

long len(u16string_view s) { return static_cast<long>(s.size()); }

// How many annotations of a Run wait at most before they go in together.
constexpr std::size_t kPendingInsertions = 256;

// The phonetic font on a range: VUD letters are Latin-script characters, so
// the Latin font is the one that draws them; an explanation inside the same
// range keeps its East Asian font.
void applyPhoneticFont(host::Font& font) {
  static const u16string name(kPhoneticFont);  // one copy, not one per word
  font.setNameAscii(name);
}

RangePtr spanOf(const host::Range& base, Span s) {
  RangePtr r = base.duplicate();
  r->setRange(s.start, s.end);
  return r;
}

// A word item that holds no text at all: only spaces, tabs and paragraph,
// line or page breaks. Commands that write at a word leave such an item
// alone rather than put a gap, "/ /" or an empty note there.
bool onlyBreaks(u16string_view t) {
  return std::all_of(t.begin(), t.end(), [](char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\u3000';
  });
}

}  // namespace

void trimRange(host::Range& range) {
  const u16string t = range.text();
  std::size_t lead = 0;
  while (lead < t.size() && t[lead] == u' ') ++lead;
  // A selected line ends with its paragraph mark; the annotation must stay
  // in the line, so the mark is trimmed like a space.
  std::size_t trail = 0;
  while (trail < t.size() - lead && (t[t.size() - 1 - trail] == u' ' || t[t.size() - 1 - trail] == u'\r')) ++trail;
  if (lead == 0 && trail == 0) return;
  const long s = range.start();
  const long e = range.end();
  range.setRange(s + static_cast<long>(lead), std::max(s + static_cast<long>(lead), e - static_cast<long>(trail)));
}

// A group's phonetic follows its last whole word: a selection that ends
// inside a word takes the rest of that word, and one dragged over the
// punctuation and spaces after its last word gives them back (a group of
// punctuation only stays as it is). Otherwise the phonetic would split a
// word or stand after a full stop, where removal does not take it out.
void groupToLastWord(host::Range& range) {
  auto letter = [](char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); };
  auto wordChar = [&](char16_t c) { return letter(c) || c == u'\'' || c == u'\u2019' || c == u'-'; };
  constexpr std::u16string_view kAfterWord = u" \r\u0007\u000B.,!?;:)]}\"\u201D\u2019\u3002\uFF0C\uFF01\uFF1F\uFF1B\uFF1A\u3001\uFF09";
  const long s = range.start();
  long e = range.end();
  const u16string t = range.textWithFieldCodes();
  if (static_cast<long>(t.size()) != e - s) return;
  long k = e;
  while (k > s && kAfterWord.find(t[k - 1 - s]) != std::u16string_view::npos) --k;
  if (k > s && letter(t[k - 1 - s])) e = k;
  if (e > s && letter(t[e - 1 - s])) {
    RangePtr next = range.duplicate();
    next->setRange(e, std::min(e + 64, range.storyLength()));
    const u16string after = next->textWithFieldCodes();
    std::size_t n = 0;
    while (n < after.size() && wordChar(after[n])) ++n;
    // An apostrophe or hyphen ends the word unless a letter follows it.
    while (n > 0 && !letter(after[n - 1])) --n;
    e += static_cast<long>(n);
  }
  if (e != range.end()) range.setRange(s, e);
}

Annotator::Annotator(host::Application& app, const platform::SettingsStore& settings,
                     lexicon::LexiconStore& lexicon, lexicon::PhoneticLookup& lookup)
    : app_(app), settings_(settings), lexicon_(lexicon), lookup_(lookup) {}

// ---- Layouts ----

void Annotator::flushRun() {
  if (pending_.empty()) return;
  flushList_.clear();
  for (const PendingInsertion& p : pending_)
    flushList_.push_back({p.at, std::u16string_view(pendingText_).substr(p.offset, p.length),
                          std::span<const host::PieceFormat>(p.pieces, p.count)});
  step([&] { pendingRange_->insertAllWithFormats(flushList_); });
  pending_.clear();
  pendingText_.clear();
  flushList_.clear();
}

long Annotator::writeAnnotation(const RangePtr& word, u16string_view wordText, u16string_view annotation,
                                Placement placement, long wordLength) {
  if (placement != Placement::Right) {
    flushRun();
    writeField(word, wordText, annotation, placement);
    return -1;
  }
  return writeInline(word, wordText, annotation, wordLength < 0 ? len(wordText) : wordLength);
}

void Annotator::writeField(const RangePtr& word, u16string_view wordText, u16string_view annotation,
                           Placement placement) {
  FieldPlan& plan = fieldPlan_;
  planField(placement, wordText, annotation, plan);
  step([&] {
    // A range shows no more characters than it holds: one that holds as
    // many as the word's own text shows that text and ends as it does.
    if (word->end() - word->start() == len(wordText) && (wordText.empty() || wordText.back() != u' ')) return;
    u16string t = word->text();
    if (!t.empty() && t.back() == u' ') word->setEnd(word->end() - 1);
  });
  // The field is made with its code: the word stays where it is, and the
  // code is written around it; the phonetic in the code takes its colour,
  // font and size with it. No handle to the field is kept.
  host::PieceFormat phonetic;
  phonetic.offset = plan.phonetic.start;
  phonetic.length = plan.phonetic.end - plan.phonetic.start;
  phonetic.nameAscii = kPhoneticFont;
  phonetic.color = run_ ? run_->phoneticColor : settings_.number(keys::PhoneticColor);
  phonetic.size = kFieldPhoneticSize;
  const std::span<const host::PieceFormat> pieces(&phonetic, plan.phonetic.empty() ? 0 : 1);
  step([&] { word->document().addField(word, plan.code, pieces, plan.word.start); });
}

Annotator::InlineSettings Annotator::readInline() const {
  InlineSettings s;
  s.toUnicode = settings_.number(keys::ToUnicode);
  s.keepChinese = settings_.number(keys::KeepChinese) == 1;
  s.phoneticColor = settings_.number(keys::PhoneticColor);
  s.explanationColor = settings_.number(keys::ExplanationColor);
  s.blank = BlankOut::read(settings_);
  return s;
}

Annotator::Run::Run(Annotator& annotator, const RangePtr& words) : annotator_(annotator) {
  annotator_.run_ = annotator_.readInline();
  annotator_.runWords_ = words.get();
}

long Annotator::writeInline(const RangePtr& word, u16string_view wordText, u16string_view annotation,
                             long wordLength) {
  long S = 0, E = 0;
  step([&] {
    S = word->start();
    E = word->end();
  });
  std::optional<InlineSettings> read;
  const InlineSettings& set = run_ ? *run_ : read.emplace(readInline());
  layout_.bytUnicode = set.toUnicode;
  InlinePlan& plan = inlinePlan_;
  planInline(plan, E, annotation, layout_.bytUnicode == 1, set.keepChinese);

  // The annotation goes in with the formats of its phonetic and its
  // explanation in one call; one scratch range does it, then covers the
  // word for the blank-out. The pieces count from the inserted text's start.
  host::PieceFormat pieces[2];
  std::size_t count = 0;
  if (!plan.phonetic.empty()) {
    host::PieceFormat& p = pieces[count++];
    p.offset = plan.phonetic.start - E;
    p.length = plan.phonetic.end - plan.phonetic.start;
    if (plan.phoneticFont) p.nameAscii = kPhoneticFont;
    p.color = set.phoneticColor;
  }
  if (plan.explanation && !plan.explanation->empty()) {
    host::PieceFormat& p = pieces[count++];
    p.offset = plan.explanation->start - E;
    p.length = plan.explanation->end - plan.explanation->start;
    p.color = set.explanationColor;
  }
  std::optional<u16string> gap = blankOutText(set.blank, wordText, static_cast<std::size_t>(wordLength));
  // A word of the Run without a blank-out: its annotation waits (see Run).
  const bool waits = run_ && word && word.get() == runWords_ && !gap && !plan.inserted.empty();
  if (waits && !pendingRange_) step([&] { pendingRange_ = word->duplicate(); });
  if (waits && pendingRange_) {
    if (!pending_.empty() && E > pending_.back().at) flushRun();
    PendingInsertion& p = pending_.emplace_back();
    p.at = E;
    p.offset = pendingText_.size();
    p.length = plan.inserted.size();
    std::copy(pieces, pieces + count, p.pieces);
    p.count = count;
    pendingText_ += plan.inserted;
    if (pending_.size() >= kPendingInsertions) flushRun();
    return E + static_cast<long>(plan.inserted.size());
  }
  flushRun();
  RangePtr r;
  long after = -1;
  step([&] {
    // The kept range is in the story of the Run's words: another word (a
    // command run meanwhile) gets a range of its own.
    const bool ofTheRun = run_ && word && word.get() == runWords_;
    if (ofTheRun && runRange_) {
      r = runRange_;
      r->setRange(E, E);
    } else {
      r = spanOf(*word, {E, E});
      if (ofTheRun) runRange_ = r;
    }
    r->insertAfterWithFormats(plan.inserted, std::span<const host::PieceFormat>(pieces, count));
    after = r->end();
  });
  if (!r) return -1;
  if (gap) {
    step([&] {
      r->setRange(S, E);
      r->setText(*gap);
      // The annotation moved with the word's new length.
      after += static_cast<long>(gap->size()) - (E - S);
    });
  }
  return after;
}

// ---- Selection annotation ----

// The caret goes to the first character after `pos` that is not a space or
// a break, the start of the next word item: with two spaces after a word
// (or after an unknown word) a caret one character further would still
// stand in the same item, and the next click would take that word again.
long Annotator::nextWordStart(long pos) {
  long p = pos;
  step([&] {
    RangePtr r = app_.selection().range();
    const long n = r->storyLength();
    while (p < n) {
      const long chunk = std::min(n, p + 64);
      r->setRange(p, chunk);
      const u16string t = r->textWithFieldCodes();
      std::size_t k = 0;
      while (k < t.size() && (t[k] == u' ' || t[k] == u'\t' || t[k] == u'\r' || t[k] == 0x000B || t[k] == 0x0007 ||
                              t[k] == u'\u3000' || t[k] == 0x00A0))
        ++k;
      p += static_cast<long>(k);
      if (k < t.size() || t.empty()) break;
    }
  });
  return p;
}

void Annotator::placeCaret(long pos) {
  step([&] {
    host::Selection& sel = app_.selection();
    RangePtr r = sel.range();
    const long last = std::max(0L, r->storyLength() - 1);
    pos = std::clamp(pos, 0L, last);
    sel.setRange(pos, pos);
  });
}

u16string Annotator::groupAnnotation(const RangePtr& group) {
  lexicon::LookupState& st = lookup_.state();
  u16string a;
  std::shared_ptr<host::Words> items;
  long n = 0;
  step([&] {
    items = group->words();
    n = items->count();
  });
  for (long i = 1; i <= n; ++i) {
    RangePtr item;
    u16string w;
    if (!step([&] {
          item = items->item(i);
          w = text::trim(item->text());
        }))
      continue;
    u16string one;
    if (text::like(w, kWordPattern)) {
      step([&] { one = lookup_.GetYinbiao(w, false); });
      if (one.empty()) {
        one = kUnknownInGroup;
        step([&] { item->font().setColor(settings_.number(keys::NotFoundColor)); });
        if (st.strStem.empty()) step([&] { lookup_.RecordNewWord(w); });
      }
    }
    a += u' ';
    a += one;
  }
  // One bracket pair around the whole group.
  const u16string left = settings_.text(keys::LeftBracket);
  const u16string right = settings_.text(keys::RightBracket);
  if (!left.empty()) a = text::replaceAll(a, left, u"");
  if (!right.empty()) a = text::replaceAll(a, right, u"");
  return left + a + right;
}

void Annotator::AnnotateSelection(bool blnAsGroup) {
  host::CommandScope command(app_, u"标注音标");
  const Placement P = placementFrom(settings_.number(keys::PhoneticPosition));
  step([&] { lexicon_.LoadDict(); });
  step([&] { lexicon_.LoadRemoveDict(); });
  lexicon::LookupState& st = lookup_.state();

  RangePtr word;
  if (!blnAsGroup) {
    long E = 0;
    u16string t;
    if (!step([&] {
          word = app_.selection().words()->first();
          E = word->end();
          t = text::trim(word->text());
        }))
      return;
    if (!text::like(t, kWordPattern) || lexicon::notAWord(t)) {
      placeCaret(nextWordStart(E));
      return;
    }
  } else if (!step([&] { word = app_.selection().range(); })) {
    return;
  }
  if (blnAsGroup) {
    // A group of nothing (an insertion point, a paragraph mark) gets no "/ /".
    u16string g;
    step([&] { g = word->text(); });
    if (onlyBreaks(g)) return;
  }

  // The annotation goes right after the word's own characters, never after
  // the spaces that follow it (they belong to the word item), so it cannot
  // end up glued to the next word.
  step([&] { trimRange(*word); });
  if (blnAsGroup) step([&] { groupToLastWord(*word); });
  long E = 0;
  u16string T;
  step([&] {
    E = word->end();
    T = text::trim(word->text());
  });
  st.rngWord = word;
  u16string A;
  step([&] { A = lookup_.GetYinbiao(T, false); });
  layout_.bytWordLen = len(T);
  if (blnAsGroup && A.empty()) A = groupAnnotation(word);

  if (A.empty()) {
    step([&] { word->font().setColor(settings_.number(keys::NotFoundColor)); });
    placeCaret(nextWordStart(E));
    if (st.strStem.empty()) step([&] { lookup_.RecordNewWord(T); });
    st.rngWord.reset();
    return;
  }
  const long after = writeAnnotation(word, T, A, P);
  if (P == Placement::Right && after >= 0) placeCaret(nextWordStart(after));
  st.rngWord.reset();
}

// ---- Footnote annotation ----

void Annotator::FootRote(u16string_view strW) {
  host::CommandScope command(app_, u"插入脚注");
  // A paragraph mark or a space is no word: no empty note for it.
  if (onlyBreaks(strW)) return;
  ScreenFreeze<host::Application> freeze(app_);
  const bool toUnicode = settings_.number(keys::ToUnicode) == 1;
  lexicon_.LoadDict();
  const u16string_view value = lexicon_.lookup(text::trim(strW));
  const long long style = settings_.number(keys::PhoneticStyle);
  u16string explanation, phonetic;
  if (!value.empty()) {
    const std::vector<u16string> fields = text::split(value, u"|");
    auto field = [&](long long i) { return i >= 0 && i < static_cast<long long>(fields.size()) ? fields[i] : u16string(); };
    explanation = field(1);
    phonetic = field(style + 2);
  } else {
    phonetic = lookup_.GetYinbiao(strW, true);
  }
  if (toUnicode) phonetic = lexicon::KPPtoUnicode(phonetic);
  const u16string bracketed = u"[" + phonetic + u"]";
  const u16string note = u16string(strW) + u" " + bracketed + explanation;

  host::Selection& sel = app_.selection();
  RangePtr first = sel.words()->first();
  // The mark follows the word itself, before the spaces of its item.
  const u16string itemText = first->text();
  long at = first->end();
  for (auto it = itemText.rbegin(); it != itemText.rend() && *it == u' '; ++it) --at;
  RangePtr point = first->duplicate();
  point->setRange(at, at);
  std::shared_ptr<host::Footnote> fn = sel.footnotes().add(point, std::nullopt, note);
  // The insertion point stays at the end of the word, after its mark.
  step([&] {
    const long mark = fn->reference()->end();
    sel.setRange(mark, mark);
  });
  RangePtr body = fn->range();
  body->font().setNameAscii(u"Arial");
  body->font().setSize(11);
  const long base = body->start();
  RangePtr ph = spanOf(*body, {base + len(strW) + 2, base + len(strW) + len(bracketed)});
  if (!ph->text().empty()) {
    if (!toUnicode) applyPhoneticFont(ph->font());
    ph->font().setColor(settings_.number(keys::PhoneticColor));
  }
}

// ---- Removal and restore ----

std::vector<BracketPair> Annotator::brackets() const {
  // A view of the store lasts only until its next read: the first is copied
  // before the second is taken.
  const u16string left(settings_.textView(keys::LeftBracket));
  return removalBrackets(left, settings_.textView(keys::RightBracket));
}

// Each field the layout wrote above or below a word becomes the word again,
// in the format the word had (the field's marks carry it). The fields are
// found by their begin marks in the range's text and taken from the last to
// the first, each through a one-character range, so that a long annotated
// document costs one pass, not one scan of every field per field.
void Annotator::removeAnnotationFields(host::Range& range) {
  const long base = range.start();
  const long end = range.end();
  const u16string t = range.textWithFieldCodes();
  RangePtr at = range.duplicate();
  for (long i = static_cast<long>(t.size()) - 1; i >= 0; --i) {
    if (t[i] != 0x0013) continue;
    at->setRange(base + i, base + i + 1);
    std::shared_ptr<host::Fields> fields = at->fields();
    for (long k = 1; k <= fields->count(); ++k) {
      std::shared_ptr<host::Field> f = fields->item(k);
      RangePtr whole = f->range();
      if (whole->start() != base + i) continue;
      // Only a field wholly inside the range: a selection that cuts one
      // leaves it.
      if (whole->end() > end) break;
      if (const std::optional<u16string> word = annotatedFieldWord(f->code()->text())) whole->setText(*word);
      break;
    }
  }
}

void Annotator::DelSymbols() {
  host::CommandScope command(app_, u"删除音标");
  host::Selection& sel = app_.selection();
  if (sel.type() == 1) {
    deleteSpanAtCaret();
    return;
  }
  RangePtr r = sel.range();
  removeAnnotationFields(*r);
  const long base = r->start();
  const u16string t = r->textWithFieldCodes();
  const std::vector<Span> spans = inlineAnnotations(t, brackets());
  // From the last to the first, so that the earlier offsets stay valid; each
  // span is checked against the document before it goes.
  RangePtr span = r->duplicate();
  for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
    span->setRange(base + it->start, base + it->end);
    if (span->textWithFieldCodes() != u16string_view(t).substr(it->start, it->length())) continue;
    span->setText(u"");
  }
}

// With only an insertion point, nothing but the annotation the user points
// at may go: the annotation stands in the paragraph around the caret and
// either holds the caret or follows the word the caret stands in (no space
// in between: a group's annotation needs a selection). A field the caret
// stands at or in is given back as its word.
void Annotator::deleteSpanAtCaret() {
  host::Selection& sel = app_.selection();
  const long p = sel.start();
  RangePtr r = sel.range();
  r->setRange(0, r->storyLength());
  const u16string story = r->textWithFieldCodes();
  const long n = len(story);
  const long at = std::clamp(p, 0L, n);
  auto isStop = [&](long i) {
    const char16_t c = story[i];
    return c == u'\r' || c == 0x0007 || c == 0x000B || c == 0x000C;
  };
  long ps = at;
  while (ps > 0 && !isStop(ps - 1)) --ps;
  long pe = at;
  while (pe < n && !isStop(pe)) ++pe;
  // A field of the layout at the caret.
  {
    RangePtr here = r->duplicate();
    here->setRange(at, std::min(at + 1, n));
    std::shared_ptr<host::Fields> fields = here->fields();
    for (long i = fields->count(); i >= 1; --i) {
      std::shared_ptr<host::Field> f = fields->item(i);
      if (std::optional<u16string> word = annotatedFieldWord(f->code()->text())) {
        f->range()->setText(*word);
        return;
      }
    }
  }
  const u16string_view para = u16string_view(story).substr(ps, pe - ps);
  auto isLetter = [&](long i) {
    const char16_t c = story[i];
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'\'' || c == u'\u2019' || c == u'-';
  };
  for (const Span& s : inlineAnnotations(para, brackets())) {
    const long a = ps + s.start, e = ps + s.end;
    bool wordBefore = at <= a;
    for (long i = at; wordBefore && i < a; ++i) wordBefore = isLetter(i);
    if ((a <= at && at < e) || wordBefore) {
      r->setRange(a, e);
      r->setText(u"");
      return;
    }
  }
}

void Annotator::DelaySymbol() {
  host::CommandScope command(app_, u"恢复音标显示");
  ScreenFreeze<host::Application> freeze(app_);
  host::Selection& sel = app_.selection();
  RangePtr target = sel.type() == 1 ? sel.document().content() : sel.range();
  host::Find& f = target->find();
  f.clearFormatting();
  f.replacement().clearFormatting();
  f.setMatchWildcards(true);
  f.setFormat(true);
  f.setText(u"[!^1-\u9FA5\uFF01-\uFFE5]{1,}");
  // Symbol-font characters are neither Latin nor East Asian text: both names.
  f.replacement().font().setName(u16string(kPhoneticFont));
  f.replacement().font().setNameAscii(u16string(kPhoneticFont));
  f.replacement().setText(u"");
  host::Find::Args args;
  args.replace = 2;
  f.execute(args);
}

// ---- Cloze and quotes ----

void Annotator::ReplaceUnlineChater() {
  host::CommandScope command(app_, u"挖去字符");
  host::Selection& sel = app_.selection();
  if (sel.words()->count() > 1) return;
  if (sel.type() == 1) {
    const u16string first = sel.words()->first()->text();
    if (!text::like(text::left(first, 1), u"[A-Z|a-z|]")) return;
    RangePtr next = sel.characters()->first();
    const u16string c = next->text();
    // Only a character of the word becomes a gap: never the space or the
    // paragraph mark after it, which would join two words or paragraphs.
    if (c.size() != 1 || c[0] <= u' ') return;
    next->setText(u"_");
  } else if (sel.type() == 2) {
    const u16string t = sel.text();
    if (!text::like(t, kWordPattern) || t.size() < 2 || t.size() > 9) return;
    u16string gap;
    for (std::size_t i = 0; i < t.size(); ++i) gap += u"_ ";
    sel.setText(gap);
  }
}

void Annotator::ReplaceYinhao() {
  host::CommandScope command(app_, u"弯引号替换");
  bool was = false;
  step([&] { was = app_.options().autoFormatAsYouTypeReplaceQuotes(); });
  if (was) step([&] { app_.options().setAutoFormatAsYouTypeReplaceQuotes(false); });
  step([&] {
    host::Find& f = app_.selection().find();
    f.clearFormatting();
    f.replacement().clearFormatting();
    host::Find::Args args;
    args.findText = u"'";
    args.replaceWith = u"'";
    args.forward = true;
    args.wrap = 1;
    args.format = false;
    args.matchCase = false;
    args.matchWholeWord = false;
    args.matchByte = true;
    args.matchWildcards = false;
    args.matchSoundsLike = false;
    args.matchAllWordForms = false;
    args.replace = 2;
    f.execute(args);
  });
  step([&] { app_.options().setAutoFormatAsYouTypeReplaceQuotes(was); });
}

void Annotator::DelWords() {
  host::CommandScope command(app_, u"挖去单词");
  u16string w, c;
  RangePtr first;
  step([&] {
    first = app_.selection().words()->first();
    w = first->text();
  });
  step([&] { c = app_.selection().characters()->first()->text(); });
  // Only a paragraph mark or a space at the caret: a gap there would add an
  // empty blank (or a new paragraph of underscores) and remove no word.
  if (!first || onlyBreaks(w)) return;
  u16string next;  // the character after the word
  step([&] {
    RangePtr after = first->duplicate();
    after->setRange(first->end(), first->end() + 1);
    next = after->text();
  });
  step([&] { first->setText(wordGapText(w, c, next)); });
}

}  // namespace sonavel::annotation
