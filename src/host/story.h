// One story's storage: text and per-character attributes in one gap buffer
// (two arrays sharing the gap), and the live anchors attached to it.
//
// invariant: text_.size() == the formats' size == length + gapLength, and
//            so is aux_.size() once a character needs it (auxOn_)
//            0 <= gapStart <= length
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <new>
#include <utility>
#include <vector>

#include "host/model.h"

namespace sonavel::host {

// 8 bytes a character. `aux` is what the character needs besides its format:
// - a field begin mark, footnote mark, U+FFFC or end-of-cell mark: the index
//   of its data in the model's tables (a field begin's context is its own
//   field; the other three keep their context in their table's entry);
// - any other character: the innermost field around it, 0 none, else
//   (field index + 1) * 2 + (1 when in its result). A separator or end mark
//   holds its own field (the separator with the result bit).
struct CharAttr {
  std::uint32_t format = 0;  // index into the document's format table
  std::int32_t aux = 0;
};
static_assert(sizeof(CharAttr) == 8);

// An array left uninitialised: the gap of a grown buffer is never read
// before it is written, so it costs no fill and no page it does not use.
//
// A long story's arrays are mappings of their own and grow by remapping:
// the pages already written move with the mapping instead of being copied
// into fresh ones (a fresh page is zeroed by the kernel first, which costs
// more than the copy), and pages of the new part are taken only when
// written. They stay in ordinary pages: a huge page taken at a fault is
// zeroed and often compacted for whole, and a growth that moves the tail of
// a long story into new pages then costs several times the copy.
template <class T>
class RawArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  RawArray() = default;
  explicit RawArray(std::size_t n) { resize(n); }
  ~RawArray() { release(); }
  RawArray(const RawArray&) = delete;
  RawArray& operator=(const RawArray&) = delete;
  void swap(RawArray& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    std::swap(mapped_, o.mapped_);
  }
  std::size_t size() const { return size_; }
  // A mapping's pages not yet written read as zero.
  bool mapped() const { return mapped_ != 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  const T* begin() const { return data_; }
  T* end() { return data_ + size_; }
  const T* end() const { return data_ + size_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }

  // Gives the whole pages of [from, to) back to the system: their content
  // is no longer needed (a gap), and they take memory again only when
  // written. Only for a mapping; a malloc'd array keeps its pages.
  void discard(std::size_t from, std::size_t to) {
    if (!mapped_ || to <= from) return;
    constexpr std::size_t kPage = 4096;
    const auto base = reinterpret_cast<std::uintptr_t>(data_);
    const std::uintptr_t a = (base + from * sizeof(T) + kPage - 1) / kPage * kPage;
    const std::uintptr_t b = (base + to * sizeof(T)) / kPage * kPage;
    if (b > a) ::madvise(reinterpret_cast<void*>(a), b - a, MADV_DONTNEED);
  }

  // Changes the size to n, keeping the first min(size, n) elements; the
  // rest is uninitialised.
  void resize(std::size_t n) {
    const std::size_t bytes = std::max<std::size_t>(n * sizeof(T), 1);
    if (bytes >= kMapFrom) {
      const std::size_t rounded = roundUp(bytes);
      void* p = nullptr;
      if (mapped_ && rounded == mapped_) {
        p = data_;
      } else if (mapped_) {
        p = ::mremap(data_, mapped_, rounded, MREMAP_MAYMOVE);
        if (p == MAP_FAILED) throw std::bad_alloc();
      } else {
        p = ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        if (data_) std::memcpy(p, data_, std::min(size_, n) * sizeof(T));
        std::free(data_);
      }
      data_ = static_cast<T*>(p);
      mapped_ = rounded;
    } else if (mapped_) {
      void* p = std::malloc(bytes);
      if (!p) throw std::bad_alloc();
      std::memcpy(p, data_, std::min(size_, n) * sizeof(T));
      ::munmap(data_, mapped_);
      data_ = static_cast<T*>(p);
      mapped_ = 0;
    } else {
      void* p = std::realloc(data_, bytes);
      if (!p) throw std::bad_alloc();
      data_ = static_cast<T*>(p);
    }
    size_ = n;
  }

 private:
  static constexpr std::size_t kMapStep = std::size_t{2} << 20;
  static constexpr std::size_t kMapFrom = kMapStep / 4;
  static std::size_t roundUp(std::size_t bytes) { return (bytes + kMapStep - 1) / kMapStep * kMapStep; }
  void release() {
    if (mapped_) ::munmap(data_, mapped_);
    else std::free(data_);
    data_ = nullptr;
    size_ = 0;
    mapped_ = 0;
  }
  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;  // bytes of the mapping; 0: from malloc
};

struct StoryData {
  std::uint64_t version = 0;  // text changes
  long fieldCount = 0;        // U+0013 in the text
  long cellMarks = 0;         // U+0007 (end of a table cell or row) in the text
  // No field mark stands before this position (a lower bound, kept through
  // edits), so scans for enclosing fields stop there.
  long firstMark = kNoMark;
  static constexpr long kNoMark = 0x7FFFFFFFL;
  Anchor* anchors = nullptr;

