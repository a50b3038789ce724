// Finding fields around a position by scanning the story's marks.
//
// Fields are not kept in a separate index: their marks stand in the text,
// so a scan finds them. Scans that go backwards stop at a paragraph mark
// outside any field (a field code never holds one), which keeps them short.
#pragma once

#include <vector>

#include "host/model.h"

namespace sonavel::host {

struct OpenField {
  long begin = 0;
  bool inResult = false;  // the position lies after the field's separator
  bool showCodes = false;
};

// The fields whose marks enclose boundary `pos` (begin < pos <= end),
// outermost first.
std::vector<OpenField> fieldsOpenAt(DocumentModel& doc, StoryId story, long pos);
// The begin of the outermost field enclosing `pos`, or -1.
long outermostFieldAt(DocumentModel& doc, StoryId story, long pos);
// The whole field whose begin mark is at `begin` (throws HostError when
// there is none).
FieldInfo fieldFrom(DocumentModel& doc, StoryId story, long begin);
// Every field that touches [start, end] (for a collapsed range: encloses or
// begins at it), in the order of their begin marks.
std::vector<FieldInfo> fieldsTouching(DocumentModel& doc, StoryId story, long start, long end);

}  // namespace sonavel::host
