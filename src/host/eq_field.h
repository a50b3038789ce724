// The equation field's array form, as the add-in writes it above or below a
// word: "eq \a \ac \co 1\vs 0\hs 0(first,second)", drawn as one column with
// the first element on top.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sonavel::host {

struct EqArray {
  std::vector<std::u16string> elements;  // top to bottom (one column)
  int columns = 1;                        // \co n
};

// The array of an "eq \a ..." field code, or nothing when the code is not
// an array equation. Elements are split at top-level commas; "\," is a
// literal comma and parentheses nest.
std::optional<EqArray> parseEqArray(std::u16string_view code);

}  // namespace sonavel::host
