#include "host/search.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "host/field_scan.h"

namespace sonavel::host {

namespace {

[[noreturn]] void invalid() { throw HostError("查找内容中的通配符表达式无效"); }

void appendCode(std::u16string& out, char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\x{%X}", static_cast<unsigned>(c));
  for (const char* p = buf; *p; ++p) out.push_back(static_cast<char16_t>(*p));
}

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// ^nnn at s[i] (s[i] == '^'): the character code, i moved past it.
bool caretCode(std::u16string_view s, std::size_t& i, char32_t& code) {
  std::size_t j = i + 1;
  if (j >= s.size() || !isDigit(s[j])) return false;
  long v = 0;
  while (j < s.size() && isDigit(s[j]) && v < 0x10000) v = v * 10 + (s[j++] - u'0');
  if (v <= 0 || v > 0xFFFF) invalid();
  code = static_cast<char32_t>(v);
  i = j;
  return true;
}

// One character of a set or a literal: \x (wildcard syntax only), ^nnn, ^p,
// ^t, ^^, or itself.
char32_t literalAt(std::u16string_view s, std::size_t& i, bool backslash = true) {
  char16_t c = s[i];
  if (c == u'\\' && backslash) {
    if (i + 1 >= s.size()) invalid();
    i += 2;
    return s[i - 1];
  }
  if (c == u'^') {
    char32_t code;
    if (caretCode(s, i, code)) return code;
    if (i + 1 < s.size()) {
      char16_t n = s[i + 1];
      if (n == u'p') { i += 2; return kParagraphMark; }
      if (n == u't') { i += 2; return kTab; }
      if (n == u'^') { i += 2; return u'^'; }
    }
  }
  ++i;
  return c;
}

// A character set of the wildcard syntax, "[...]" or "[!...]".
struct CharSet {
  bool negate = false;
  std::vector<std::pair<char32_t, char32_t>> ranges;  // as written, lo <= hi
};

// The set starting at s[i] (s[i] == '['); i moves past its "]".
CharSet parseSet(std::u16string_view s, std::size_t& i) {
  CharSet cs;
  std::size_t j = i + 1;
  cs.negate = j < s.size() && s[j] == u'!';
  if (cs.negate) ++j;
  while (true) {
    if (j >= s.size()) invalid();
    if (s[j] == u']' && !cs.ranges.empty()) break;
    if (s[j] == u']') invalid();  // an empty set
    char32_t lo = literalAt(s, j);
    char32_t hi = lo;
    if (j + 1 < s.size() && s[j] == u'-' && s[j + 1] != u']') {
      ++j;
      hi = literalAt(s, j);
      if (hi < lo) invalid();
    }
    cs.ranges.push_back({lo, hi});
  }
  i = j + 1;
  return cs;
}

}  // namespace

std::u16string translateWildcards(std::u16string_view s) {
  if (s.empty()) invalid();
  std::u16string out;
  bool haveItem = false;  // something a repetition can apply to
  int groups = 0, open = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    char16_t c = s[i];
    if (c == u'[') {
      CharSet cs = parseSet(s, i);
      std::u16string set = cs.negate ? u"[^" : u"[";
      for (auto [lo, hi] : cs.ranges) {
        appendCode(set, lo);
        if (hi != lo) {
          set.push_back(u'-');
          appendCode(set, hi);
        }
      }
      set.push_back(u']');
      out += set;
      haveItem = true;
    } else if (c == u'{') {
      if (!haveItem) invalid();
      std::size_t j = i + 1;
      long lo = -1, hi = -1;
      bool comma = false;
      auto number = [&](long& v) {
        if (j >= s.size() || !isDigit(s[j])) return;
        v = 0;
        while (j < s.size() && isDigit(s[j])) {
          v = v * 10 + (s[j++] - u'0');
          if (v > 255) invalid();
        }
      };
      number(lo);
      if (j < s.size() && s[j] == u',') {
        comma = true;
        ++j;
        number(hi);
      }
      if (j >= s.size() || s[j] != u'}') invalid();
      if (lo < 0) lo = 0;
      if (comma && hi >= 0 && hi < lo) invalid();
      if (!comma && lo == 0) invalid();
      std::u16string rep = u"{";
      for (char ch : std::to_string(lo)) rep.push_back(static_cast<char16_t>(ch));
      if (comma) {
        rep.push_back(u',');
        if (hi >= 0)
          for (char ch : std::to_string(hi)) rep.push_back(static_cast<char16_t>(ch));
      }
      rep.push_back(u'}');
      out += rep;
      i = j + 1;
      haveItem = false;
    } else if (c == u'@') {
      if (!haveItem) invalid();
      out += u"+";
      ++i;
      haveItem = false;
    } else if (c == u'*') {
      // A run of "*" matches what one does; as one it cannot backtrack
      // through every way of sharing the text among them (ten took seconds
      // on a line of text).
      out += u".*?";
      while (i < s.size() && s[i] == u'*') ++i;
      haveItem = false;
    } else if (c == u'?') {
      out += u".";
      ++i;
      haveItem = true;
    } else if (c == u'<') {
      out += u"\\b(?=[\\p{L}\\p{N}])";
      ++i;
      haveItem = false;
    } else if (c == u'>') {
      out += u"(?<=[\\p{L}\\p{N}])\\b";
      ++i;
      haveItem = false;
    } else if (c == u'(') {
      out += u"(";
      ++open, ++groups;
      if (groups > 9) invalid();
      ++i;
      haveItem = false;
    } else if (c == u')') {
      if (open == 0) invalid();
      --open;
      out += u")";
      ++i;
      haveItem = true;
    } else if (c == u']' || c == u'}') {
      invalid();
    } else {
      appendCode(out, literalAt(s, i));
      haveItem = true;
    }
  }
  if (open != 0) invalid();
  return out;
}

