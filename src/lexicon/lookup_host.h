// The few host operations that lookup needs, each failing softly: a host call
// that throws is one step skipped, as everywhere the add-in talks to the
// document.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace sonavel::host {
class Application;
class Range;
}  // namespace sonavel::host

namespace sonavel::lexicon::lookup_host {

// A new range of the active document from (start of `word` + offset) to the
// end of `word`; the start is kept within the word. Null when the host fails.
std::shared_ptr<host::Range> tail(host::Application& app, const host::Range& word, std::size_t offset);

// Gives the range's text the colour (0x00BBGGRR).
void colour(host::Range& range, long long colour);

// Whether the host's proofing accepts the word; false when it fails.
bool spelledCorrectly(host::Application& app, std::u16string_view word);

// The text of the first word of the selection, or the empty text.
std::u16string firstSelectedWord(host::Application& app);

}  // namespace sonavel::lexicon::lookup_host