  long length() const { return static_cast<long>(text_.size()) - gapLength_; }

  char16_t at(long i) const { return text_[phys(i)]; }
  CharAttr attrAt(long i) const {
    const long p = phys(i);
    return {wide_ ? wideFormats_[p] : formats_[p], auxOn_ ? aux_[p] : 0};
  }
  // Calls run(start, length, format) for each stretch of [a, b) in one
  // format, in order, reading the format array where it lies.
  template <class Run>
  void formatRuns(long a, long b, Run&& run) const {
    auto scan = [&](const auto* f) {
      long i = a;
      while (i < b) {
        const long p = phys(i);
        const auto format = f[p];
        // Up to the gap or `b`, whichever comes first, then on past the gap.
        long j = i + 1;
        for (;;) {
          const long stop = j < gapStart_ ? std::min(b, gapStart_) : b;
          const auto* q = f + phys(j);
          const long from = j;
          while (j < stop && *q == format) {
            ++j;
            ++q;
          }
          if (j < stop || j >= b || j == from) break;
        }
        run(i, j - i, static_cast<std::uint32_t>(format));
        i = j;
      }
    };
    if (wide_) scan(wideFormats_.data());
    else scan(formats_.data());
  }

  void setFormat(long i, std::uint32_t format) {
    if (wide_) {
      wideFormats_[phys(i)] = format;
      return;
    }
    if (format > kNarrowFormat) widen();
    setFormatAt(phys(i), format);
  }
  void setAux(long i, std::int32_t aux) {
    if (!auxOn_) {
      if (aux == 0) return;
      auxOn();
    }
    aux_[phys(i)] = aux;
  }

  std::u16string copy(long a, long b) const {
    std::u16string out;
    out.reserve(b - a);
    long g = gapStart_;
    if (a < g) out.append(text_.data() + a, text_.data() + std::min(b, g));
    if (b > g) {
      long from = std::max(a, g);
      out.append(text_.data() + from + gapLength_, text_.data() + b + gapLength_);
    }
    return out;
  }

  // [a, b) as the part before the gap and the part after it.
  std::pair<std::u16string_view, std::u16string_view> pieces(long a, long b) const {
    long g = gapStart_;
    std::u16string_view first, second;
    if (a < g) first = std::u16string_view(text_.data() + a, std::min(b, g) - a);
    if (b > g) {
      long from = std::max(a, g);
      second = std::u16string_view(text_.data() + from + gapLength_, b - from);
    }
    return {first, second};
  }

  // Appends [a, b) to `out`.
  void appendText(long a, long b, std::u16string& out) const {
    long g = gapStart_;
    if (a < g) out.append(text_.data() + a, text_.data() + std::min(b, g));
    if (b > g) {
      long from = std::max(a, g);
      out.append(text_.data() + from + gapLength_, text_.data() + b + gapLength_);
    }
  }
  void appendAttrs(long a, long b, std::vector<CharAttr>& out) const {
    for (long i = a; i < b; ++i) out.push_back(attrAt(i));
  }