std::u16string translatePlain(std::u16string_view s, bool matchByte) {
  std::u16string out;
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t c = literalAt(s, i, false);
    if (c == u'\'') {
      out += u"['\\x{2018}\\x{2019}";
      if (!matchByte) out += u"\\x{FF07}";
      out += u"]";
    } else if (!matchByte && c >= 0x21 && c <= 0x7E) {
      out += u"[";
      appendCode(out, c);
      appendCode(out, c + 0xFEE0);
      out += u"]";
    } else if (!matchByte && c >= 0xFF01 && c <= 0xFF5E) {
      out += u"[";
      appendCode(out, c - 0xFEE0);
      appendCode(out, c);
      out += u"]";
    } else {
      appendCode(out, c);
    }
  }
  return out;
}

std::vector<std::pair<long, long>> visibleSegments(DocumentModel& doc, StoryId story, long from,
                                                   long to) {
  std::vector<std::pair<long, long>> out;
  visibleSegments(doc, story, from, to, out);
  return out;
}

namespace {

// A match never spans the end of a table cell or row: the segments are cut
// at each cell mark, which (with the paragraph mark before it) is in none.
void splitAtCellMarks(DocumentModel& doc, StoryId story, std::vector<std::pair<long, long>>& out) {
  if (doc.cellMarkCount(story) == 0 || out.empty()) return;
  std::vector<std::pair<long, long>> cut;
  for (auto [s, e] : out) {
    std::u16string_view v = doc.view(story, s, e);
    long start = s;
    for (long i = s; i < e; ++i) {
      if (v[i - s] != kCellMark) continue;
      long end = i > start && v[i - 1 - s] == kParagraphMark ? i - 1 : i;
      if (end > start) cut.push_back({start, end});
      start = i + 1;
    }
    if (e > start) cut.push_back({start, e});
  }
  out.swap(cut);
}

}  // namespace

