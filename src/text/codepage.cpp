#include "text/codepage.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace sonavel::text {

namespace {

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter openConverter(const std::string& name) {
  UErrorCode status = U_ZERO_ERROR;
  Converter c(ucnv_open(name.c_str(), &status));
  if (U_FAILURE(status) || !c) throw std::runtime_error("未知的代码页: " + name);
  return c;
}

// The converter of that code page, opened once per thread and kept: a batch
// run encodes a few words for every word it records, and opening a
// converter costs far more than converting a word. Reset to its initial
// state for each use; callers set the callbacks they need.
UConverter* converter(const std::string& name) {
  struct Kept {
    std::string name;
    Converter converter;
  };
  thread_local std::vector<Kept> kept;
  for (Kept& k : kept)
    if (k.name == name) {
      ucnv_reset(k.converter.get());
      return k.converter.get();
    }
  Converter c = openConverter(name);
  kept.push_back(Kept{name, std::move(c)});
  return kept.back().converter.get();
}

std::string describe(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

}  // namespace

std::string codePageName() {
  const char* env = std::getenv("SONAVEL_CODEPAGE");
  return (env && *env) ? std::string(env) : std::string("windows-936");
}

std::u16string decodeCodePage(std::string_view bytes) { return decodeCodePage(bytes, codePageName()); }

namespace {

// ICU's conversion of a whole buffer (or of a piece that ends where the
// converter is back in its initial state), appended to `out` from `used`.
// Every invalid or unmapped byte sequence becomes U+FFFD. ICU substitutes
// with the converter's own substitution character for some code pages
// (U+001A); that becomes U+FFFD too when `ownSubstitutes` (the input does
// not hold that byte itself, which would be its own character).
std::size_t icuDecode(UConverter* c, std::string_view bytes, bool ownSubstitutes, std::u16string& out,
                      std::size_t used) {
  UErrorCode status = U_ZERO_ERROR;
  ucnv_reset(c);
  ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
  const char* source = bytes.data();
  const char* sourceEnd = source + bytes.size();
  if (out.size() < used + bytes.size() + 16) out.resize(used + bytes.size() + 16);
  for (;;) {
    status = U_ZERO_ERROR;
    UChar* start = reinterpret_cast<UChar*>(out.data()) + used;
    UChar* target = start;
    ucnv_toUnicode(c, &target, reinterpret_cast<UChar*>(out.data()) + out.size(), &source, sourceEnd, nullptr, true,
                   &status);
    if (ownSubstitutes) std::replace(reinterpret_cast<char16_t*>(start), reinterpret_cast<char16_t*>(target), u'\x1a', u'\xfffd');
    used = static_cast<std::size_t>(target - reinterpret_cast<UChar*>(out.data()));
    if (status != U_BUFFER_OVERFLOW_ERROR) break;
    out.resize(out.size() + (sourceEnd - source) * 2 + 16);
  }
  if (U_FAILURE(status)) throw std::runtime_error("代码页转换失败");
  return used;
}

// The double-byte characters of windows-936 as ICU decodes them, read from
// ICU once per process: for lead byte 0x81-0xFE and trail byte 0x40-0xFE the
// one UTF-16 unit of a valid pair, or 0 where ICU gives anything else (an
// invalid or unmapped pair). Decoding then needs ICU only for those.
struct DoubleByteTable {
  bool usable = false;  // bytes 0x00-0x7F are ASCII and the table was read
  char16_t unit[126][191] = {};
};

const DoubleByteTable& windows936() {
  static const DoubleByteTable table = [] {
    DoubleByteTable t;
    UErrorCode status = U_ZERO_ERROR;
    Converter c(ucnv_open("windows-936", &status));
    if (U_FAILURE(status) || !c) return t;
    ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
    // Every pair followed by a line end, which puts the converter back in
    // its initial state whatever the pair was; then the 128 single bytes.
    std::string in;
    in.reserve(126 * 191 * 3 + 128);
    for (int lead = 0x81; lead <= 0xFE; ++lead)
      for (int trail = 0x40; trail <= 0xFE; ++trail) {
        in += static_cast<char>(lead);
        in += static_cast<char>(trail);
        in += '\n';
      }
    const std::size_t singles = in.size();
    for (int b = 0; b < 0x80; ++b) in += static_cast<char>(b);
    // At most one unit per byte in this code page (were it more, the table
    // is not used).
    std::vector<UChar> out(in.size());
    std::vector<int32_t> offsets(out.size());
    UChar* target = out.data();
    const char* source = in.data();
    status = U_ZERO_ERROR;
    ucnv_toUnicode(c.get(), &target, out.data() + out.size(), &source, in.data() + in.size(), offsets.data(), true,
                   &status);
    if (U_FAILURE(status)) return t;
    const std::size_t units = static_cast<std::size_t>(target - out.data());
    // How many units came from each pair, and from each of its bytes.
    std::vector<std::uint8_t> fromLead(126 * 191), fromTrail(126 * 191);
    std::vector<char16_t> first(126 * 191);
    int asciiSeen = 0;
    for (std::size_t u = 0; u < units; ++u) {
      const auto at = static_cast<std::size_t>(offsets[u]);
      if (at >= singles) {
        const std::size_t b = at - singles;
        if (out[u] != b || static_cast<int>(b) != asciiSeen) return t;  // not ASCII, as assumed
        ++asciiSeen;
        continue;
      }
      const std::size_t pair = at / 3;
      if (at % 3 == 0) {
        if (fromLead[pair]++ == 0) first[pair] = out[u];
      } else if (at % 3 == 1) {
        ++fromTrail[pair];
      }
    }
    if (asciiSeen != 0x80) return t;
    for (std::size_t pair = 0; pair < 126 * 191; ++pair) {
      const char16_t u = first[pair];
      if (fromLead[pair] == 1 && fromTrail[pair] == 0 && u != 0xFFFD && u != 0x1A && !U16_IS_SURROGATE(u))
        t.unit[pair / 191][pair % 191] = u;
    }
    t.usable = true;
    return t;
  }();
  return table;
}

// windows-936 (GBK) without ICU for what most text is: ASCII, eight or
// sixteen bytes at a time, and valid pairs from the table. Anything else
// (a byte that is neither, an invalid or unmapped pair, 0x80, 0xFF, a lead
// byte at the end) goes to ICU from there up to two ASCII bytes in a row,
// after which ICU is surely back in its initial state: the result is ICU's
// own for the whole buffer.
std::u16string decodeWindows936(std::string_view bytes, const DoubleByteTable& table, UConverter* c) {
  const bool ownSubstitutes = bytes.find('\x1a') == std::string_view::npos;
  const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::u16string out(n + 16, u'\0');
  // Room for one unit per byte left, and sixteen to spare: ASCII and pairs
  // never give more units than they take bytes, ICU's pieces are made room for.
  std::size_t i = 0, o = 0;
  while (i < n) {
    char16_t* dst = out.data();
#ifdef __SSE2__
    // The ASCII up to the next other byte: all sixteen widened, the units
    // past that byte overwritten by what follows.
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= n) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + o), _mm_unpacklo_epi8(v, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + o + 8), _mm_unpackhi_epi8(v, zero));
      const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(v));
      const unsigned ascii = bits ? static_cast<unsigned>(__builtin_ctz(bits)) : 16;
      i += ascii;
      o += ascii;
      if (bits) break;
    }
    if (i >= n) break;
