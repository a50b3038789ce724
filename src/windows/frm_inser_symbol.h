// The phonetic symbol chart frmInserSymbol: twenty keyboard letters, each
// above the symbol the phonetic font draws for it, in a small window that
// stays in front. While the chart is open, every insertion point the user
// moves to gets the phonetic font, so what is typed next comes out as
// phonetic symbols.
//
// The form holds the fixed content; SymbolChart is the add-in object's side
// of it (opening, the font switch, following the selection, the release
// when the window closes).
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "ui/controls.h"
#include "ui/form.h"

namespace sonavel::host {
class Application;
class Selection;
}  // namespace sonavel::host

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

// The add-in object's side of the chart: its event-bound reference
// ifrmInserSymbol.
class SymbolChart {
 public:
  explicit SymbolChart(host::Application& app);
  ~SymbolChart();
  SymbolChart(const SymbolChart&) = delete;
  SymbolChart& operator=(const SymbolChart&) = delete;

  // The toolbar's "音标符号对照表": creates the chart when it is not open,
  // binds ifrmInserSymbol to it and shows it without blocking. While it is
  // open, binds it again and brings it forward (its load does not run again).
  void show();

  // Whether ifrmInserSymbol is bound (the chart is open).
  bool bound() const { return form_ != nullptr; }
  ui::FormSlot<FrmInserSymbol>& frmInserSymbol() { return slot_; }

  // The chart's load as the add-in object sees it: the insertion point gets
  // the phonetic font; a text selection is left alone.
  void ifrmInserSymbol_Load();
  // The chart is closing: the chart's events no longer reach the add-in.
  void ifrmInserSymbol_QueryUnload(bool& Cancel, ui::UnloadMode UnloadMode);

  // The add-in's selection-change handler calls this first: while the chart
  // is bound, an insertion point gets the phonetic font. Errors are ignored.
  void wdApp_WindowSelectionChange(host::Selection& Sel);

 private:
  void bind(FrmInserSymbol& form);
  void release();
  // Sets the phonetic font when `sel` is an insertion point; ignores errors.
  static void switchFont(host::Selection& sel);

  host::Application& app_;
  ui::FormSlot<FrmInserSymbol> slot_;
  FrmInserSymbol* form_ = nullptr;  // the bound chart
  ui::Connection onLoad_ = 0, onQueryUnload_ = 0;
};

}  // namespace sonavel::windows