  std::vector<CharAttr> copyAttrs(long a, long b) const {
    std::vector<CharAttr> out;
    out.reserve(b - a);
    for (long i = a; i < b; ++i) out.push_back(attrAt(i));
    return out;
  }

  // [a, b) as one contiguous view, moving the gap out of it when needed.
  std::u16string_view contiguous(long a, long b) {
    if (a < gapStart_ && b > gapStart_) moveGap(gapStart_ - a < b - gapStart_ ? a : b);
    long p = a < gapStart_ || (a == b && a <= gapStart_) ? a : a + gapLength_;
    return std::u16string_view(text_.data() + p, b - a);
  }

  void insertRaw(long pos, std::u16string_view s, CharAttr attr) {
    if (attr.aux != 0 && !auxOn_) auxOn();
    if (attr.format > kNarrowFormat && !wide_) widen();
    noteMarks(pos, s);
    prepare(pos, static_cast<long>(s.size()));
    put(s, attr);
  }

  // insertRaw for text known to hold no field mark, footnote mark, U+FFFC
  // or cell mark (what editing inserts once specials are taken out): the
  // mark bookkeeping needs no look at the text, and a short text is copied
  // in place of a call.
  void insertPlain(long pos, std::u16string_view s, CharAttr attr) {
    if (attr.aux != 0 && !auxOn_) auxOn();
    if (attr.format > kNarrowFormat && !wide_) widen();
    const auto n = static_cast<long>(s.size());
    if (firstMark != kNoMark && pos <= firstMark) firstMark += n;
    prepare(pos, n);
    const long g = gapStart_;
    shortCopy(s.data(), text_.data() + g, n);
    if (wide_) std::fill_n(wideFormats_.data() + g, n, attr.format);
    else std::fill_n(formats_.data() + g, n, static_cast<std::uint16_t>(attr.format));
    if (auxOn_) std::fill_n(aux_.data() + g, n, attr.aux);
    commit(n);
    ++version;
  }

  // Inserts s at pos as insertPlain does, but written at the gap's end: the
  // gap stays at pos, so an insertion further back moves the gap over the
  // text between the two only, not over this one again (a walk backwards
  // through a story inserting as it goes).
  // A growth makes the gap `ahead` long at least.
  void insertBehindGap(long pos, std::u16string_view s, CharAttr attr, long ahead = 0) {
    if (attr.aux != 0 && !auxOn_) auxOn();
    if (attr.format > kNarrowFormat && !wide_) widen();
    const auto n = static_cast<long>(s.size());
    if (firstMark != kNoMark && pos <= firstMark) firstMark += n;
    prepare(pos, n, ahead);
    const long at = gapStart_ + gapLength_ - n;
    shortCopy(s.data(), text_.data() + at, n);
    if (wide_) std::fill_n(wideFormats_.data() + at, n, attr.format);
    else std::fill_n(formats_.data() + at, n, static_cast<std::uint16_t>(attr.format));
    if (auxOn_) std::fill_n(aux_.data() + at, n, attr.aux);
    gapLength_ -= n;
    ++version;
  }

  long gapLength() const { return gapLength_; }
  // Moves the gap to pos and makes it n long at least.
  void reserveGap(long pos, long n) { prepare(pos, n, n); }

  // Gives [a, b) the format `format` (ids kept as they are elsewhere).
  void fillFormat(long a, long b, std::uint32_t format) {
    if (!wide_ && format > kNarrowFormat) widen();
    const auto fill = [&](long from, long to) {
      if (wide_) std::fill(wideFormats_.data() + from, wideFormats_.data() + to, format);
      else std::fill(formats_.data() + from, formats_.data() + to, static_cast<std::uint16_t>(format));
    };
    const long g = gapStart_;
    if (a < g) fill(a, std::min(b, g));
    if (b > g) fill(std::max(a, g) + gapLength_, b + gapLength_);
  }