#endif
    // One character: ASCII (the last few bytes), a valid pair, or a piece
    // for ICU.
    const unsigned char b = src[i];
    if (b < 0x80) {
      dst[o++] = b;
      ++i;
      continue;
    }
    if (b >= 0x81 && b <= 0xFE && i + 1 < n) {
      const unsigned char trail = src[i + 1];
      if (trail >= 0x40 && trail <= 0xFE) {
        if (const char16_t u = table.unit[b - 0x81][trail - 0x40]) {
          dst[o++] = u;
          i += 2;
          continue;
        }
      }
    }
    std::size_t j = i + 3;
    while (j <= n && !(src[j - 1] < 0x80 && src[j - 2] < 0x80)) ++j;
    j = std::min(j, n);
    o = icuDecode(c, bytes.substr(i, j - i), ownSubstitutes, out, o);
    i = j;
    if (out.size() < o + (n - i) + 16) out.resize(o + (n - i) + 16);
  }
  out.resize(o);
  return out;
}

}  // namespace

std::u16string decodeCodePage(std::string_view bytes, const std::string& codePage) {
  UConverter* c = converter(codePage);
  if (codePage == "windows-936") {
    const DoubleByteTable& table = windows936();
    if (table.usable) return decodeWindows936(bytes, table, c);
  }
  // Converted straight into a string the size of the input (one unit per
  // byte at most for the usual code pages), grown only for the others: not
  // a zero-filled buffer twice the input's size, as the worst case needs.
  std::u16string out;
  out.resize(icuDecode(c, bytes, bytes.find('\x1a') == std::string_view::npos, out, 0));
  return out;
}