void visibleSegments(DocumentModel& doc, StoryId story, long from, long to,
                     std::vector<std::pair<long, long>>& out) {
  out.clear();
  if (from >= to) return;
  // No field mark before `to`: no field is open at `from` or begins in the
  // span (a batch going backwards searches before the fields it has made).
  if (doc.fieldCount(story) == 0 || doc.firstFieldMark(story) >= to) {
    out.push_back({from, to});
    splitAtCellMarks(doc, story, out);
    return;
  }
  struct Level {
    bool inResult;
    bool showCodes;
    bool hidden() const { return showCodes ? inResult : !inResult; }
  };
  std::vector<Level> stack;
  long hidden = 0;
  for (const OpenField& o : fieldsOpenAt(doc, story, from, false)) {
    stack.push_back({o.inResult, o.showCodes});
    if (stack.back().hidden()) ++hidden;
  }
  std::u16string_view v = doc.view(story, from, to);
  long segStart = -1;
  auto close = [&](long at) {
    if (segStart >= 0 && at > segStart) out.push_back({segStart, at});
    segStart = -1;
  };
  for (long i = from; i < to; ++i) {
    char16_t c = v[i - from];
    if (c == kFieldBegin) {
      close(i);
      stack.push_back({false, doc.fieldShowCodes(story, i)});
      if (stack.back().hidden()) ++hidden;
    } else if (c == kFieldSeparator) {
      close(i);
      if (!stack.empty()) {
        if (stack.back().hidden()) --hidden;
        stack.back().inResult = true;
        if (stack.back().hidden()) ++hidden;
      }
    } else if (c == kFieldEnd) {
      close(i);
      if (!stack.empty()) {
        if (stack.back().hidden()) --hidden;
        stack.pop_back();
      }
    } else if (hidden == 0 && segStart < 0) {
      segStart = i;
    }
  }
  close(to);
  splitAtCellMarks(doc, story, out);
}

std::u16string expandReplacement(std::u16string_view r, bool wildcards, const Match& m,
                                 DocumentModel& doc, StoryId story) {
  std::u16string out;
  std::size_t i = 0;
  while (i < r.size()) {
    char16_t c = r[i];
    if (wildcards && c == u'\\' && i + 1 < r.size() && r[i + 1] >= u'1' && r[i + 1] <= u'9') {
      std::size_t g = r[i + 1] - u'0';
      if (g < m.groups.size() && m.groups[g].first >= 0)
        out += doc.text(story, m.groups[g].first, m.groups[g].second);
      i += 2;
    } else if (wildcards && c == u'\\' && i + 1 < r.size()) {
      out.push_back(r[i + 1]);
      i += 2;
    } else if (c == u'^' && i + 1 < r.size() && r[i + 1] == u'&') {
      out += doc.text(story, m.start, m.end);
      i += 2;
    } else {
      char32_t ch = literalAt(r, i, wildcards);
      if (ch == kFieldBegin || ch == kFieldSeparator || ch == kFieldEnd) ch = u' ';
      out.push_back(static_cast<char16_t>(ch));
    }
  }
  return out;
}

// ---- Searcher ----

// Plain search needs no regular expression: the text is a sequence of
// character classes (case, apostrophe and width variants of each character),
// matched directly, which is several times faster than a case-insensitive
// pattern on a long story.
//
// A pattern that is one character set with a repetition ("[A-Za-z]{1,}",
// "[!^1-龥]@", "[0-9]{2,4}"), the batch annotation's word pattern among
// them, is matched directly too: leftmost, greedy, counted in code points,
// as the regular expression would.
struct Searcher::Impl {
  std::unique_ptr<icu::RegexPattern> pattern;
  std::unique_ptr<icu::RegexMatcher> matcher;
  bool plain = false;
  std::vector<std::u16string> classes;

  bool run = false;
  CharSet set;
  long runMin = 1;
  long runMax = -1;  // -1: no upper bound
  std::uint64_t ascii[2] = {0, 0};  // members below 128, before negation
  // Whether each code unit below U+D800 is a member (negation applied):
  // made at the first backward walk, which tests every character it reads.
  std::vector<std::uint8_t> bmp;

  bool member(char32_t c) const {
    bool in;
    if (c < 128) {
      in = (ascii[c >> 6] >> (c & 63)) & 1;
    } else {
      in = false;
      for (auto [lo, hi] : set.ranges)
        if (c >= lo && c <= hi) {
          in = true;
          break;
        }
    }
    return in != set.negate;
  }
};

