// The JSON dump of a document model: every story's text, its formatting
// runs, fields (with code text and positions), footnotes and objects, and the
// selection when one is given.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "host/model.h"

namespace sonavel::host {

struct SelectionInfo {
  StoryId story = kMainStory;
  long start = 0;
  long end = 0;
};

// UTF-8 JSON, indented, ending with a newline.
std::string dumpJson(const DocumentModel& doc, const std::optional<SelectionInfo>& selection = {});
// The same written to `out` as it is made, in pieces of about a megabyte
// (a long document's dump is several times its text).
void writeDumpJson(std::ostream& out, const DocumentModel& doc, const std::optional<SelectionInfo>& selection = {});

}  // namespace sonavel::host
