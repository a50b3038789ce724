#include "model_render.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextTable>

#include <algorithm>

#include "host/docx/model_io.h"
#include "host/eq_field.h"

namespace sonavel::desktop {
namespace {

using host::DocumentModel;
using host::FieldInfo;
using host::Format;
using host::StoryId;

constexpr char16_t kCellMark = 0x0007;

// One element of an equation array: runs of text in their formats.
struct EqRun {
  QString text;
  QTextCharFormat format;
};
struct EqElement {
  std::vector<EqRun> runs;
  qreal width() const {
    qreal w = 0;
    for (const EqRun& r : runs) w += QFontMetricsF(r.format.font()).horizontalAdvance(r.text);
    return w;
  }
  // The line's metrics: the largest of its runs.
  qreal ascent() const {
    qreal a = 0;
    for (const EqRun& r : runs) a = std::max(a, QFontMetricsF(r.format.font()).ascent());
    return a;
  }
  qreal descent() const {
    qreal d = 0;
    for (const EqRun& r : runs) d = std::max(d, QFontMetricsF(r.format.font()).descent());
    return d;
  }
};

enum EqProperty { kEqElements = QTextFormat::UserProperty + 1, kEqBase };

bool eastAsianChar(char16_t c) { return c >= 0x2E80 && !(c >= 0xF000 && c <= 0xF0FF); }

// The Greek letters and the common signs of the Symbol font's codes.
char16_t symbolFontChar(char16_t pua) {
  static const char16_t upper[26] = {u'Α', u'Β', u'Χ', u'Δ', u'Ε', u'Φ', u'Γ', u'Η', u'Ι', u'ϑ', u'Κ', u'Λ', u'Μ',
                                     u'Ν', u'Ο', u'Π', u'Θ', u'Ρ', u'Σ', u'Τ', u'Υ', u'ς', u'Ω', u'Ξ', u'Ψ', u'Ζ'};
  static const char16_t lower[26] = {u'α', u'β', u'χ', u'δ', u'ε', u'φ', u'γ', u'η', u'ι', u'ϕ', u'κ', u'λ', u'μ',
                                     u'ν', u'ο', u'π', u'θ', u'ρ', u'σ', u'τ', u'υ', u'ϖ', u'ω', u'ξ', u'ψ', u'ζ'};
  const char16_t code = pua - 0xF000;
  if (code >= 0x41 && code <= 0x5A) return upper[code - 0x41];
  if (code >= 0x61 && code <= 0x7A) return lower[code - 0x61];
  switch (code) {
    case 0xB0: return u'°';
    case 0xB1: return u'±';
    case 0xB4: return u'×';
    case 0xB8: return u'÷';
    case 0xA3: return u'≤';
    case 0xB3: return u'≥';
    case 0xB9: return u'≠';
    case 0xAE: return u'→';
    case 0xAC: return u'←';
    case 0xD6: return u'√';
    case 0xA5: return u'∞';
    default: return code < 0x80 ? code : pua;  // ASCII punctuation is itself
  }
}

// Bold, italic, underline, strike-through and raised or lowered text as the
// run it came from shows them.
void addEmphasis(QTextCharFormat& cf, std::uint8_t look) {
  if (look & docx::kLookBold) cf.setFontWeight(QFont::Bold);
  if (look & docx::kLookItalic) cf.setFontItalic(true);
  if (look & docx::kLookUnderline) cf.setFontUnderline(true);
  if (look & docx::kLookStrike) cf.setFontStrikeOut(true);
  if (look & docx::kLookSuperscript) cf.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
  if (look & docx::kLookSubscript) cf.setVerticalAlignment(QTextCharFormat::AlignSubScript);
}

QString qstr(std::u16string_view s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

// A table row as the story holds it: each cell's text up to its
// end-of-cell mark, then the row's end (an empty paragraph and its mark).
struct Row {
  long start = 0, end = 0;                   // end: after the row's mark
  std::vector<std::pair<long, long>> cells;  // [start, position of the cell's U+0007)
};
// By the depth of their table (0: the story's own, 1: inside one of their
// cells ...) and where each row starts.
using Rows = std::map<std::pair<int, long>, Row>;

// The rows of a story's tables. A cell begins after the previous cell's
// mark of its table, or where its row begins: after the previous row, or
// for a table's first row at the start of the cell's last paragraph (the
// story does not say where a table begins; earlier paragraphs of a first
// cell show above the table). A mark of an outer table ends the tables
// inside its cell. Marks that make no row (plain text's bare marks) are
// drawn as tabs.
Rows findRows(const DocumentModel& m, StoryId story, const std::u16string& text) {
  Rows rows;
  if (m.cellMarkCount(story) == 0) return rows;
  const long n = static_cast<long>(text.size());
  struct Level {
    Row row;
    long next = -1;  // where the next cell starts, -1: not known
    long lastRowEnd = -1;
  };
  std::vector<Level> levels;
  for (long p = 0; p < n; ++p) {
    if (text[static_cast<std::size_t>(p)] != kCellMark) continue;
    const std::optional<host::CellMarkInfo> mark = m.cellMarkAt(story, p);
    if (!mark) {
      levels.clear();
      continue;
    }
    levels.resize(static_cast<std::size_t>(mark->depth) + 1);
    Level& level = levels.back();
    Row& row = level.row;
    if (mark->rowEnd) {
      if (!row.cells.empty()) {
        row.end = p + 1;
        row.start = row.cells.front().first;
        rows[{mark->depth, row.start}] = row;
        level.lastRowEnd = row.end;
      }
      row = Row{};
      level.next = p + 1;
      continue;
    }
    long start = level.next;
    if (start < 0 || (row.cells.empty() && start != level.lastRowEnd)) {
      start = p - 1;  // the cell's own paragraph mark, then back to its paragraph's start
      while (start > 0 && text[static_cast<std::size_t>(start - 1)] != host::kParagraphMark &&
             text[static_cast<std::size_t>(start - 1)] != kCellMark)
        --start;
    }
    if (start < 0) start = 0;
    if (start > p) start = p;
    row.cells.emplace_back(start, p);
    level.next = p + 1;
  }
  return rows;
}

// The spans of the story's own tables (those in no cell): runs of
// consecutive rows.
std::vector<std::pair<long, long>> tableSpans(const Rows& rows) {
  std::vector<std::pair<long, long>> out;
  for (const auto& [key, row] : rows) {
    if (key.first != 0) break;
    const long start = key.second;
    if (!out.empty() && out.back().second == start)
      out.back().second = row.end;
    else
      out.emplace_back(start, row.end);
  }
  return out;
}

// The character format of the block a paragraph begins at `pos`: that of
// its first character (for an empty paragraph its mark, whose size gives
// the empty line's height), whatever was drawn before it.
QTextCharFormat blockCharFormat(const DocumentModel& m, StoryId story, const std::u16string& text, long pos) {
  const long n = static_cast<long>(text.size());
  return charFormat(m.formatAt(story, std::clamp(pos, 0L, std::max(n - 1, 0L))), false);
}

// Draws a span of one story at the cursor's position, filling the view
// positions and the "drawn" flags of its model positions.
class StoryWriter {
 public:
  StoryWriter(const DocumentModel& m, StoryId story, const std::u16string& text, const Rows& rows,
              QTextCursor& cur, const std::vector<host::FootnoteInfo>& notes)
      : m_(m), story_(story), text_(text), rows_(rows), cur_(cur), notes_(notes) {}

  // Draws [from, to); the span's last paragraph mark makes no new block when
  // `endsHere` (the story's or a cell's end). No field or table may reach
  // over either end; `depth` tables lie around the span. `toView` and `shown` get the entries of from..to (to: where the
  // cursor ends).
  void write(long from, long to, bool endsHere, std::vector<int>& toView, std::vector<char>& shown, int depth = 0) {
    base_ = from;
    depth_ = depth;
    view_ = &toView;
    shown_ = &shown;
    toView.assign(static_cast<std::size_t>(to - from) + 1, cur_.position());
    shown.assign(static_cast<std::size_t>(to - from) + 1, 0);
    findFields(from, to);
    writeRange(from, to, endsHere);
    setView(to, cur_.position());
  }

 private:
  // The fields of [from, to), paired by nesting (no field encloses `from`).
  void findFields(long from, long to) {
    if (m_.fieldCount(story_) == 0) return;
    std::vector<FieldInfo> open;
    for (long i = from; i < to; ++i) {
      const char16_t c = text_[static_cast<std::size_t>(i)];
      if (c == host::kFieldBegin) {
        FieldInfo f;
        f.begin = i;
        f.codeStart = i + 1;
        f.depth = static_cast<int>(open.size());
        f.showCodes = m_.fieldShowCodes(story_, i);
        open.push_back(f);
      } else if (c == host::kFieldSeparator && !open.empty()) {
        if (open.back().separator < 0) open.back().separator = i;
      } else if (c == host::kFieldEnd && !open.empty()) {
        FieldInfo f = open.back();
        open.pop_back();
        f.end = i;
        f.codeEnd = f.separator >= 0 ? f.separator : i;
        fields_[f.begin] = f;
      }
    }
  }

  void setView(long pos, int v) { (*view_)[static_cast<std::size_t>(pos - base_)] = v; }

  // Draws a table of the consecutive rows from `first`; returns where the
  // story goes on.
  long writeTable(Rows::const_iterator first) {
    flush();
    std::vector<const Row*> rows;
    std::size_t columns = 0;
    const int depth = first->first.first;
    for (auto it = first; it != rows_.end(); ++it) {
      if (it->first.first != depth || (!rows.empty() && it->second.start != rows.back()->end)) break;
      rows.push_back(&it->second);
      columns = std::max(columns, it->second.cells.size());
    }
    QTextTableFormat format;
    format.setCellPadding(3);
    format.setCellSpacing(0);
    format.setBorder(0.5);
    format.setBorderBrush(QColor(90, 90, 90));
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    QTextTable* table = cur_.insertTable(static_cast<int>(rows.size()), static_cast<int>(columns), format);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const Row& row = *rows[r];
      for (std::size_t c = 0; c < row.cells.size(); ++c) {
        const auto [from, markAt] = row.cells[c];
        cur_ = table->cellAt(static_cast<int>(r), static_cast<int>(c)).firstCursorPosition();
        cur_.setBlockCharFormat(blockCharFormat(m_, story_, text_, from));
        writeRange(from, markAt, true);
        // The cell's mark, and after the row's last cell the row's end,
        // stand at the end of the cell's text.
        setView(markAt, cur_.position());
        if (c + 1 == row.cells.size())
          for (long p = markAt + 1; p < row.end; ++p) setView(p, cur_.position());
      }
    }
    // The blocks around the table: the one it was put in, and the one after
    // it, where the story goes on.
    QTextCursor before(table->firstCursorPosition());
    if (before.movePosition(QTextCursor::PreviousBlock))
      before.setBlockCharFormat(blockCharFormat(m_, story_, text_, rows.front()->start));
    cur_ = table->lastCursorPosition();
    cur_.movePosition(QTextCursor::NextBlock);
    cur_.setBlockCharFormat(blockCharFormat(m_, story_, text_, rows.back()->end));
    return rows.back()->end;
  }

  // Draws the story's characters [from, to). The range's last paragraph
  // mark makes no new block when `endsHere` (the story's or a cell's end).
  void writeRange(long from, long to, bool endsHere) {
    const std::u16string& text = text_;
    long i = from;
    while (i < to) {
      // A table of this depth begins here: drawn whole (in a cell, as a
      // table in that cell), its cells one deeper.
      if (auto row = rows_.find({depth_, i}); row != rows_.end() && row->second.end <= to) {
        ++depth_;
        i = writeTable(row);
        --depth_;
        continue;
      }
      const char16_t c = text[static_cast<std::size_t>(i)];
      setView(i, viewNow());
      if (c == host::kParagraphMark) {
        flush();
        shown(i);
        const bool last = i == to - 1;
        if (!(last && endsHere)) cur_.insertBlock(QTextBlockFormat(), blockCharFormat(m_, story_, text_, i + 1));
        ++i;
        continue;
      }
      if (c == host::kFieldBegin) {
        auto it = fields_.find(i);
        if (it != fields_.end() && it->second.end < to) {
          i = field(text, it->second);
          continue;
        }
      }
      if (c == host::kFieldSeparator || c == host::kFieldEnd) {
        // Marks of a field whose code was skipped: nothing to show.
        flush();
        ++i;
        continue;
      }
      if (c == host::kFootnoteMark) {
        flush();
        shown(i);
        QTextCharFormat f = charFormat(m_.formatAt(story_, i), false);
        f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
        long number = 0;
        for (const host::FootnoteInfo& fn : notes_)
          if (fn.reference == i) number = fn.number;
        cur_.insertText(number > 0 ? QString::number(number) : QStringLiteral("*"), f);
        ++i;
        continue;
      }
      if (c == host::kObjectChar) {
        flush();
        shown(i);
        QTextCharFormat f = charFormat(m_.formatAt(story_, i), true);
        f.setForeground(QColor(140, 140, 140));
        cur_.insertText(QStringLiteral("▣"), f);
        ++i;
        continue;
      }
      if (c == kCellMark) {
        // A mark outside a table row (plain text's bare marks): a tab.
        flush();
        shown(i);
        cur_.insertText(QStringLiteral("\t"), charFormat(m_.formatAt(story_, i), false));
        ++i;
        continue;
      }
      append(i, c);
      ++i;
    }
    flush();
  }

  // Shows a field: an equation array as one object, otherwise its result
  // (or code). Returns where the text goes on.
  long field(const std::u16string& text, const FieldInfo& f) {
    flush();
    const std::u16string code = text.substr(static_cast<std::size_t>(f.codeStart),
                                            static_cast<std::size_t>(f.codeEnd - f.codeStart));
    if (!f.showCodes) {
      // Also inside another field's result: a linked word with its
      // phonetic over it is drawn, not dropped with the code.
      if (std::optional<host::EqArray> eq = host::parseEqArray(code); eq && !eq->elements.empty()) {
        eqObject(code, f, *eq);
        for (long p = f.begin; p <= f.end; ++p) setView(p, cur_.position() - 1);
        shown(f.begin);
        return f.end + 1;
      }
      // The result only: the code's positions stand before it.
      const long resume = f.separator >= 0 ? f.separator + 1 : f.end;
      for (long p = f.begin; p < resume; ++p) setView(p, cur_.position());
      return resume;
    }
    // Codes shown: "{code}" as the word processor draws them, then the end.
    QTextCharFormat brace = charFormat(m_.formatAt(story_, f.begin), false);
    brace.setForeground(QColor(120, 120, 120));
    cur_.insertText(QStringLiteral("{"), brace);
    for (long p = f.codeStart; p < f.codeEnd; ++p) {
      setView(p, viewNow());
      append(p, text[static_cast<std::size_t>(p)]);
    }
    flush();
    cur_.insertText(QStringLiteral("}"), brace);
    for (long p = f.codeEnd; p <= f.end; ++p) setView(p, cur_.position());
    return f.end + 1;
  }

  void eqObject(const std::u16string& code, const FieldInfo& f, const host::EqArray& eq) {
    // Each element as runs of its characters' formats, found in the code
    // after the array's "("; an element written with escapes ("\,") takes
    // the format of where it begins.
    QVariantList elements;
    int base = -1;
    std::size_t from = code.find(u'(');
    from = from == std::u16string::npos ? 0 : from + 1;
    for (std::size_t k = 0; k < eq.elements.size(); ++k) {
      const std::u16string& e = eq.elements[k];
      const std::size_t at = e.empty() ? std::u16string::npos : code.find(e, from);
      QVariantList runs;
      bool phonetic = false;
      auto addRun = [&](const std::u16string& text, const Format& fm) {
        phonetic = phonetic || fm.nameAscii == u"Vokalith" || fm.name == u"Vokalith";
        QVariantMap run;
        run[QStringLiteral("text")] = qstr(text);
        // Drawn as the text around it is: in the look its styles give.
        std::uint8_t look = 0;
        QTextCharFormat cf = charFormat(docx::shownFormat(m_, fm, look), !text.empty() && eastAsianChar(text[0]));
        addEmphasis(cf, look);
        run[QStringLiteral("format")] = QVariant::fromValue(static_cast<QTextFormat>(cf));
        runs.push_back(run);
      };
      if (at != std::u16string::npos) {
        std::u16string piece;
        Format current;
        for (std::size_t j = 0; j < e.size(); ++j) {
          const Format& fm = m_.formatAt(story_, f.codeStart + static_cast<long>(at + j));
          if (!piece.empty() && !(fm == current)) {
            addRun(piece, current);
            piece.clear();
          }
          if (piece.empty()) current = fm;
          piece += e[j];
        }
        if (!piece.empty()) addRun(piece, current);
        from = at + e.size();
      } else {
        addRun(e, m_.formatAt(story_, f.codeStart + static_cast<long>(std::min(from, code.size()))));
      }
      elements.push_back(runs);
      if (base < 0 && !phonetic) base = static_cast<int>(k);
    }
    if (base < 0) base = static_cast<int>(eq.elements.size()) - 1;
    QTextCharFormat obj = charFormat(m_.formatAt(story_, f.begin), false);
    obj.setObjectType(kEqObjectType);
    obj.setProperty(kEqElements, elements);
    obj.setProperty(kEqBase, base);
    // The baseline runs through the object's middle; the object is drawn so
    // that the word's baseline lies there.
    obj.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    cur_.insertText(QString(QChar::ObjectReplacementCharacter), obj);
  }

  int viewNow() const { return cur_.position() + static_cast<int>(pending_.size()); }

  void shown(long pos) { (*shown_)[static_cast<std::size_t>(pos - base_)] = 1; }

  void append(long pos, char16_t c) {
    shown(pos);
    const Format& f = m_.formatAt(story_, pos);
    // A character of the Symbol font stands in the text as U+F000 + its code
    // in that font; the window draws the Unicode character it shows (the
    // font itself is not on every system).
    if (c >= 0xF020 && c <= 0xF0FF && (f.nameAscii == u"Symbol" || f.name == u"Symbol")) c = symbolFontChar(c);
    const bool ea = eastAsianChar(c);
    if (!pending_.isEmpty() && (!(f == pendingFormat_) || ea != pendingEastAsian_)) flush();
    if (pending_.isEmpty()) {
      pendingFormat_ = f;
      pendingEastAsian_ = ea;
    }
    // Each UTF-16 unit is one view position, so a surrogate pair keeps the
    // one-to-one map.
    // A line break (U+000B) and a page break (U+000C) end the line; Qt's
    // line separator does so within the paragraph, one position as in the model.
    if (c == 0x000B || c == 0x000C) c = QChar::LineSeparator;
    pending_.append(QChar(c == host::kTab ? u'\t' : c));
  }

  void flush() {
    if (pending_.isEmpty()) return;
    std::uint8_t look = 0;
    QTextCharFormat cf = charFormat(docx::shownFormat(m_, pendingFormat_, look), pendingEastAsian_);
    addEmphasis(cf, look);
    cur_.insertText(pending_, cf);
    pending_.clear();
  }

  const DocumentModel& m_;
  StoryId story_;
  const std::u16string& text_;
  const Rows& rows_;
  QTextCursor& cur_;
  const std::vector<host::FootnoteInfo>& notes_;
  std::map<long, FieldInfo> fields_;
  int depth_ = 0;         // tables open around what is drawn
  long base_ = 0;         // the model position of the first entry of view_ and shown_
  std::vector<int>* view_ = nullptr;
  std::vector<char>* shown_ = nullptr;  // model positions drawn as a character of their own
  QString pending_;
  Format pendingFormat_;
  bool pendingEastAsian_ = false;
};

// The element list of an equation object.
std::vector<EqElement> elementsOf(const QTextFormat& format) {
  std::vector<EqElement> out;
  for (const QVariant& v : format.property(kEqElements).toList()) {
    EqElement e;
    for (const QVariant& r : v.toList()) {
      const QVariantMap m = r.toMap();
      e.runs.push_back({m.value(QStringLiteral("text")).toString(),
                        m.value(QStringLiteral("format")).value<QTextFormat>().toCharFormat()});
    }
    out.push_back(std::move(e));
  }
  return out;
}

struct EqGeometry {
  qreal width = 0, height = 0;
  std::vector<qreal> baselines;  // of each element, from the object's top
};

// `halfX`: half the x-height of the object's own font. Qt lays an object
// aligned to the middle with its ascent (height + halfX) / 2, so the
// word's baseline is put there, where the line's lies.
EqGeometry geometryOf(const std::vector<EqElement>& elements, int base, qreal halfX) {
  EqGeometry g;
  qreal y = 0;
  qreal aboveBase = 0, belowBase = 0;
  for (std::size_t k = 0; k < elements.size(); ++k) {
    const EqElement& e = elements[k];
    const qreal ascent = e.ascent(), descent = e.descent();
    g.width = std::max(g.width, e.width());
    g.baselines.push_back(y + ascent);
    if (static_cast<int>(k) == base) {
      aboveBase = y + ascent;
      belowBase = descent;
    } else if (static_cast<int>(k) > base) {
      belowBase += ascent + descent;
    }
    y += ascent + descent;
  }
  // Around the word's baseline (the line's): the side that needs more room
  // decides the height.
  g.height = std::max(2 * aboveBase - halfX, 2 * belowBase + halfX);
  const qreal shift = (g.height + halfX) / 2 - aboveBase;
  for (qreal& b : g.baselines) b += shift;
  return g;
}

qreal halfXHeight(const QTextFormat& format) { return QFontMetricsF(format.toCharFormat().font()).xHeight() / 2; }

}  // namespace

QTextCharFormat charFormat(const Format& f, bool eastAsian) {
  QTextCharFormat cf;
  const std::u16string& family = eastAsian ? f.name : f.nameAscii;
  cf.setFontFamilies(QStringList{qstr(family), qstr(f.name)});
  cf.setFontPointSize(f.size > 0 ? f.size : 10.5);
  if (f.color != host::kColorAutomatic)
    cf.setForeground(QColor(static_cast<int>(f.color & 0xFF), static_cast<int>((f.color >> 8) & 0xFF),
                            static_cast<int>((f.color >> 16) & 0xFF)));
  else
    cf.setForeground(QColor(Qt::black));
  return cf;
}

int RenderedDocument::viewPos(StoryId story, long pos) const {
  auto it = stories.find(story);
  if (it == stories.end() || it->second.toView.empty()) return 0;
  const auto& v = it->second.toView;
  pos = std::clamp<long>(pos, 0, static_cast<long>(v.size()) - 1);
  return v[static_cast<std::size_t>(pos)];
}

std::pair<StoryId, long> RenderedDocument::modelPos(int viewPos) const {
  for (const auto& [id, m] : stories) {
    const int rel = viewPos - m.viewStart;
    if (rel >= 0 && rel < static_cast<int>(m.toModel.size())) return {id, m.toModel[static_cast<std::size_t>(rel)]};
  }
  auto main = stories.find(host::kMainStory);
  if (main == stories.end() || main->second.toModel.empty()) return {host::kMainStory, 0};
  return {host::kMainStory, main->second.toModel.back()};
}

namespace {

// The inverse map over the view positions [relA, relB] of a story (relative
// to its start), from its model positions [pFrom, pTo]: a view position
// belongs to the model character drawn there (the lowest, e.g. the first of
// a field drawn as one object); what the model does not have (a footnote's
// number, the braces of a field code) belongs to the next character that is
// drawn, `next` past relB.
void fillInverse(StoryMap& m, long pFrom, long pTo, int relA, int relB, long next) {
  for (int v = relA; v <= relB; ++v) m.toModel[static_cast<std::size_t>(v)] = -1;
  for (long p = pTo; p >= pFrom; --p) {
    if (!m.shown[static_cast<std::size_t>(p)]) continue;
    const int v = m.toView[static_cast<std::size_t>(p)] - m.viewStart;
    if (v >= relA && v <= relB) m.toModel[static_cast<std::size_t>(v)] = p;
  }
  for (int v = relB; v >= relA; --v) {
    long& t = m.toModel[static_cast<std::size_t>(v)];
    if (t < 0) t = next;
    next = t;
  }
}

// Draws a whole story at the cursor.
void writeStory(const DocumentModel& model, StoryId story, QTextCursor& cur,
                const std::vector<host::FootnoteInfo>& notes, StoryMap& map) {
  const std::u16string text = model.text(story);
  const long n = static_cast<long>(text.size());
  const Rows rows = findRows(model, story, text);
  map.viewStart = cur.position();
  StoryWriter(model, story, text, rows, cur, notes).write(0, n, true, map.toView, map.shown);
  map.shown[static_cast<std::size_t>(n)] = 1;
  map.tables = tableSpans(rows);
  const int span = cur.position() - map.viewStart + 1;
  map.toModel.assign(static_cast<std::size_t>(std::max(span, 1)), n);
  fillInverse(map, 0, n, 0, span - 1, n);
}

// The start of the outermost field enclosing boundary `pos` (`depth`
// fields enclose it), scanning back.
long outerFieldBegin(const std::u16string& text, long pos, std::size_t depth) {
  long open = 0;
  std::size_t found = 0;
  for (long p = pos - 1; p >= 0; --p) {
    const char16_t c = text[static_cast<std::size_t>(p)];
    if (c == host::kFieldEnd) ++open;
    else if (c == host::kFieldBegin && open > 0) --open;
    else if (c == host::kFieldBegin && ++found == depth) return p;
  }
  return 0;
}
// After the end mark of the outermost field enclosing `pos`.
long outerFieldEnd(const std::u16string& text, long pos, std::size_t depth) {
  const long n = static_cast<long>(text.size());
  long open = 0;
  std::size_t found = 0;
  for (long p = pos; p < n; ++p) {
    const char16_t c = text[static_cast<std::size_t>(p)];
    if (c == host::kFieldBegin) ++open;
    else if (c == host::kFieldEnd && open > 0) --open;
    else if (c == host::kFieldEnd && ++found == depth) return p + 1;
  }
  return n;
}

// A span of a story to draw again: [S, E) as the text is now, [S, oldE) as
// drawn, in the view's [v0, v1).
struct Span {
  long S, E, oldE, delta;
  int v0, v1;
  bool endsHere;  // the story's end
  int depth;      // tables around it
};

// Takes the span's old drawing out, draws it again in its place and
// splices the maps.
bool replaceSpan(const DocumentModel& model, QTextDocument& doc, RenderedDocument& r, StoryId story,
                 const std::u16string& text, const Rows& rows, const std::vector<host::FootnoteInfo>& notes,
                 const Span& span) {
  StoryMap& m = r.stories.at(story);
  const long n = static_cast<long>(text.size());
  const auto [S, E, oldE, delta, v0, v1, endsHere, depth] = span;
  QTextCursor cur(&doc);
  cur.beginEditBlock();
  cur.setPosition(v0);
  cur.setPosition(v1, QTextCursor::KeepAnchor);
  cur.removeSelectedText();
  // A paragraph's block keeps its place: its format is that of the
  // paragraph as it is now.
  if (S > 0 && S < n && cur.atBlockStart()) cur.setBlockCharFormat(blockCharFormat(model, story, text, S));
  std::vector<int> view;
  std::vector<char> shown;
  StoryWriter(model, story, text, rows, cur, notes).write(S, E, endsHere, view, shown, depth);
  cur.endEditBlock();
  const int inserted = cur.position() - v0;
  const int dv = inserted - (v1 - v0);

  // The maps: the span's new entries, those after it shifted.
  std::vector<int> toView;
  toView.reserve(static_cast<std::size_t>(n) + 1);
  toView.insert(toView.end(), m.toView.begin(), m.toView.begin() + S);
  toView.insert(toView.end(), view.begin(), view.end() - 1);
  for (auto it = m.toView.begin() + oldE; it != m.toView.end(); ++it) toView.push_back(*it + dv);
  m.toView = std::move(toView);
  std::vector<char> allShown;
  allShown.reserve(static_cast<std::size_t>(n) + 1);
  allShown.insert(allShown.end(), m.shown.begin(), m.shown.begin() + S);
  allShown.insert(allShown.end(), shown.begin(), shown.end() - 1);
  allShown.insert(allShown.end(), m.shown.begin() + oldE, m.shown.end());
  m.shown = std::move(allShown);

  const int relA = v0 - m.viewStart, rel1 = v1 - m.viewStart;
  std::vector<long> toModel;
  toModel.reserve(m.toModel.size() + static_cast<std::size_t>(std::max(dv, 0)));
  toModel.insert(toModel.end(), m.toModel.begin(), m.toModel.begin() + relA);
  toModel.resize(toModel.size() + static_cast<std::size_t>(inserted) + 1, -1);
  for (auto it = m.toModel.begin() + rel1 + 1; it < m.toModel.end(); ++it) toModel.push_back(*it + delta);
  m.toModel = std::move(toModel);
  // The view positions of the span, and of its end, where the characters
  // after it may stand too.
  const int relB = relA + inserted;
  long pTo = E;
  while (pTo < n && m.toView[static_cast<std::size_t>(pTo + 1)] - m.viewStart == relB) ++pTo;
  const long next = relB + 1 < static_cast<int>(m.toModel.size()) ? m.toModel[static_cast<std::size_t>(relB + 1)] : n;
  fillInverse(m, S, pTo, relA, relB, next);
  // Positions before the span that belonged to the next drawn character.
  for (int v = relA - 1; v >= 0 && m.toModel[static_cast<std::size_t>(v)] >= S; --v)
    m.toModel[static_cast<std::size_t>(v)] = m.toModel[static_cast<std::size_t>(relA)];

  // The stories drawn after this one moved.
  if (dv != 0)
    for (auto& [id, other] : r.stories) {
      if (id == story || other.viewStart < v1) continue;
      other.viewStart += dv;
      for (int& v : other.toView) v += dv;
    }
  m.tables = tableSpans(rows);
  r.notes = notes;
  return true;
}

}  // namespace

RenderedDocument renderModel(const DocumentModel& model, QTextDocument& doc) {
  RenderedDocument r;
  doc.clear();
  doc.setDocumentMargin(48);
  QTextCursor cur(&doc);
  // One edit block: the view lays the document out once at its end, not
  // after every run (a long paragraph laid out again at each of its runs
  // made drawing quadratic: 1.7 s for a paragraph of 1,800 annotated words).
  QTextCursor block(&doc);
  block.beginEditBlock();
  r.notes = model.footnotes();
  writeStory(model, host::kMainStory, cur, r.notes, r.stories[host::kMainStory]);

  if (!r.notes.empty()) {
    // The footnotes at the end, under a short rule, as a page's foot shows them.
    // Its blocks have formats of their own, not those of the text before
    // them, so that drawing a story again leaves them as they are.
    QTextBlockFormat rule;
    rule.setTopMargin(18);
    QTextCharFormat grey = charFormat(Format{}, false);
    grey.setForeground(QColor(120, 120, 120));
    cur.insertBlock(rule, grey);
    cur.insertText(QStringLiteral("————————"), grey);
    for (const host::FootnoteInfo& fn : r.notes) {
      QTextCharFormat num = charFormat(Format{}, false);
      cur.insertBlock(QTextBlockFormat(), num);
      num.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
      cur.insertText(QString::number(fn.number) + QStringLiteral(" "), num);
      writeStory(model, fn.story, cur, r.notes, r.stories[fn.story]);
    }
  }
  block.endEditBlock();
  return r;
}

bool redrawSpan(const DocumentModel& model, QTextDocument& doc, RenderedDocument& r, StoryId story, long from,
                long to, long delta) {
  auto found = r.stories.find(story);
  // A text box's story is not drawn: nothing to do.
  if (found == r.stories.end() && model.hasStory(story) && model.isTextBox(story)) return true;
  if (found == r.stories.end() || !model.hasStory(story)) return false;
  StoryMap& m = found->second;
  // The footnotes' numbers and order are drawn in the main text and below it.
  const std::vector<host::FootnoteInfo> notes = model.footnotes();
  if (notes.size() != r.notes.size()) return false;
  for (std::size_t k = 0; k < notes.size(); ++k)
    if (notes[k].story != r.notes[k].story || notes[k].number != r.notes[k].number) return false;
  const std::u16string text = model.text(story);
  const long n = static_cast<long>(text.size());
  const long oldN = static_cast<long>(m.toView.size()) - 1;
  if (n - oldN != delta) return false;
  const Rows rows = findRows(model, story, text);
  const std::vector<std::pair<long, long>> tables = tableSpans(rows);

  // Changes inside one cell: that cell alone is drawn again, into the cell
  // as it stands (its table's other rows stay), when the cell began in the
  // same place when drawn (an erase may have moved a table's first cell
  // into the paragraphs above it).
  {
    const Row* best = nullptr;
    std::size_t bestCell = 0;
    int bestDepth = -1;
    for (const auto& [key, row] : rows) {
      if (key.first <= bestDepth || row.start > from || row.end <= to) continue;
      for (std::size_t c = 0; c < row.cells.size(); ++c)
        if (row.cells[c].first <= from && to <= row.cells[c].second) {
          best = &row;
          bestCell = c;
          bestDepth = key.first;
        }
    }
    if (best) {
      const auto [cs, markAt] = best->cells[bestCell];
      const long oldMark = markAt - delta;
      QTextCursor at(&doc);
      if (oldMark >= cs && oldMark <= oldN) at.setPosition(m.toView[static_cast<std::size_t>(oldMark)]);
      if (QTextTable* table = oldMark >= cs && oldMark <= oldN ? at.currentTable() : nullptr) {
        const QTextTableCell cell = table->cellAt(at);
        const int first = cell.firstCursorPosition().position(), last = cell.lastCursorPosition().position();
        const int startWas = m.toView[static_cast<std::size_t>(cs)];
        if (cell.isValid() && last == at.position() && startWas >= first && startWas <= last) {
          const bool firstCell = cell.row() == 0 && cell.column() == 0;
          const bool done = replaceSpan(model, doc, r, story, text, rows, notes,
                                        {cs, markAt, oldMark, delta, first, last, true, bestDepth + 1});
          // The block the table stands in takes its format from the table's
          // first character, as when the table was drawn.
          QTextCursor before(table->cellAt(0, 0).firstCursorPosition());
          if (done && firstCell && before.movePosition(QTextCursor::PreviousBlock))
            before.setBlockCharFormat(blockCharFormat(model, story, text, cs));
          return done;
        }
      }
    }
  }

  // Widen the span to whole paragraphs, whole tables and whole fields, in
  // the text as it is and as it was drawn (the text before `from` and
  // after `to` is the same in both, shifted by delta after it).
  long S = std::clamp(from, 0L, n), E = std::clamp(to, S, n);
  // Whether a span [s, e) ends where a table begins, as the text is and as
  // it was drawn, after a paragraph mark that the changes left alone.
  auto startsTable = [](const std::vector<std::pair<long, long>>& spans, long at) {
    return std::any_of(spans.begin(), spans.end(), [&](const auto& t) { return t.first == at; });
  };
  auto stopsBeforeTable = [&](long e, long s) {
    return e < n && e > s + 1 && e - 1 >= to && text[static_cast<std::size_t>(e - 1)] == host::kParagraphMark &&
           startsTable(tables, e) && startsTable(m.tables, e - delta);
  };
  bool lastMarkTaken = false;
  for (bool again = true; again;) {
    again = false;
    const long s0 = S, e0 = E;
    // A paragraph begins after a paragraph mark, or after the end of a
    // table's row (the paragraph right after a table).
    while (S > 0 && text[static_cast<std::size_t>(S - 1)] != host::kParagraphMark &&
           !(text[static_cast<std::size_t>(S - 1)] == kCellMark && model.cellMarkAt(story, S - 1)))
      --S;
    while (E < n && (E == S || text[static_cast<std::size_t>(E - 1)] != host::kParagraphMark)) ++E;
    // At the end of a story that may lose or gain its last paragraph mark
    // (a footnote's: only the main text keeps its own), the mark before the
    // span may have become the last one, which makes no block, or stopped
    // being it: that paragraph is drawn again too.
    if (!lastMarkTaken && E == n && story != host::kMainStory && S > 0 &&
        text[static_cast<std::size_t>(S - 1)] == host::kParagraphMark) {
      lastMarkTaken = true;
      --S;
      while (S > 0 && text[static_cast<std::size_t>(S - 1)] != host::kParagraphMark) --S;
    }
    if (std::size_t d = model.enclosingFields(story, S).size()) S = outerFieldBegin(text, S, d);
    if (std::size_t d = model.enclosingFields(story, E).size()) E = outerFieldEnd(text, E, d);
    // A table is drawn whole; a span may not begin at its start (the view's
    // positions there lie inside the table's frame). A span ending where a
    // table begins stops before the paragraph mark in front of it, when
    // that mark is not new: the table and the block it stands in stay.
    const bool stopBeforeTable = stopsBeforeTable(E, S);
    auto widen = [&](const std::vector<std::pair<long, long>>& spans, long shift) {
      for (const auto& [a, b] : spans) {
        if (a <= S && S < b) {
          if (a == 0) return false;
          S = a - 1;
        }
        if (a <= E - shift && E - shift < b && !(E - shift == a && stopBeforeTable)) E = b + shift;
      }
      return true;
    };
    if (!widen(tables, 0) || !widen(m.tables, delta)) return false;
    again = S != s0 || E != e0;
  }
  // The end at a table's start: the mark before it keeps its drawing.
  if (stopsBeforeTable(E, S)) --E;
  const long oldE = E - delta;
  if (oldE < S || oldE > oldN) return false;

  return replaceSpan(model, doc, r, story, text, rows, notes, {S, E, oldE, delta, m.toView[static_cast<std::size_t>(S)],
                                                               m.toView[static_cast<std::size_t>(oldE)], E == n, 0});
}

QSizeF EqObject::intrinsicSize(QTextDocument*, int, const QTextFormat& format) {
  const EqGeometry g = geometryOf(elementsOf(format), format.intProperty(kEqBase), halfXHeight(format));
  return {g.width, g.height};
}

void EqObject::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int, const QTextFormat& format) {
  const std::vector<EqElement> elements = elementsOf(format);
  const EqGeometry g = geometryOf(elements, format.intProperty(kEqBase), halfXHeight(format));
  painter->save();
  for (std::size_t k = 0; k < elements.size(); ++k) {
    const EqElement& e = elements[k];
    // Each element centred in the column (the array's \ac).
    qreal x = rect.left() + (g.width - e.width()) / 2;
    for (const EqRun& r : e.runs) {
      painter->setFont(r.format.font());
      painter->setPen(r.format.foreground().color());
      painter->drawText(QPointF(x, rect.top() + g.baselines[k]), r.text);
      x += QFontMetricsF(r.format.font()).horizontalAdvance(r.text);
    }
  }
  painter->restore();
}

}  // namespace sonavel::desktop