namespace {

// The pattern as one set and its repetition (after translateWildcards
// accepted it), when it has that form and needs at least one character.
bool simpleRun(std::u16string_view s, CharSet& set, long& lo, long& hi) {
  if (s.empty() || s[0] != u'[') return false;
  std::size_t i = 0;
  set = parseSet(s, i);
  lo = hi = 1;
  if (i == s.size()) return true;
  if (s[i] == u'@') {
    hi = -1;
    return i + 1 == s.size();
  }
  if (s[i] != u'{') return false;
  ++i;
  auto number = [&](long& v) {
    bool any = false;
    v = 0;
    while (i < s.size() && isDigit(s[i])) v = v * 10 + (s[i++] - u'0'), any = true;
    return any;
  };
  if (!number(lo)) lo = 0;
  if (i < s.size() && s[i] == u',') {
    ++i;
    if (!number(hi)) hi = -1;
  } else {
    hi = lo;
  }
  if (i >= s.size() || s[i] != u'}' || i + 1 != s.size()) return false;
  // An empty match is possible with a minimum of 0: left to the engine.
  return lo >= 1 && (hi < 0 || hi >= lo);
}

// The code point at d[p] and its width; an unpaired surrogate stands for
// itself, as in the regular expression engine.
inline char32_t codePointAt(const char16_t* d, std::size_t n, std::size_t p, std::size_t& w) {
  char16_t c = d[p];
  if (U16_IS_LEAD(c) && p + 1 < n && U16_IS_TRAIL(d[p + 1])) {
    w = 2;
    return U16_GET_SUPPLEMENTARY(c, d[p + 1]);
  }
  w = 1;
  return c;
}

void addVariants(std::u16string& set, char32_t c, bool matchCase) {
  auto add = [&](char32_t x) {
    if (x <= 0xFFFF && set.find(static_cast<char16_t>(x)) == std::u16string::npos)
      set.push_back(static_cast<char16_t>(x));
  };
  add(c);
  if (!matchCase) {
    add(u_tolower(c));
    add(u_toupper(c));
  }
}

std::vector<std::u16string> plainClasses(std::u16string_view s, bool matchCase, bool matchByte) {
  std::vector<std::u16string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t c = literalAt(s, i, false);
    std::u16string set;
    addVariants(set, c, matchCase);
    if (c == u'\'') {
      set += u"\u2018\u2019";
      if (!matchByte) set.push_back(u'\uFF07');
    } else if (!matchByte && c >= 0x21 && c <= 0x7E) {
      addVariants(set, c + 0xFEE0, matchCase);
      for (char16_t x : std::u16string(set))
        if (x >= 0x21 && x <= 0x7E) addVariants(set, x + 0xFEE0, true);
    } else if (!matchByte && c >= 0xFF01 && c <= 0xFF5E) {
      addVariants(set, c - 0xFEE0, matchCase);
    }
    out.push_back(std::move(set));
  }
  return out;
}

bool isWordChar(char16_t c) { return c == u'_' || u_isalnum(c); }

}  // namespace

Searcher::Searcher(const SearchSpec& spec) : spec_(spec), impl_(std::make_unique<Impl>()) {
  if (spec.text.empty()) invalid();
  if (!spec.wildcards) {
    impl_->plain = true;
    impl_->classes = plainClasses(spec.text, spec.matchCase, spec.matchByte);
    if (impl_->classes.empty()) invalid();
    return;
  }
  std::u16string p = translateWildcards(spec.text);
  if (!spec.wholeWord && simpleRun(spec.text, impl_->set, impl_->runMin, impl_->runMax)) {
    impl_->run = true;
    for (auto [lo, hi] : impl_->set.ranges)
      for (char32_t c = lo; c <= hi && c < 128; ++c) impl_->ascii[c >> 6] |= std::uint64_t{1} << (c & 63);
    return;
  }
  if (spec.wholeWord) p = u"(?<![\\p{L}\\p{N}_])(?:" + p + u")(?![\\p{L}\\p{N}_])";
  uint32_t flags = UREGEX_DOTALL;
  if (!spec.wildcards && !spec.matchCase) flags |= UREGEX_CASE_INSENSITIVE;
  UErrorCode status = U_ZERO_ERROR;
  UParseError pe;
  icu::UnicodeString up(false, p.data(), static_cast<int32_t>(p.size()));
  impl_->pattern.reset(icu::RegexPattern::compile(up, flags, pe, status));
  if (U_FAILURE(status)) invalid();
  icu::UnicodeString empty;
  impl_->matcher.reset(impl_->pattern->matcher(empty, status));
  if (U_FAILURE(status)) invalid();

}