  void insertRaw(long pos, std::u16string_view s, const CharAttr* attrs) {
    if (!auxOn_ && std::any_of(attrs, attrs + s.size(), [](const CharAttr& a) { return a.aux != 0; })) auxOn();
    if (!wide_ && std::any_of(attrs, attrs + s.size(), [](const CharAttr& a) { return a.format > kNarrowFormat; }))
      widen();
    noteMarks(pos, s);
    prepare(pos, static_cast<long>(s.size()));
    for (std::size_t i = 0; i < s.size(); ++i) {
      text_[gapStart_ + i] = s[i];
      setFormatAt(gapStart_ + i, attrs[i].format);
      if (auxOn_) aux_[gapStart_ + i] = attrs[i].aux;
    }
    commit(static_cast<long>(s.size()));
  }

  // Makes the span [start, end) part of a field's code: writes a begin mark
  // and `before` at `start`, `after` and an end mark at `end`, and gives the
  // span attr.aux; what insertRaw(end, after + end mark, attr), then
  // insertRaw(start, begin mark + before, attr) make, with the span set
  // between them. `before` and `after` hold no field mark. The span crosses
  // the gap once, and the gap ends on the side the edits come from: after
  // the end mark for a run of edits going forwards; for one going backwards
  // (the batch), before the begin mark, both parts written at the far end
  // of the gap, so that the next edit further back moves the gap over the
  // text between the two spans only.
  void wrapRaw(long start, long end, std::u16string_view before, std::u16string_view after, CharAttr attr) {
    if (attr.aux != 0 && !auxOn_) auxOn();
    if (attr.format > kNarrowFormat && !wide_) widen();
    // The new begin mark is the first mark at or after `start`, and every
    // mark before `start` stays where it is.
    firstMark = std::min(firstMark, start);
    const auto lb = static_cast<long>(before.size()) + 1, la = static_cast<long>(after.size()) + 1;
    const long n = end - start;
    if (gapStart_ >= end) {
      prepare(end, lb + la);
      writeMarked(gapStart_ + gapLength_ - la, after, kFieldEnd, false, attr);
      gapLength_ -= la;
      moveGap(start);
      if (auxOn_) shortFill(aux_.data() + gapStart_ + gapLength_, n, attr.aux);
      writeMarked(gapStart_ + gapLength_ - lb, before, kFieldBegin, true, attr);
      gapLength_ -= lb;
    } else {
      prepare(start, lb + la);
      writeMarked(gapStart_, before, kFieldBegin, true, attr);
      commit(lb);
      moveGap(gapStart_ + n);
      if (auxOn_) shortFill(aux_.data() + (gapStart_ - n), n, attr.aux);
      writeMarked(gapStart_, after, kFieldEnd, false, attr);
      commit(la);
    }
  }

  // Whether every character of [a, b), which stands on one side of the gap
  // (see contiguous), has the attributes of the first.
  bool sameAttrs(long a, long b) const {
    const long p = phys(a), q = p + (b - a);
    const auto same = [&](const auto& lane) {
      const auto v = lane[static_cast<std::size_t>(p)];
      for (long i = p + 1; i < q; ++i)
        if (lane[static_cast<std::size_t>(i)] != v) return false;
      return true;
    };
    return (wide_ ? same(wideFormats_) : same(formats_)) && (!auxOn_ || same(aux_));
  }

  // A growth made here sizes the gap for the rest of a run of such edits
  // going backwards through the story (the batch of fields above the
  // words): at the rate the story grew since the run began, for the text
  // still before the gap. The text behind the gap moves at each growth, and
  // it is the run's own work: one growth early in the run moves little and
  // serves the rest of it.
  void makeRoom(long n, CharAttr attr) {
    if (attr.aux != 0 && !auxOn_) auxOn();
    if (attr.format > kNarrowFormat && !wide_) widen();
    // An edit after the last one's place begins a new run.
    if (gapStart_ > runAt_) {
      runFrom_ = gapStart_;
      runLength_ = length();
      runSized_ = false;
    }
    runAt_ = gapStart_;
    const auto ahead = [&] {
      if (!(runFrom_ > gapStart_ && length() > runLength_)) return 0L;
      const double rate = static_cast<double>(length() - runLength_) / static_cast<double>(runFrom_ - gapStart_);
      return static_cast<long>(
          std::min(rate * static_cast<double>(gapStart_) * 1.5, 8.0 * static_cast<double>(length())));
    };
    if (gapLength_ >= n) {
      // Once the run has gone some way, a gap that will not last it out
      // grows at once, while the text behind it is still short (a long
      // story loaded with room to spare would otherwise grow only when
      // that room is used up, and move much of itself then).
      if (runSized_ || runFrom_ - gapStart_ < kSizeRunAfter) return;
      runSized_ = true;
      const long want = ahead();
      if (gapLength_ < want / 2) prepare(gapStart_, want, want);
      return;
    }
    runSized_ = true;
    prepare(gapStart_, n, ahead());
  }

