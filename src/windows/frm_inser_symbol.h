// The phonetic symbol chart frmInserSymbol: twenty keyboard letters, each
// above the symbol the phonetic font draws for it, in a small window that
// stays in front. The add-in object binds to the chart's Load and
// QueryUnload: while the chart is open, every insertion point the user moves
// to gets the phonetic font, so what is typed next comes out as phonetic
// symbols.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "ui/controls.h"
#include "ui/form.h"

namespace sonavel::windows {

// The letters of the cells 0 to 19.
inline constexpr std::u16string_view kChartLetters = u"ABDFgIJNQRTUVWZ[\\57:";
inline constexpr int kChartCells = 20;
// What the phonetic font draws for each cell's letter, as Unicode IPA.
inline constexpr std::array<std::u16string_view, 20> kChartSymbols = {
    u"æ", u"ɑ", u"ɒ", u"ʃ", u"ɡ", u"ɪ", u"ʊ", u"ŋ", u"ʌ", u"ɔ",
    u"ð", u"ʊ", u"ʒ", u"θ", u"ɛ", u"ə", u"ɜ", u"ˈ", u"ˌ", u"ː"};
// The left edges of the ten columns, in twips.
inline constexpr std::array<int, 10> kColumnLefts = {240, 825, 1410, 1995, 2580, 3165, 3750, 4335, 4935, 5520};
// The vertical lines between the columns.
inline constexpr std::array<int, 9> kColumnLines = {720, 1320, 1920, 2520, 3120, 3720, 4320, 4920, 5520};
inline constexpr int kCellSize = 375;
// The font of the symbols (the phonetic font's family).
inline constexpr std::u16string_view kSymbolFont = u"Vokalith";

class FrmInserSymbol : public ui::Form {
 public:
  FrmInserSymbol();

  // Decoration first, so that the cells are drawn over it.
  ui::ControlArray<ui::Frame> fraBand{*this, u"fraBand", 2};
  ui::ControlArray<ui::Line> linColumn{*this, u"linColumn", static_cast<int>(kColumnLines.size())};
  // The letter to type ("宋体" 15 pt, black) and the symbol it gives (the
  // phonetic font 15 pt, blue).
  ui::ControlArray<ui::Label> lblSymTip{*this, u"lblSymTip", kChartCells};
  ui::ControlArray<ui::Label> lblSymb{*this, u"lblSymb", kChartCells};

 protected:
  void Load() override;
};

}  // namespace sonavel::windows
