#include "annotation/annotator.h"

#include <algorithm>

#include "annotation/steps.h"
#include "host/application.h"
#include "lexicon/lexicon_store.h"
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

// The phonetic font on a range: VUD letters are Latin-script characters, so
// the Latin font is the one that draws them; an explanation inside the same
// range keeps its East Asian font.
void applyPhoneticFont(host::Font& font) { font.setNameAscii(u16string(kPhoneticFont)); }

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

// The pattern of a removable span: "[" or "/", the shortest run, "]" or "/".
constexpr std::u16string_view kSpanPattern = u"[\\[/]*[\\]/]";

// The first span in `r` (searched within itself). On success `r` covers it.
bool findSpan(host::Range& r) {
  host::Find& f = r.find();
  f.clearFormatting();
  host::Find::Args args;
  args.findText = u16string(kSpanPattern);
  args.matchWildcards = true;
  args.forward = true;
  args.wrap = 0;
  args.format = false;
  args.replace = 0;
  return f.execute(args);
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

Annotator::Annotator(host::Application& app, const platform::SettingsStore& settings,
                     lexicon::LexiconStore& lexicon, lexicon::PhoneticLookup& lookup)
    : app_(app), settings_(settings), lexicon_(lexicon), lookup_(lookup) {}

// ---- Layouts ----

long Annotator::writeAnnotation(const RangePtr& word, u16string_view wordText, u16string_view annotation,
                                Placement placement, long wordLength) {
  if (placement != Placement::Right) {
    writeField(word, wordText, annotation, placement);
    return -1;
  }
  return writeInline(word, wordText, annotation, wordLength < 0 ? len(wordText) : wordLength);
}

void Annotator::writeField(const RangePtr& word, u16string_view wordText, u16string_view annotation,
                           Placement placement) {
  const FieldPlan plan = planField(placement, wordText, annotation);
  step([&] {
    u16string t = word->text();
    if (!t.empty() && t.back() == u' ') word->setEnd(word->end() - 1);
  });
  std::shared_ptr<host::Field> field;
  step([&] { field = word->document().fields()->add(word, -1, std::nullopt, false); });
  if (!field) return;
  step([&] { field->setShowCodes(false); });
  RangePtr code;
  step([&] {
    code = field->code();
    code->setText(plan.code);
  });
  if (!code || plan.phonetic.empty()) return;
  step([&] {
    const long base = field->code()->start();
    RangePtr r = spanOf(*code, {base + plan.phonetic.start, base + plan.phonetic.end});
    step([&] { r->font().setColor(settings_.number(keys::PhoneticColor)); });
    step([&] { applyPhoneticFont(r->font()); });
    step([&] { r->font().setSize(kFieldPhoneticSize); });
  });
}

long Annotator::writeInline(const RangePtr& word, u16string_view wordText, u16string_view annotation,
                             long wordLength) {
  long S = 0, E = 0;
  step([&] {
    S = word->start();
    E = word->end();
  });
  layout_.bytUnicode = settings_.number(keys::ToUnicode);
  const bool keepChinese = settings_.number(keys::KeepChinese) == 1;
  const InlinePlan plan = planInline(E, annotation, layout_.bytUnicode == 1, keepChinese);

  // One scratch range does every step: it inserts the annotation, then
  // covers each span to format, then the word for the blank-out.
  RangePtr r;
  long after = -1;
  step([&] {
    r = spanOf(*word, {E, E});
    r->insertAfter(plan.inserted);
    after = r->end();
  });
  if (!r) return -1;
  if (!plan.phonetic.empty()) {
    step([&] {
      r->setRange(plan.phonetic.start, plan.phonetic.end);
      if (plan.phoneticFont) step([&] { applyPhoneticFont(r->font()); });
      step([&] { r->font().setColor(settings_.number(keys::PhoneticColor)); });
    });
  }
  if (plan.explanation && !plan.explanation->empty()) {
    step([&] {
      r->setRange(plan.explanation->start, plan.explanation->end);
      r->font().setColor(settings_.number(keys::ExplanationColor));
    });
  }
  if (std::optional<u16string> gap = blankOutText(settings_, wordText, static_cast<std::size_t>(wordLength))) {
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
    if (!text::like(t, kWordPattern)) {
      placeCaret(E + 1);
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
    placeCaret(E + 1);
    if (st.strStem.empty()) step([&] { lookup_.RecordNewWord(T); });
    st.rngWord.reset();
    return;
  }
  const long after = writeAnnotation(word, T, A, P);
  if (P == Placement::Right && after >= 0) placeCaret(after + 1);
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

void Annotator::DelSymbols() {
  host::CommandScope command(app_, u"删除音标");
  host::Selection& sel = app_.selection();
  if (sel.type() == 1) {
    deleteSpanAtCaret();
    return;
  }
  RangePtr r = sel.range();
  host::Find& f = r->find();
  f.clearFormatting();
  f.replacement().clearFormatting();
  host::Find::Args args;
  args.findText = u16string(kSpanPattern);
  args.matchWildcards = true;
  args.replaceWith = u"";
  args.replace = 2;
  f.execute(args);
}

// With only an insertion point, nothing but the annotation the user points
// at may go: searching from a collapsed range would run to the end of the
// story and take every date and address with it. The span lies in the text
// around the caret (no space in between: a group's annotation needs a
// selection) and either holds the caret or follows the letters the caret
// stands in; brackets are paired from the start of that text, as a
// selection of it would pair them.
void Annotator::deleteSpanAtCaret() {
  host::Selection& sel = app_.selection();
  const long p = sel.start();
  RangePtr r = sel.range();
  r->setRange(0, r->storyLength());
  const u16string story = r->text();
  const long n = len(story);
  const long at = std::clamp(p, 0L, n);
  auto isBreak = [&](long i) { return onlyBreaks(u16string_view(story).substr(i, 1)); };
  auto isLetter = [&](long i) {
    const char16_t c = story[i];
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
  };
  long ts = at;
  while (ts > 0 && !isBreak(ts - 1)) --ts;
  long te = at;
  while (te < n && !isBreak(te)) ++te;
  long pe = te;
  while (pe < n && story[pe] != u'\r') ++pe;

  long from = ts;
  while (from < te) {
    r->setRange(from, pe);
    if (!findSpan(*r)) return;
    const long s = r->start(), e = r->end();
    if (e > te || e <= from) return;
    bool wordBefore = at <= s;
    for (long i = at; wordBefore && i < s; ++i) wordBefore = isLetter(i);
    if ((s <= at && at < e) || wordBefore) {
      r->setText(u"");
      return;
    }
    from = e;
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
  step([&] { first->setText(wordGapText(w, c)); });
}

}  // namespace sonavel::annotation
