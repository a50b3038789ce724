#include "host/table_cells.h"

#include <algorithm>

namespace sonavel::host {
namespace {

// A table's mark at `p` (none for other characters and bare marks).
std::optional<CellMarkInfo> markAt(const DocumentModel& m, StoryId story, long p) {
  if (m.charAt(story, p) != kCellMark) return std::nullopt;
  return m.cellMarkAt(story, p);
}

// Where the cell whose mark (of depth `depth`) is at `mark` begins: after
// the mark before it in its table, or, for a table's first cell, at its
// last paragraph. Marks of tables inside the cell are passed over.
long cellStart(const DocumentModel& m, StoryId story, long mark, int depth) {
  for (long p = mark - 1; p >= 0; --p) {
    if (m.charAt(story, p) != kCellMark) continue;
    const std::optional<CellMarkInfo> info = m.cellMarkAt(story, p);
    if (info && info->depth > depth) continue;
    if (info && info->depth == depth) return p + 1;
    break;
  }
  long s = mark - 1;  // the cell's paragraph mark, then back to its paragraph's start
  while (s > 0 && m.charAt(story, s - 1) != kParagraphMark && m.charAt(story, s - 1) != kCellMark) --s;
  return std::max(s, 0L);
}

// The cell of the table at `depth` (0: the story's own tables, 1: tables in
// their cells ...) that holds `pos`.
std::optional<CellSpan> cellAtDepth(const DocumentModel& m, StoryId story, long pos, int depth) {
  const long n = m.length(story);
  long mark = std::max(pos, 0L);
  std::optional<CellMarkInfo> info;
  for (; mark < n; ++mark) {
    if (m.charAt(story, mark) != kCellMark) continue;
    info = m.cellMarkAt(story, mark);
    if (!info || info->depth < depth) return std::nullopt;  // no cell of that depth around pos
    if (info->depth == depth) break;
  }
  if (mark >= n) return std::nullopt;
  CellSpan c;
  c.depth = depth;
  c.end = mark + 1;
  if (info->rowEnd) {
    // The end of a row: its last cell, its own empty paragraph with it.
    long last = mark - 1;
    for (; last >= 0; --last) {
      const std::optional<CellMarkInfo> l = markAt(m, story, last);
      if (l && l->depth > depth) continue;
      if (m.charAt(story, last) == kCellMark) break;
    }
    const std::optional<CellMarkInfo> l = last >= 0 ? markAt(m, story, last) : std::nullopt;
    if (!l || l->depth != depth || l->rowEnd) return std::nullopt;
    c.start = cellStart(m, story, last, depth);
  } else {
    c.start = cellStart(m, story, mark, depth);
  }
  if (pos < c.start) return std::nullopt;  // before the table
  // Back over the row's earlier cells to the end of the row before, or to
  // the table's start.
  c.rowStart = c.start;
  while (c.rowStart > 0) {
    const std::optional<CellMarkInfo> prev = markAt(m, story, c.rowStart - 1);
    if (!prev || prev->depth != depth || prev->rowEnd) break;
    c.rowStart = cellStart(m, story, c.rowStart - 1, depth);
    ++c.column;
  }
  c.rowEnd = c.end;
  for (long p = c.end - 1; p < n; ++p) {
    const std::optional<CellMarkInfo> e = markAt(m, story, p);
    if (!e || e->depth > depth) continue;
    if (e->depth < depth) break;
    if (e->rowEnd) {
      c.rowEnd = p + 1;
      break;
    }
  }
  return c;
}

// The `column`-th cell of the row of depth `depth` starting at `rowStart`
// (its last cell when the row has fewer): where it starts, and its end
// after its mark.
std::pair<long, long> cellInRow(const DocumentModel& m, StoryId story, long rowStart, int depth, int column) {
  const long n = m.length(story);
  long start = rowStart, end = rowStart;
  int c = 0;
  for (long p = rowStart; p < n; ++p) {
    const std::optional<CellMarkInfo> info = markAt(m, story, p);
    if (!info || info->depth > depth) continue;
    if (info->depth < depth || info->rowEnd) break;
    end = p + 1;
    if (c++ == column) break;
    start = p + 1;
  }
  return {start, end};
}

// Both cells in one table: no mark of an enclosing table (or a bare one)
// between them.
bool sameTable(const DocumentModel& m, StoryId story, const CellSpan& a, const CellSpan& b) {
  for (long p = std::min(a.start, b.start); p < std::max(a.end, b.end); ++p) {
    if (m.charAt(story, p) != kCellMark) continue;
    const std::optional<CellMarkInfo> info = m.cellMarkAt(story, p);
    if (!info || info->depth < a.depth) return false;
  }
  return true;
}

}  // namespace

std::optional<CellSpan> cellAt(const DocumentModel& m, StoryId story, long pos) {
  if (m.cellMarkCount(story) == 0) return std::nullopt;
  // The innermost cell: the next mark's table, or one around it.
  const long n = m.length(story);
  long mark = std::max(pos, 0L);
  while (mark < n && m.charAt(story, mark) != kCellMark) ++mark;
  const std::optional<CellMarkInfo> info = mark < n ? m.cellMarkAt(story, mark) : std::nullopt;
  if (!info) return std::nullopt;
  for (int d = info->depth; d >= 0; --d)
    if (std::optional<CellSpan> c = cellAtDepth(m, story, pos, d)) return c;
  return std::nullopt;
}

void widenToCells(const DocumentModel& m, StoryId story, long& start, long& end) {
  if (end <= start || m.cellMarkCount(story) == 0) return;
  // Within one paragraph of a cell (no cell or paragraph mark before the
  // last character selected): nothing to do, at the cost of the selected
  // text only.
  bool acrossCells = false;
  const auto [p1, p2] = m.pieces(story, start, end - 1);
  constexpr char16_t kMarks[] = {kCellMark, kParagraphMark, 0};
  for (auto piece : {p1, p2})
    if (piece.find_first_of(kMarks) != std::u16string_view::npos) acrossCells = true;
  if (!acrossCells) return;
  const std::optional<CellSpan> a = cellAt(m, story, start);
  const std::optional<CellSpan> b = cellAt(m, story, end - 1);
  // From the innermost table both ends share outwards: two cells of one
  // table take the rectangle between them; one cell of it holding both ends
  // leaves the tables inside it to the next step.
  const int deepest = std::min(a ? a->depth : -1, b ? b->depth : -1);
  for (int d = deepest; d >= 0; --d) {
    const std::optional<CellSpan> ca = cellAtDepth(m, story, start, d), cb = cellAtDepth(m, story, end - 1, d);
    if (!ca || !cb || !sameTable(m, story, *ca, *cb)) continue;
    if (ca->start == cb->start) {
      // One cell holds both: the ends in tables inside it take whole rows.
      const std::optional<CellSpan> ia = cellAtDepth(m, story, start, d + 1);
      const std::optional<CellSpan> ib = cellAtDepth(m, story, end - 1, d + 1);
      if (ia) start = ia->rowStart;
      if (ib) end = ib->rowEnd;
      return;
    }
    const int left = std::min(ca->column, cb->column), right = std::max(ca->column, cb->column);
    start = cellInRow(m, story, ca->rowStart, d, left).first;
    end = cellInRow(m, story, cb->rowStart, d, right).second;
    // The row's end selected too: the whole row.
    if (cb->end == cb->rowEnd) end = cb->rowEnd;
    return;
  }
  // No table holds both ends: the ends in one take whole rows of the
  // story's own tables.
  if (const std::optional<CellSpan> ca = cellAtDepth(m, story, start, 0)) start = ca->rowStart;
  if (const std::optional<CellSpan> cb = cellAtDepth(m, story, end - 1, 0)) end = cb->rowEnd;
}

}  // namespace sonavel::host