Searcher::~Searcher() = default;

Match Searcher::withGroups(Match m) {
  if (m.groups.empty()) m.groups.push_back({m.start, m.end});
  return m;
}

void Searcher::scan(DocumentModel& doc, StoryId story, long from, long to, std::vector<Match>& out,
                    std::size_t limit, bool groups) {
  if (from >= to) return;
  std::u16string_view v = doc.view(story, from, to);
  if (impl_->plain) {
    const auto& cls = impl_->classes;
    const std::size_t m = cls.size();
    const std::u16string& head = cls[0];
    std::size_t found = 0;
    for (std::size_t p = 0; p + m <= v.size();) {
      p = v.find_first_of(head, p);
      if (p == std::u16string_view::npos || p + m > v.size()) break;
      std::size_t k = 1;
      while (k < m && cls[k].find(v[p + k]) != std::u16string::npos) ++k;
      bool hit = k == m;
      if (hit && spec_.wholeWord)
        hit = (p == 0 || !isWordChar(v[p - 1])) && (p + m == v.size() || !isWordChar(v[p + m]));
      if (!hit) {
        ++p;
        continue;
      }
      long s = from + static_cast<long>(p), e = s + static_cast<long>(m);
      out.push_back(groups ? Match{s, e, {{s, e}}} : Match{s, e, {}});
      if (limit && ++found >= limit) break;
      p += m;
    }
    return;
  }
  if (impl_->run) {
    const Impl& im = *impl_;
    const char16_t* d = v.data();
    const std::size_t n = v.size();
    std::size_t found = 0, p = 0, w = 1;
    while (p < n) {
      if (!im.member(codePointAt(d, n, p, w))) {
        p += w;
        continue;
      }
      std::size_t q = p + w;
      long count = 1;
      while (q < n && (im.runMax < 0 || count < im.runMax) && im.member(codePointAt(d, n, q, w))) {
        q += w;
        ++count;
      }
      // Every start inside a run too short gives a shorter one.
      if (count < im.runMin) {
        p = q;
        continue;
      }
      long s = from + static_cast<long>(p), e = from + static_cast<long>(q);
      out.push_back(groups ? Match{s, e, {{s, e}}} : Match{s, e, {}});
      if (limit && ++found >= limit) break;
      p = q;
    }
    return;
  }
  icu::UnicodeString text(false, v.data(), static_cast<int32_t>(v.size()));
  UErrorCode status = U_ZERO_ERROR;
  icu::RegexMatcher& m = *impl_->matcher;
  m.reset(text);
  // A pattern that backtracks without end (such as "(a@)@b") stops with an
  // error instead of holding the program. The limit (in ICU's match steps,
  // about a millisecond each) grows with the text, so an ordinary search of
  // a long story never reaches it.
  m.setTimeLimit(static_cast<int32_t>(std::min<long>(3000 + (to - from) / 50, 1L << 30)), status);
  int32_t pos = 0;
  int32_t n = static_cast<int32_t>(v.size());
  std::size_t found = 0;
  while (pos <= n) {
    bool hit = m.find(pos, status);
    if (status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW) {
      m.reset(icu::UnicodeString());
      throw HostError("查找内容过于复杂，查找已停止");
    }
    if (!hit || U_FAILURE(status)) break;
    int32_t s = m.start(status), e = m.end(status);
    if (e == s) {  // an empty match finds nothing; look further on
      pos = s + 1;
      continue;
    }
    Match match{from + s, from + e, {}};
    int32_t groups = m.groupCount();
    match.groups.reserve(groups + 1);
    for (int32_t g = 0; g <= groups; ++g) {
      int32_t gs = m.start(g, status), ge = m.end(g, status);
      match.groups.push_back(gs < 0 ? std::pair<long, long>{-1, -1}
                                    : std::pair<long, long>{from + gs, from + ge});
    }
    out.push_back(std::move(match));
    if (limit && ++found >= limit) break;
    pos = e;
  }
  m.reset(icu::UnicodeString());
}

