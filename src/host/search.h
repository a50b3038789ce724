// Search in a story: the word processor's find syntax translated to ICU
// regular expressions over UTF-16, run over the visible parts of a story.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/model.h"

namespace sonavel::host {

// The ICU pattern for a wildcard find text. Throws HostError for an invalid
// pattern (an unclosed set, a reversed range, a bad repetition ...).
std::u16string translateWildcards(std::u16string_view pattern);
// The ICU pattern for a plain find text (see Find in host/document.h).
std::u16string translatePlain(std::u16string_view text, bool matchByte);

struct SearchSpec {
  std::u16string text;
  bool wildcards = false;
  bool matchCase = false;
  bool wholeWord = false;
  bool matchByte = false;
  bool operator==(const SearchSpec&) const = default;
};

struct Match {
  long start = 0;
  long end = 0;
  // Group spans (start, end), group 0 first; -1, -1 for a group that took
  // no part.
  std::vector<std::pair<long, long>> groups;
};

// The parts of [from, to) that a search may match: outside field marks,
// outside hidden field codes (and hidden results of fields showing codes).
std::vector<std::pair<long, long>> visibleSegments(DocumentModel& doc, StoryId story, long from,
                                                   long to);
// The same into `out` (cleared first), so a caller can reuse its buffer.
void visibleSegments(DocumentModel& doc, StoryId story, long from, long to,
                     std::vector<std::pair<long, long>>& out);

// The replacement text for a match: \1..\9 (wildcards), ^& the match,
// ^p ^t ^^ ^nnn.
std::u16string expandReplacement(std::u16string_view replacement, bool wildcards,
                                 const Match& m, DocumentModel& doc, StoryId story);

class Searcher {
 public:
  // Compiles the pattern; throws HostError when it is invalid.
  explicit Searcher(const SearchSpec& spec);
  ~Searcher();
  const SearchSpec& spec() const { return spec_; }

  // The first match within [from, to). Without `groups` the match may come
  // without its group list (a find that only moves to it needs none).
  std::optional<Match> first(DocumentModel& doc, StoryId story, long from, long to, bool groups = true);
  // The last match within [from, to), as a forward scan from `from` would
  // find it. Reads a window before `to` that widens until it is sure, so a
  // walk backwards through a story costs time linear in its length.
  std::optional<Match> last(DocumentModel& doc, StoryId story, long from, long to, bool groups = true);
  // Every match within [from, to), in order.
  std::vector<Match> all(DocumentModel& doc, StoryId story, long from, long to);
  // Whether the pattern is one character set repeated without an upper
  // bound: its matches are whole runs of members, which walkBack lists.
  bool matchesRuns() const;
  // A walk backwards: the last match within [from, to), then the last match
  // before the start of each one found (from the story's start on), up to
  // `max` matches in all, appended to `out` as (start, end). The same
  // matches as last() called once per step, read in windows of the story
  // instead of one search per match. Only for matchesRuns().
  void walkBack(DocumentModel& doc, StoryId story, long from, long to, std::size_t max,
                std::vector<std::pair<long, long>>& out);

 private:
  struct Impl;
  // Matches in one segment, appended to out; stops after `limit` (0: none).
  // Without `groups`, a match found without the regular expression engine
  // gets no group list (withGroups adds it to the one returned).
  void scan(DocumentModel& doc, StoryId story, long from, long to, std::vector<Match>& out,
            std::size_t limit, bool groups = true);
  // A character set repeated without an upper bound: the last match of
  // [from, to) read backwards from `to` (start -1 when there is none).
  // `reachesFrom`: that match, or a run of members too short to match,
  // may go on before `from` (it starts there, or just after a lone
  // surrogate there).
  void lastRun(DocumentModel& doc, StoryId story, long from, long to, Match& last, bool& reachesFrom);
  static Match withGroups(Match m);
  SearchSpec spec_;
  std::unique_ptr<Impl> impl_;
  // Buffers reused from call to call (a backward walk calls last() once per word).
  std::vector<std::pair<long, long>> segments_;
  std::vector<Match> found_;
};

}  // namespace sonavel::host
