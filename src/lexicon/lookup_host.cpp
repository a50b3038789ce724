/*
 * Each function keeps its host calls inside one try block and turns a HostError into a neutral
 * result; other exceptions still reach the caller.
 */
#include "lexicon/lookup_host.h"

#include <algorithm>

#include "host/application.h"
#include "host/document.h"

namespace sonavel::lexicon::lookup_host {

std::shared_ptr<host::Range> tail(host::Application& app, const host::Range& word, std::size_t offset) {
  try {
    const long end = word.end();
    // Capping before the cast keeps a huge offset from turning negative; for a word at 10 to 15,
    // offset 9 gives 19, cut to 15: an empty range.
    const long start = std::min(end, word.start() + static_cast<long>(std::min<std::size_t>(offset, 1u << 30)));
    return app.activeDocument().range(start, end);
  } catch (const host::HostError&) {
    return nullptr;
  }
}

void colour(host::Range& range, long long colour) {
  try {
    range.font().setColor(static_cast<long>(colour));
  } catch (const host::HostError&) {
  }
}

bool spelledCorrectly(host::Application& app, std::u16string_view word) {
  try {
    return app.checkSpelling(std::u16string(word));
  } catch (const host::HostError&) {
    return false;
  }
}

std::u16string firstSelectedWord(host::Application& app) {
  try {
    auto words = app.selection().words();
    // Tested first because the result of first() is dereferenced unchecked.
    if (!words || words->count() == 0) return {};
    return words->first()->text();
  } catch (const host::HostError&) {
    return {};
  }
}

}  // namespace sonavel::lexicon::lookup_host
