// Table cells in a story's text (see host/model.h: each cell's paragraphs
// closed by an end-of-cell mark, each row by an empty paragraph and an
// end-of-row mark), and the word processor's rule for a selection that
// reaches over more than one cell.
#pragma once

#include <optional>

#include "host/model.h"

namespace sonavel::host {

// The cell a position lies in.
struct CellSpan {
  long start = 0;     // its first character
  long end = 0;       // after its end-of-cell mark
  long rowStart = 0;  // its row's first character
  long rowEnd = 0;    // after its row's end-of-row mark
  int column = 0;     // 0-based
  int depth = 0;      // of its table: 0 in the story, 1 in another's cell ...
};

// The innermost cell around `pos` (its end-of-cell mark included; the end
// of a row counts as the row's last cell), or none outside a table. Where a
// table begins the text does not say: a table's first cell begins at the
// start of its last paragraph. Costs the length of the cell's row.
std::optional<CellSpan> cellAt(const DocumentModel& m, StoryId story, long pos);

// Widens [start, end) as the word processor widens a selection: within one
// cell nothing changes; over several cells of a table it covers the whole
// cells of the rectangle from the first cell to the last (from the top row's
// first column of the rectangle to the bottom row's last); from inside a
// table to outside it, the whole rows of the table it covers. With tables
// in cells, the innermost table holding both ends decides.
void widenToCells(const DocumentModel& m, StoryId story, long& start, long& end);

}  // namespace sonavel::host