std::string encodeCodePage(std::u16string_view text) { return encodeCodePage(text, codePageName()); }

namespace {

// Converts the whole text with the given from-Unicode callback; `source`
// tells where the conversion stopped when it failed.
std::string fromUnicode(UConverter* c, std::u16string_view text, UConverterFromUCallback callback,
                        UErrorCode& status, const UChar*& source) {
  status = U_ZERO_ERROR;
  ucnv_setFromUCallBack(c, callback, nullptr, nullptr, nullptr, &status);
  status = U_ZERO_ERROR;
  std::string out;
  out.resize(text.size() * static_cast<std::size_t>(ucnv_getMaxCharSize(c)) + 16);
  char* target = out.data();
  source = reinterpret_cast<const UChar*>(text.data());
  const UChar* sourceEnd = source + text.size();
  ucnv_fromUnicode(c, &target, target + out.size(), &source, sourceEnd, nullptr, true, &status);
  out.resize(static_cast<std::size_t>(target - out.data()));
  return out;
}

}  // namespace

std::string encodeCodePage(std::u16string_view text, const std::string& codePage) {
  UConverter* c = converter(codePage);
  UErrorCode status;
  const UChar* source;
  std::string out = fromUnicode(c, text, UCNV_FROM_U_CALLBACK_STOP, status, source);
  if (U_FAILURE(status)) {
    // `source` has advanced past the offending character.
    std::size_t at = static_cast<std::size_t>(source - reinterpret_cast<const UChar*>(text.data()));
    char32_t bad = at > 0 ? text[at - 1] : 0;
    if (at >= 2 && U16_IS_TRAIL(text[at - 1]) && U16_IS_LEAD(text[at - 2]))
      bad = static_cast<char32_t>(U16_GET_SUPPLEMENTARY(text[at - 2], text[at - 1]));
    throw EncodeError("字符 " + describe(bad) + " 无法用代码页 " + codePage + " 保存", bad);
  }
  return out;
}

std::string encodeCodePageLossy(std::u16string_view text, const std::string& codePage) {
  UConverter* c = converter(codePage);
  UErrorCode status;
  const UChar* source;
  std::string out = fromUnicode(c, text, UCNV_FROM_U_CALLBACK_SKIP, status, source);
  if (U_FAILURE(status)) throw std::runtime_error("代码页转换失败");
  return out;
}

std::size_t codePagePrefixFitting(std::u16string_view text, std::size_t maxBytes) {
  Converter c = openConverter(codePageName());
  std::size_t used = 0, i = 0;
  while (i < text.size()) {
    std::size_t n = U16_IS_LEAD(text[i]) && i + 1 < text.size() && U16_IS_TRAIL(text[i + 1]) ? 2 : 1;
    char buf[8];
    UErrorCode status = U_ZERO_ERROR;
    ucnv_reset(c.get());
    int32_t len = ucnv_fromUChars(c.get(), buf, sizeof buf, reinterpret_cast<const UChar*>(text.data() + i),
                                  static_cast<int32_t>(n), &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) len = 1;
    if (used + static_cast<std::size_t>(len) > maxBytes) break;
    used += static_cast<std::size_t>(len);
    i += n;
  }
  return i;
}

}  // namespace sonavel::text