  void eraseRaw(long a, long b) {
    if (firstMark != kNoMark) {
      if (firstMark >= b) firstMark -= b - a;
      else if (firstMark > a) firstMark = a;
    }
    moveGap(a);
    gapLength_ += b - a;
  }

  // Bookkeeping after text was added (+1) or removed (-1).
  void noteText(std::u16string_view s, int sign) {
    ++version;
    for (char16_t c : s) {
      if (c == kFieldBegin) fieldCount += sign;
      else if (c == kCellMark) cellMarks += sign;
    }
  }

  // The rule of moveForInsert, inline: an edit visits every live anchor.
  void moveAnchorsForInsert(long at, long n) {
    for (Anchor* a = anchors; a; a = a->next_)
      if (a->pos > at) a->pos += n;
  }
  void moveAnchorsForErase(long s, long e) {
    for (Anchor* a = anchors; a; a = a->next_) a->pos = moveForErase(a->pos, s, e);
  }

  void link(Anchor& a) {
    a.prev_ = nullptr;
    a.next_ = anchors;
    if (anchors) anchors->prev_ = &a;
    anchors = &a;
  }
  void unlink(Anchor& a) {
    if (a.prev_) a.prev_->next_ = a.next_;
    else if (anchors == &a) anchors = a.next_;
    if (a.next_) a.next_->prev_ = a.prev_;
    a.prev_ = a.next_ = nullptr;
  }
  void detachAll() {
    for (Anchor* a = anchors; a;) {
      Anchor* n = a->next_;
      a->prev_ = a->next_ = nullptr;
      a->story_ = -1;
      a = n;
    }
    anchors = nullptr;
  }

  void checkBuffer() const {
    if (text_.size() != (wide_ ? wideFormats_.size() : formats_.size()) || (auxOn_ && aux_.size() != text_.size()))
      throw std::logic_error("text and attributes out of step");
    if (gapStart_ < 0 || gapStart_ > length() || gapLength_ < 0)
      throw std::logic_error("gap outside the buffer");
  }

 private:
  void noteMarks(long pos, std::u16string_view s) {
    if (firstMark != kNoMark && pos <= firstMark) firstMark += static_cast<long>(s.size());
    for (std::size_t i = 0; i < s.size(); ++i)
      if (s[i] == kFieldBegin || s[i] == kFieldSeparator || s[i] == kFieldEnd) {
        firstMark = std::min(firstMark, pos + static_cast<long>(i));
        break;
      }
  }

  long phys(long i) const { return i < gapStart_ ? i : i + gapLength_; }

  // Copies n elements between non-overlapping places; the few characters of
  // a word go element by element instead of through a library call.
  // Up to 32 bytes go as two fixed-size copies that may overlap each other
  // (a few register moves).
  template <class T>
  static void shortCopy(const T* from, T* to, long n) {
    const auto bytes = static_cast<std::size_t>(n) * sizeof(T);
    auto* d = reinterpret_cast<unsigned char*>(to);
    const auto* f = reinterpret_cast<const unsigned char*>(from);
    if (bytes >= 16 && bytes <= 32) {
      std::memcpy(d, f, 16);
      std::memcpy(d + bytes - 16, f + bytes - 16, 16);
    } else if (bytes >= 8 && bytes < 16) {
      std::memcpy(d, f, 8);
      std::memcpy(d + bytes - 8, f + bytes - 8, 8);
    } else if (bytes >= 4 && bytes < 8) {
      std::memcpy(d, f, 4);
      std::memcpy(d + bytes - 4, f + bytes - 4, 4);
    } else if (bytes < 4) {
      for (std::size_t i = 0; i < bytes; ++i) d[i] = f[i];
    } else {
      std::memcpy(d, f, bytes);
    }
  }

