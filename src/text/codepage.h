// Conversion between the data files' "ANSI code page" and UTF-16.
//
// The code page is windows-936 (GBK) unless SONAVEL_CODEPAGE names another
// converter ICU knows. Conversion always works on whole buffers: a chunk
// boundary could split a double-byte character.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace sonavel::text {

// The converter name in use (environment read once per call; cheap).
std::string codePageName();

// Decodes a whole buffer. Bytes that are not valid in the code page become
// U+FFFD; the result never loses a line end or the text after a bad byte.
std::u16string decodeCodePage(std::string_view bytes);
std::u16string decodeCodePage(std::string_view bytes, const std::string& codePage);

// Thrown by encodeCodePage when a character cannot be written in the code
// page. `what()` is a Chinese message that names the character.
class EncodeError : public std::runtime_error {
 public:
  EncodeError(const std::string& message, char32_t character)
      : std::runtime_error(message), character_(character) {}
  char32_t character() const { return character_; }

 private:
  char32_t character_;
};

// Encodes a whole text. Never substitutes silently: a character the code
// page lacks throws EncodeError.
std::string encodeCodePage(std::u16string_view text);
std::string encodeCodePage(std::u16string_view text, const std::string& codePage);

// Encodes, dropping the characters the code page lacks (for data that may
// lose a character but never a line, such as generated glosses).
std::string encodeCodePageLossy(std::u16string_view text, const std::string& codePage);

// The number of bytes of each character of `text` in the code page; used to
// cut a value at a byte limit without splitting a double-byte character.
std::size_t codePagePrefixFitting(std::u16string_view text, std::size_t maxBytes);

}  // namespace sonavel::text