std::optional<Match> Searcher::first(DocumentModel& doc, StoryId story, long from, long to, bool groups) {
  found_.clear();
  visibleSegments(doc, story, from, to, segments_);
  for (auto [s, e] : segments_) {
    scan(doc, story, s, e, found_, 1, false);
    if (!found_.empty()) return groups ? withGroups(found_.front()) : found_.front();
  }
  return std::nullopt;
}

std::vector<Match> Searcher::all(DocumentModel& doc, StoryId story, long from, long to) {
  std::vector<Match> found;
  for (auto [s, e] : visibleSegments(doc, story, from, to)) scan(doc, story, s, e, found, 0);
  return found;
}

namespace {

// The last run of members of `im`'s set, at least runMin long, ending at or
// before d[q] (d[0, q) read backwards); start -1 when there is none.
// `reachesStart`: that run, or a run of members too short to match, may go
// on before d[0] (it starts there, or just after a lone trail surrogate there).
template <class Set>
void lastRunIn(const Set& im, const char16_t* d, std::size_t q, long& start, long& end, bool& reachesStart) {
  start = end = -1;
  reachesStart = false;
  // The code point ending just before d[q] and where it starts; UTF-16 reads
  // the same backwards (an unpaired surrogate stands for itself either way).
  auto before = [&](std::size_t at, std::size_t& p) -> char32_t {
    const char16_t c = d[at - 1];
    if (U16_IS_TRAIL(c) && at >= 2 && U16_IS_LEAD(d[at - 2])) {
      p = at - 2;
      return U16_GET_SUPPLEMENTARY(d[at - 2], c);
    }
    p = at - 1;
    return c;
  };
  while (q > 0) {
    // Characters outside the set, mostly spaces and marks between words:
    // those below U+D800 need no surrogate test.
    while (q > 0 && d[q - 1] < 0xD800 && !im.member(d[q - 1])) --q;
    if (q == 0) return;
    std::size_t p;
    if (!im.member(before(q, p))) {
      q = p;
      continue;
    }
    // A run of members ends at q: it reaches back to its first member.
    const std::size_t runEnd = q;
    long count = 1;
    std::size_t s = p, t;
    while (true) {
      // Members below U+D800 are one code point each.
      while (s > 0 && d[s - 1] < 0xD800 && im.member(d[s - 1])) {
        --s;
        ++count;
      }
      if (s == 0 || !im.member(before(s, t))) break;
      s = t;
      ++count;
    }
    reachesStart = s == 0 || (s == 1 && U16_IS_TRAIL(d[0]));
    if (count >= im.runMin) {
      start = static_cast<long>(s);
      end = static_cast<long>(runEnd);
      return;
    }
    if (reachesStart) return;
    q = s;
  }
}

}  // namespace

void Searcher::lastRun(DocumentModel& doc, StoryId story, long from, long to, Match& last, bool& reachesFrom) {
  last.start = last.end = -1;
  reachesFrom = false;
  if (from >= to) return;
  std::u16string_view v = doc.view(story, from, to);
  long s, e;
  lastRunIn(*impl_, v.data(), v.size(), s, e, reachesFrom);
  if (s >= 0) last.start = from + s, last.end = from + e;
}

