// The defaults of Range::insertAfterWithFormats (the insertion, then each
// piece's properties through the range's font, one call each) and of
// Font::set (the setters one by one) and of Fields::addWithFormats (the
// field, then its code's pieces through the code's font).
#include <algorithm>

#include "host/document.h"

namespace sonavel::host {

void Range::insertAfterWithFormats(const std::u16string& text, std::span<const PieceFormat> pieces) {
  insertAfter(text);
  if (text.empty() || pieces.empty()) return;
  // The range covers the new text; its last characters are the text even
  // when it covered more before the insertion.
  const long end = this->end();
  const long start = end - static_cast<long>(text.size());
  const long covered = this->start();
  const auto n = static_cast<long>(text.size());
  try {
    for (const PieceFormat& p : pieces) {
      const long a = std::clamp(p.offset, 0L, n), b = std::clamp(p.offset + p.length, a, n);
      setRange(start + a, start + b);
      Font& f = font();
      if (p.name) f.setName(std::u16string(*p.name));
      if (p.nameAscii) f.setNameAscii(std::u16string(*p.nameAscii));
      if (p.color) f.setColor(*p.color);
      if (p.size) f.setSize(*p.size);
    }
  } catch (...) {
    setRange(covered, end);
    throw;
  }
  setRange(covered, end);
}

void Font::set(const Properties& p) {
  if (p.name) setName(std::u16string(*p.name));
  if (p.nameAscii) setNameAscii(std::u16string(*p.nameAscii));
  if (p.color) setColor(*p.color);
  if (p.size) setSize(*p.size);
}

std::shared_ptr<Field> Fields::addWithFormats(const RangePtr& range, const std::u16string& code,
                                              std::span<const PieceFormat> pieces) {
  std::shared_ptr<Field> field = add(range, -1, code, false);
  if (!field || pieces.empty()) return field;
  RangePtr c = field->code();
  const long base = c->start(), n = static_cast<long>(code.size());
  for (const PieceFormat& p : pieces) {
    const long a = std::clamp(p.offset, 0L, n), b = std::clamp(p.offset + p.length, a, n);
    c->setRange(base + a, base + b);
    c->font().set({p.name, p.nameAscii, p.color, p.size});
  }
  return field;
}

}  // namespace sonavel::host
