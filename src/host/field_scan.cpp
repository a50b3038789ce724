/*
 * Finds fields by their begin, separator and end marks. The model tells which fields enclose a
 * position, and a forward scan from a begin mark, counting nested fields, gives a field's extent.
 * The list of fields touching a range and the displayed text are both built on that scan.
 */
#include "host/field_scan.h"

#include <algorithm>

#include "host/eq_field.h"

#include <algorithm>

namespace sonavel::host {

std::vector<OpenField> fieldsOpenAt(DocumentModel& doc, StoryId story, long pos, bool findBegin) {
  std::vector<OpenField> out;
  auto chain = doc.enclosingFields(story, pos);  // innermost first
  if (chain.empty()) return out;
  if (!findBegin) {
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
      out.push_back({-1, it->inResult, it->showCodes});
    return out;
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) out.push_back({-1, it->inResult, it->showCodes});
  // The outermost field's begin: back from pos to its mark.
  long want = chain.back().id;
  // Searches backwards in blocks of 4096 characters. The id tells the outermost field's mark from
  // those of inner fields and of fields already closed. If it is not found, begin stays -1.
  for (long hi = std::min(pos, doc.length(story)); hi > 0 && out.front().begin < 0;) {
    long from = std::max(0L, hi - 4096);
    std::u16string_view v = doc.view(story, from, hi);
    for (long k = static_cast<long>(v.size()) - 1; k >= 0; --k)
      if (v[k] == kFieldBegin && doc.fieldIdAt(story, from + k) == want) {
        out.front().begin = from + k;
        break;
      }
    hi = from;
  }
  return out;
}

long outermostFieldAt(DocumentModel& doc, StoryId story, long pos) {
  auto open = fieldsOpenAt(doc, story, pos);
  return open.empty() ? -1 : open.front().begin;
}

// Scans forward until the end mark at depth 0, where depth counts the nested fields open at that
// point. A story that ends first makes it throw.
FieldInfo fieldFrom(DocumentModel& doc, StoryId story, long begin) {
  long n = doc.length(story);
  if (begin < 0 || begin >= n || doc.charAt(story, begin) != kFieldBegin)
    throw HostError("域已被删除");
  FieldInfo f;
  f.begin = begin;
  f.codeStart = begin + 1;
  f.showCodes = doc.fieldShowCodes(story, begin);
  f.tag = doc.tagAt(story, begin);
  long depth = 0;
  // Read in place, in growing chunks: a field is usually short, but may
  // hold a long result.
  for (long lo = begin + 1, chunk = 128; lo < n; lo += chunk, chunk *= 2) {
    // The chunks cover 128, 256, 512 and so on, while i keeps the story position across both
    // pieces of each.
    const long hi = std::min(n, lo + chunk);
    long i = lo;
    const auto [before, after] = doc.pieces(story, lo, hi);
    for (std::u16string_view piece : {before, after}) {
      // The cast below makes the difference wrap: a character just under kFieldBegin gives 65535,
      // so one comparison covers both bounds.
      for (char16_t c : piece) {
        // Most characters are no field mark: one comparison passes them.
        if (static_cast<char16_t>(c - kFieldBegin) > kFieldEnd - kFieldBegin) {
          ++i;
          continue;
        }
        if (c == kFieldBegin) {
          ++depth;
        } else if (c == kFieldSeparator) {
          // A separator met at a greater depth belongs to a nested field.
          if (depth == 0 && f.separator < 0) f.separator = i;
        } else if (c == kFieldEnd) {
          if (depth == 0) {
            f.end = i;
            // Without a separator the code reaches to the end mark.
            f.codeEnd = f.separator >= 0 ? f.separator : i;
            return f;
          }
          --depth;
        }
        ++i;
      }
    }
  }
  throw HostError("域不完整");
}

std::vector<FieldInfo> fieldsTouching(DocumentModel& doc, StoryId story, long start, long end) {
  std::vector<FieldInfo> out;
  if (doc.fieldCount(story) == 0) return out;
  long from = start;
  for (const OpenField& o : fieldsOpenAt(doc, story, start)) {
    if (o.begin >= 0) from = std::min(from, o.begin);
    break;  // outermost first: the scan below finds the inner ones
  }
  long n = doc.length(story);
  // A collapsed range still looks at one character, so start = end = 5 gives stop = 6 and finds a
  // field beginning at 5.
  long stop = std::max(end, start + 1);
  for (long i = from; i < n && i < stop; ++i) {
    if (doc.charAt(story, i) != kFieldBegin) continue;
    FieldInfo f = fieldFrom(doc, story, i);
    // The scan may begin well before start, so fields that ended before it are dropped.
    if (f.end >= start) {
      f.depth = 0;
      out.push_back(f);
    }
  }
  return out;
}

std::u16string displayedText(DocumentModel& doc, StoryId story, long start, long end) {
  long n = doc.length(story);
  start = std::clamp(start, 0L, n);
  // The lower bound is start, so a reversed range becomes empty.
  end = std::clamp(end, start, n);
  if (doc.fieldCount(story) == 0 || doc.firstFieldMark(story) >= end) return doc.text(story, start, end);
  std::u16string out;
  out.reserve(static_cast<std::size_t>(end - start));
  std::vector<long> hidden;  // end marks of the fields begun in the range, to skip
  for (long i = start; i < end; ++i) {
    char16_t c = doc.charAt(story, i);
    if (c == kFieldBegin) {
      FieldInfo f = fieldFrom(doc, story, i);
      if (f.showCodes) {
        // The code may hold fields of its own, hence the recursion. It begins past this field's
        // begin mark, so each level works on a smaller range.
        out += displayedText(doc, story, f.codeStart, std::min(f.codeEnd, end));
        i = f.end;
      } else if (f.separator >= 0) {
        hidden.push_back(f.end);
        // The loop's increment moves on to the first character of the result.
        i = f.separator;
      } else {
        if (auto eq = parseEqArray(doc.text(story, f.codeStart, f.codeEnd))) {
          // Elements "first" and "second" give "first second".
          for (std::size_t k = 0; k < eq->elements.size(); ++k) out += (k ? u" " : u"") + eq->elements[k];
        }
        i = f.end;
      }
    } else if (c == kFieldSeparator || c == kFieldEnd) {
      // A mark of a field begun before the range (or hidden with its field).
      if (!hidden.empty() && hidden.back() == i) hidden.pop_back();
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace sonavel::host