  void moveGap(long pos) {
    if (pos < gapStart_) {
      long n = gapStart_ - pos;
      // Moving by less than the gap's length: source and target do not
      // overlap (the usual case, a walk from one word to the one before).
      if (n <= gapLength_) {
        lanes([&](auto& a) { shortCopy(a.data() + pos, a.data() + pos + gapLength_, n); });
      } else {
        lanes([&](auto& a) {
          std::copy_backward(a.begin() + pos, a.begin() + gapStart_, a.begin() + gapStart_ + gapLength_);
        });
      }
      gapStart_ -= n;
      // The text the gap has passed over is gap now: a run of edits going
      // backwards through a long story gives its pages back as it goes, a
      // stretch at a time, so the story holds its text once, not the text
      // as it was loaded as well.
      if (passed_ - gapStart_ >= kGiveBackStep) {
        const long to = std::min(passed_, gapStart_ + gapLength_);
        lanes([&](auto& a) { a.discard(static_cast<std::size_t>(gapStart_), static_cast<std::size_t>(to)); });
        passed_ = gapStart_;
      }
    } else if (pos > gapStart_) {
      long n = pos - gapStart_;
      if (n <= gapLength_) {
        lanes([&](auto& a) { shortCopy(a.data() + gapStart_ + gapLength_, a.data() + gapStart_, n); });
      } else {
        lanes([&](auto& a) {
          std::copy(a.begin() + gapStart_ + gapLength_, a.begin() + gapStart_ + gapLength_ + n, a.begin() + gapStart_);
        });
      }
      gapStart_ += n;
      passed_ = std::max(passed_, gapStart_);
    }
  }

  // Moves the gap to pos and makes it hold n characters at least; a growth
  // makes it `ahead` long at least as well.
  void prepare(long pos, long n, long ahead = 0) {
    moveGap(pos);
    if (gapLength_ < n) {
      const long len = length();
      // Doubling: a story that grows by a long run of edits is grown a few
      // times in all. The arrays grow in place; the text after the gap
      // moves to the new end. When the gap stands in the front half (a run
      // of edits going backwards from the end leaves everything it did
      // behind the gap), each growth moves most of the story, so the story
      // grows fourfold instead: the gap's pages cost nothing until they
      // are written, and one such move fewer saves more than its copy.
      const long tail = len - gapStart_;
      const long grow = tail > gapStart_ ? 3 * len : len;
      const long newGap = std::max<long>({n + 64, grow + 64, ahead});
      const std::size_t size = static_cast<std::size_t>(len + newGap);
      const std::size_t oldSize = text_.size();
      try {
        lanes([&](auto& a) { a.resize(size); });
      } catch (...) {
        lanes([&](auto& a) { a.resize(oldSize); });  // shrinks: the arrays stay in step
        throw;
      }
      // Where the tail was and is no more is gap now: its pages go back.
      const auto from = static_cast<std::size_t>(gapStart_ + gapLength_);
      const auto to = static_cast<std::size_t>(std::min(gapStart_ + newGap, gapStart_ + gapLength_ + tail));
      lanes([&](auto& a) {
        std::memmove(a.data() + gapStart_ + newGap, a.data() + gapStart_ + gapLength_,
                     static_cast<std::size_t>(tail) * sizeof(a[0]));
        a.discard(from, to);
      });
      gapLength_ = newGap;
    }
  }
  // Writes s into the gap at its start, every character with attr (the
  // room is there), and closes the gap over it.
  void put(std::u16string_view s, CharAttr attr) {
    std::copy(s.begin(), s.end(), text_.data() + gapStart_);
    if (wide_) std::fill_n(wideFormats_.data() + gapStart_, s.size(), attr.format);
    else std::fill_n(formats_.data() + gapStart_, s.size(), static_cast<std::uint16_t>(attr.format));
    if (auxOn_) std::fill_n(aux_.data() + gapStart_, s.size(), attr.aux);
    commit(static_cast<long>(s.size()));
  }
  // The n = s.size() + 1 characters of s with a mark before it (`markFirst`)
  // or after it, written at physical index p (inside the gap).
  void writeMarked(long p, std::u16string_view s, char16_t mark, bool markFirst, CharAttr attr) {
    const auto n = static_cast<long>(s.size()) + 1;
    text_[static_cast<std::size_t>(markFirst ? p : p + n - 1)] = mark;
    shortCopy(s.data(), text_.data() + p + (markFirst ? 1 : 0), n - 1);
    if (wide_) shortFill(wideFormats_.data() + p, n, attr.format);
    else shortFill(formats_.data() + p, n, static_cast<std::uint16_t>(attr.format));
    if (auxOn_) shortFill(aux_.data() + p, n, attr.aux);
  }
  // Fills n elements with v, 16 bytes at a time (the last block may overlap
  // the one before it) instead of element by element.
  template <class T>
  static void shortFill(T* to, long n, T v) {
    constexpr long k = 16 / sizeof(T);
    if (n < k) {
      for (long i = 0; i < n; ++i) to[i] = v;
      return;
    }
    T block[k];
    for (long i = 0; i < k; ++i) block[i] = v;
    long i = 0;
    for (; i + k <= n; i += k) std::memcpy(to + i, block, sizeof(block));
    if (i < n) std::memcpy(to + n - k, block, sizeof(block));
  }
  void commit(long n) {
    gapStart_ += n;
    gapLength_ -= n;
    passed_ = std::max(passed_, gapStart_);
  }

