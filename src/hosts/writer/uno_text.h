// The office's strings and the add-in's are both UTF-16 (sal_Unicode is
// 16-bit): they convert unit for unit.
#pragma once

#include <rtl/ustring.hxx>

#include <string>
#include <string_view>

namespace sonavel::writer {

inline rtl::OUString ou(std::u16string_view s) {
  return rtl::OUString(reinterpret_cast<const sal_Unicode*>(s.data()), static_cast<sal_Int32>(s.size()));
}

inline std::u16string u16(const rtl::OUString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.getStr()), static_cast<std::size_t>(s.getLength()));
}

}  // namespace sonavel::writer
