#include "host/table_cells.h"

#include <algorithm>

namespace sonavel::host {
namespace {

bool isTableMark(const DocumentModel& m, StoryId story, long p, bool* rowEnd = nullptr) {
  if (m.charAt(story, p) != kCellMark) return false;
  const std::optional<CellMarkInfo> info = m.cellMarkAt(story, p);
  if (info && rowEnd) *rowEnd = info->rowEnd;
  return info.has_value();
}

// Where the cell whose mark is at `mark` begins: after the mark before it,
// or, for a table's first cell, at its last paragraph.
long cellStart(const DocumentModel& m, StoryId story, long mark) {
  long p = mark - 1;
  while (p >= 0 && m.charAt(story, p) != kCellMark) --p;
  if (p >= 0 && isTableMark(m, story, p)) return p + 1;
  long s = mark - 1;  // the cell's paragraph mark, then back to its paragraph's start
  while (s > 0 && m.charAt(story, s - 1) != kParagraphMark && m.charAt(story, s - 1) != kCellMark) --s;
  return std::max(s, 0L);
}

// The end of the `column`-th cell of the row starting at `rowStart` (its
// last cell when the row has fewer), after its mark.
long cellEndInRow(const DocumentModel& m, StoryId story, long rowStart, int column) {
  const long n = m.length(story);
  long lastCellEnd = rowStart;
  int c = 0;
  for (long p = rowStart; p < n; ++p) {
    bool rowEnd = false;
    if (!isTableMark(m, story, p, &rowEnd)) continue;
    if (rowEnd) break;
    lastCellEnd = p + 1;
    if (c++ == column) break;
  }
  return lastCellEnd;
}

long cellStartInRow(const DocumentModel& m, StoryId story, long rowStart, int column) {
  if (column == 0) return rowStart;
  const long n = m.length(story);
  int c = 0;
  for (long p = rowStart; p < n; ++p) {
    bool rowEnd = false;
    if (!isTableMark(m, story, p, &rowEnd)) continue;
    if (rowEnd) break;
    if (++c == column) return p + 1;
  }
  return rowStart;
}

}  // namespace

std::optional<CellSpan> cellAt(const DocumentModel& m, StoryId story, long pos) {
  if (m.cellMarkCount(story) == 0) return std::nullopt;
  const long n = m.length(story);
  long mark = std::max(pos, 0L);
  while (mark < n && m.charAt(story, mark) != kCellMark) ++mark;
  bool rowEnd = false;
  if (mark >= n || !isTableMark(m, story, mark, &rowEnd)) return std::nullopt;
  CellSpan c;
  if (rowEnd) {
    // The end of a row: its last cell, its own empty paragraph with it.
    c.end = mark + 1;
    long last = mark - 1;
    while (last >= 0 && m.charAt(story, last) != kCellMark) --last;
    if (last < 0 || !isTableMark(m, story, last)) return std::nullopt;
    c.start = cellStart(m, story, last);
  } else {
    c.start = cellStart(m, story, mark);
    c.end = mark + 1;
  }
  if (pos < c.start) return std::nullopt;  // before the table
  // Back over the row's earlier cells to the end of the row before, or to
  // the table's start.
  c.rowStart = c.start;
  while (c.rowStart > 0) {
    bool prevRowEnd = false;
    if (!isTableMark(m, story, c.rowStart - 1, &prevRowEnd) || prevRowEnd) break;
    c.rowStart = cellStart(m, story, c.rowStart - 1);
    ++c.column;
  }
  c.rowEnd = c.end;
  for (long p = c.end - 1; p < n; ++p) {
    bool isRowEnd = false;
    if (isTableMark(m, story, p, &isRowEnd) && isRowEnd) {
      c.rowEnd = p + 1;
      break;
    }
  }
  return c;
}

void widenToCells(const DocumentModel& m, StoryId story, long& start, long& end) {
  if (end <= start || m.cellMarkCount(story) == 0) return;
  // Within one cell (no cell mark before the last character selected):
  // nothing to do, at the cost of the selected text only.
  bool acrossCells = false;
  const auto [p1, p2] = m.pieces(story, start, end - 1);
  for (auto piece : {p1, p2})
    if (piece.find(kCellMark) != std::u16string_view::npos) acrossCells = true;
  if (!acrossCells) return;
  const std::optional<CellSpan> a = cellAt(m, story, start);
  const std::optional<CellSpan> b = cellAt(m, story, end - 1);
  if (a && b) {
    if (a->start == b->start) return;  // one cell, its mark selected with it
    const int left = std::min(a->column, b->column), right = std::max(a->column, b->column);
    start = cellStartInRow(m, story, a->rowStart, left);
    end = cellEndInRow(m, story, b->rowStart, right);
    // The row's end selected too: the whole row.
    if (b->end == b->rowEnd) end = b->rowEnd;
    return;
  }
  if (a) start = a->rowStart;
  if (b) end = b->rowEnd;
}

}  // namespace sonavel::host