std::optional<Match> Searcher::last(DocumentModel& doc, StoryId story, long from, long to, bool groups) {
  if (impl_->run && impl_->runMax < 0) {
    // Without an upper bound every match is a whole run of members, which
    // reads the same backwards: the window's segments are read from the
    // last; a run that the window may have cut makes it wider.
    long width = 24;
    while (true) {
      const long ws = std::max(from, to - width);
      visibleSegments(doc, story, ws, to, segments_);
      for (std::size_t i = segments_.size(); i-- > 0;) {
        auto [s, e] = segments_[i];
        const bool cut = i == 0 && s == ws && ws > from;
        Match m;
        bool reachesStart = false;
        lastRun(doc, story, s, e, m, reachesStart);
        if (cut && reachesStart) break;
        if (m.start >= 0) return groups ? withGroups(std::move(m)) : m;
      }
      if (ws == from) return std::nullopt;
      width *= 4;
    }
  }
  // A forward scan started inside the area may begin in the middle of what a
  // scan from `from` would have matched, so the first match of a window that
  // cuts into the text is not trusted; the window widens until a trusted
  // match appears or it reaches `from`.
  long width = 24;
  while (true) {
    long ws = std::max(from, to - width);
    std::vector<Match>& found = found_;
    found.clear();
    std::size_t dropped = 0;
    bool firstSegment = true;
    visibleSegments(doc, story, ws, to, segments_);
    for (auto [s, e] : segments_) {
      scan(doc, story, s, e, found, 0, false);
      // Only the first match of a segment that the window cut is in doubt.
      if (firstSegment && s == ws && ws > from && !found.empty()) dropped = 1;
      firstSegment = false;
    }
    if (found.size() > dropped) return groups ? withGroups(found.back()) : found.back();
    if (ws == from) return std::nullopt;
    width *= 4;
  }
}

bool Searcher::matchesRuns() const { return impl_->run && impl_->runMax < 0; }

void Searcher::walkBack(DocumentModel& doc, StoryId story, long from, long to, std::size_t max,
                        std::vector<std::pair<long, long>>& out) {
  if (max == 0) return;
  // The first step searches the area given; every later one the story
  // before the match just found.
  const std::optional<Match> first = last(doc, story, from, to, false);
  if (!first) return;
  out.emplace_back(first->start, first->end);
  std::size_t added = 1;
  to = first->start;
  from = 0;
  Impl& im = *impl_;
  if (im.bmp.empty()) {
    im.bmp.resize(0xD800);
    for (char32_t c = 0; c < 0xD800; ++c) im.bmp[c] = im.member(c) ? 1 : 0;
  }
  struct Table {
    const Impl& im;
    long runMin;
    bool member(char32_t c) const { return c < 0xD800 ? im.bmp[c] != 0 : im.member(c); }
  } const table{im, im.runMin};
  // A window wide enough for many runs; it widens only when a run reaches
  // its start and nothing was listed in it (the run may go on before it).
  long width = 4096;
  while (added < max && from < to) {
    const long ws = std::max(from, to - width);
    visibleSegments(doc, story, ws, to, segments_);
    bool cut = false;
    std::size_t listed = 0;
    for (std::size_t i = segments_.size(); i-- > 0 && !cut && added < max;) {
      const auto [s, e] = segments_[i];
      const bool mayBeCut = i == 0 && s == ws && ws > from;
      // The segment is read once; its runs come from its end.
      const std::u16string_view v = doc.view(story, s, e);
      std::size_t q = v.size();
      while (q > 0 && added < max) {
        long a, b;
        bool reachesStart = false;
        lastRunIn(table, v.data(), q, a, b, reachesStart);
        if (mayBeCut && reachesStart) {
          cut = true;
          break;
        }
        if (a < 0) break;
        out.emplace_back(s + a, s + b);
        ++added;
        ++listed;
        to = s + a;
        q = static_cast<std::size_t>(a);
      }
    }
    if (added >= max) return;
    if (cut) {
      // The run at the window's start is read again in a window that ends
      // where the listing stopped, wider when nothing more was listed.
      if (listed == 0) width *= 4;
      continue;
    }
    // Everything in [ws, to) is listed: the walk goes on before it.
    if (ws == from) return;
    to = ws;
  }
}

}  // namespace sonavel::host
