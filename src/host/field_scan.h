// Finding fields around a position. Every character knows its innermost
// field (see DocumentModel::enclosingFields); a field's extent is found by
// scanning its marks.
#pragma once

#include <vector>

#include "host/model.h"

namespace sonavel::host {

struct OpenField {
  long begin = -1;  // the begin mark's position (found for the outermost only)
  bool inResult = false;  // the position lies after the field's separator
  bool showCodes = false;
};

// The fields whose marks enclose boundary `pos` (begin < pos <= end),
// outermost first; the outermost with its begin position.
// Without `findBegin` no position is looked for (the flags alone).
std::vector<OpenField> fieldsOpenAt(DocumentModel& doc, StoryId story, long pos,
                                    bool findBegin = true);
// The begin of the outermost field enclosing `pos`, or -1.
long outermostFieldAt(DocumentModel& doc, StoryId story, long pos);
// The whole field whose begin mark is at `begin` (throws HostError when
// there is none).
FieldInfo fieldFrom(DocumentModel& doc, StoryId story, long begin);
// Every field that touches [start, end] (for a collapsed range: encloses or
// begins at it), in the order of their begin marks.
std::vector<FieldInfo> fieldsTouching(DocumentModel& doc, StoryId story, long start, long end);

// The text of [start, end) as displayed, as the word processor's Range.Text
// gives it: a field showing its result gives the result alone (its marks and
// code take no place), one showing its code gives the code; a field without
// a result gives nothing, an equation array its elements top to bottom
// separated by spaces. A range that starts inside a field's code (the
// field's Code range) gives that code.
std::u16string displayedText(DocumentModel& doc, StoryId story, long start, long end);

}  // namespace sonavel::host
