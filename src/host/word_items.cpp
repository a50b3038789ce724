#include "host/word_items.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

#include "host/field_scan.h"

namespace sonavel::host {

namespace {

// How far to look before the range for the start of its paragraph before
// settling for a space; word boundaries need only a little context.
constexpr long kContext = 256;

icu::BreakIterator& breaker() {
  static thread_local std::unique_ptr<icu::BreakIterator> it = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> b(
        icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) throw HostError("无法创建分词器");
    return b;
  }();
  return *it;
}

bool isSpecial(char16_t c) {
  return c == kParagraphMark || c == kFootnoteMark || c == kObjectChar || c == kFieldBegin ||
         c == kFieldSeparator || c == kFieldEnd || c == kCellMark;
}

bool allSpaces(std::u16string_view v) {
  return !v.empty() && std::all_of(v.begin(), v.end(), [](char16_t c) { return c == u' '; });
}

long windowStart(DocumentModel& doc, StoryId story, long pos) {
  std::u16string_view before = doc.view(story, std::max(0L, pos - 2 * kContext), pos);
  long base = pos - static_cast<long>(before.size());
  long i = static_cast<long>(before.size());
  long limit = std::max(0L, i - kContext);
  while (i > limit && before[i - 1] != kParagraphMark) --i;
  if (i == limit && i > 0 && before[i - 1] != kParagraphMark) {
    while (i > 0 && before[i - 1] != kParagraphMark && before[i - 1] != u' ') --i;
  }
  long ws = base + i;
  // A cell mark goes with the paragraph mark before it.
  if (ws > 0 && ws < doc.length(story) && doc.charAt(story, ws) == kCellMark) --ws;
  long field = outermostFieldAt(doc, story, ws);
  return field >= 0 ? field : ws;
}

long windowEnd(DocumentModel& doc, StoryId story, long pos) {
  long n = doc.length(story);
  std::u16string_view after = doc.view(story, pos, std::min(n, pos + 2 * kContext));
  long i = 0, size = static_cast<long>(after.size());
  long limit = std::min(size, kContext);
  while (i < limit && after[i] != kParagraphMark) ++i;
  if (i < size && after[i] == kParagraphMark) return pos + i + 1;
  while (i < size && after[i] != u' ') ++i;
  while (i < size && after[i] == u' ') ++i;
  return pos + i;
}

}  // namespace

std::vector<Span> wordItems(DocumentModel& doc, StoryId story, long start, long end) {
  long n = doc.length(story);
  start = std::clamp(start, 0L, n);
  end = std::clamp(end, start, n);
  std::vector<Span> out;
  if (n == 0) return out;
  long probe = start < n ? start : n - 1;  // at the end: the last item
  long ws = windowStart(doc, story, probe);
  long we = windowEnd(doc, story, std::max(end, probe + 1));

  // Segment [ws, we): special characters and whole fields are atoms, the
  // text between them goes to the break iterator.
  std::vector<Span> segs;
  auto breakText = [&](long a, long b) {
    if (a >= b) return;
    std::u16string_view v = doc.view(story, a, b);
    icu::UnicodeString text(false, v.data(), static_cast<int32_t>(v.size()));
    icu::BreakIterator& it = breaker();
    it.setText(text);
    int32_t prev = it.first();
    for (int32_t p = it.next(); p != icu::BreakIterator::DONE; prev = p, p = it.next())
      segs.push_back({a + prev, a + p});
    it.setText(icu::UnicodeString());
  };
  long textStart = ws;
  for (long i = ws; i < we;) {
    char16_t c = doc.charAt(story, i);
    if (!isSpecial(c)) {
      ++i;
      continue;
    }
    breakText(textStart, i);
    long atomEnd = i + 1;
    if (c == kFieldBegin) {
      atomEnd = fieldFrom(doc, story, i).end + 1;
      we = std::max(we, std::min(n, atomEnd));
    } else if (c == kParagraphMark && i + 1 < n && doc.charAt(story, i + 1) == kCellMark) {
      // The end of a cell or row ("\r\a") is one item, as the word
      // processor's cell mark is.
      atomEnd = i + 2;
      we = std::max(we, atomEnd);
    }
    segs.push_back({i, atomEnd});
    i = textStart = atomEnd;
  }
  breakText(textStart, we);

  // Items: trailing spaces join the item before (not a paragraph mark).
  std::vector<Span> items;
  for (const Span& s : segs) {
    bool spaces = allSpaces(doc.view(story, s.first, s.second));
    if (spaces && !items.empty() && items.back().second == s.first &&
        doc.charAt(story, items.back().second - 1) != kParagraphMark &&
        doc.charAt(story, items.back().second - 1) != kCellMark &&
        !allSpaces(doc.view(story, items.back().first, items.back().second)))
      items.back().second = s.second;
    else
      items.push_back(s);
  }
  for (const Span& it : items) {
    bool hit = start == end ? (it.first <= probe && probe < it.second)
                            : (it.second > start && it.first < end);
    if (hit) out.push_back(it);
  }
  return out;
}

}  // namespace sonavel::host
