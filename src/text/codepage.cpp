#include "text/codepage.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <vector>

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

std::u16string decodeCodePage(std::string_view bytes, const std::string& codePage) {
  UConverter* c = converter(codePage);
  UErrorCode status = U_ZERO_ERROR;
  // Every invalid or unmapped byte sequence becomes U+FFFD.
  ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
  // ICU substitutes with the converter's own substitution character for
  // some code pages (U+001A); that becomes U+FFFD too, unless the input
  // holds that byte itself (then U+001A may be the byte's own character).
  const bool ownSubstitutes = bytes.find('\x1a') == std::string_view::npos;
  // Converted straight into a string the size of the input (one unit per
  // byte at most for the usual code pages), grown only for the others: not
  // a zero-filled buffer twice the input's size, as the worst case needs.
  std::u16string out(bytes.size() + 16, u'\0');
  const char* source = bytes.data();
  const char* sourceEnd = source + bytes.size();
  std::size_t used = 0;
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
  out.resize(used);
  if (U_FAILURE(status)) throw std::runtime_error("代码页转换失败");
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
