// Word items of a story, as the word processor's Words collection has them.
//
// An item is a word, a number, a punctuation mark, a paragraph mark, a field
// (begin to end mark), a footnote mark or an object character, together with
// the spaces (U+0020) that follow it. Segments come from ICU's word break
// iterator (which segments Chinese with its dictionary); spaces at the start
// of a paragraph are an item of their own.
#pragma once

#include <utility>
#include <vector>

#include "host/model.h"

namespace sonavel::host {

using Span = std::pair<long, long>;

// The items that [start, end) touches, each whole; for a collapsed range the
// one item containing the point (the last item at the story's end).
std::vector<Span> wordItems(DocumentModel& doc, StoryId story, long start, long end);

}  // namespace sonavel::host