  // Every array of the buffer, in step: the text, the formats, and the
  // second word of the attributes once one is not 0.
  template <class F>
  void lanes(F&& f) {
    f(text_);
    if (wide_) f(wideFormats_);
    else f(formats_);
    if (auxOn_) f(aux_);
  }
  void setFormatAt(long p, std::uint32_t format) {
    if (wide_) wideFormats_[p] = format;
    else formats_[p] = static_cast<std::uint16_t>(format);
  }
  // A format id past 16 bits: the formats go to 32 bits each, for good.
  void widen() {
    wideFormats_.resize(formats_.size());
    const auto copy = [&](long from, long to) {
      for (long p = from; p < to; ++p) wideFormats_[p] = formats_[p];
    };
    copy(0, gapStart_);
    copy(gapStart_ + gapLength_, static_cast<long>(formats_.size()));
    RawArray<std::uint16_t>().swap(formats_);
    wide_ = true;
  }
  // Gives the story its second attribute word, 0 for every character so far.
  void auxOn() {
    aux_.resize(text_.size());
    if (!aux_.mapped()) std::fill(aux_.begin(), aux_.end(), 0);
    auxOn_ = true;
  }

  RawArray<char16_t> text_;
  // Format ids in 16 bits while they fit (a document rarely has more than
  // 65535 formats), then in 32. A story whose characters all have aux 0 (no
  // field, footnote, object or table in it) keeps no aux: 4 bytes a
  // character in all, text included, instead of 10.
  static constexpr std::uint32_t kNarrowFormat = 0xFFFF;
  RawArray<std::uint16_t> formats_;
  RawArray<std::uint32_t> wideFormats_;
  bool wide_ = false;
  RawArray<std::int32_t> aux_;
  bool auxOn_ = false;
  long gapStart_ = 0;
  long gapLength_ = 0;
  // [gapStart_, passed_) is gap whose pages may still be held (what the gap
  // moved back over since they were last given back).
  long passed_ = 0;
  // The run of makeRoom's edits (see there): where the gap stood and how
  // long the story was at its first, where the gap stood at its last.
  long runFrom_ = -1;
  long runLength_ = 0;
  long runAt_ = -1;
  bool runSized_ = false;  // the run's gap was sized for the rest of it
  static constexpr long kSizeRunAfter = 64 * 1024;
  static constexpr long kGiveBackStep = 64 * 1024;
};

}  // namespace sonavel::host
