/*
 * Lays out twenty cells in two rows of ten, a letter label above a symbol label in each. Load puts
 * the same letter into both labels; only the font set in the constructor makes the lower one a
 * phonetic symbol.
 */
#include "windows/frm_inser_symbol.h"

namespace sonavel::windows {

FrmInserSymbol::FrmInserSymbol() : Form(u"frmInserSymbol", u"音标符号对照表") {
  setSize(6180, 2295);
  for (int band = 0; band < 2; ++band) fraBand[band].move(120, band * 1080, 5955, 1095);
  for (int i = 0; i < linColumn.count(); ++i) {
    const int x = kColumnLines[static_cast<std::size_t>(i)];
    linColumn[i].setPoints(x, 120, x, 2055);
  }
  for (int i = 0; i < kChartCells; ++i) {
    // Cell 13, for example, takes column 3 (left edge 1995) of the lower row, with its letter at
    // 1200 and its symbol at 1560.
    const int left = kColumnLefts[static_cast<std::size_t>(i % 10)];
    const bool lower = i >= 10;
    ui::Label& tip = lblSymTip[i];
    tip.move(left, lower ? 1200 : 240, kCellSize, kCellSize);
    tip.setFont(ui::Font{u"宋体", 15});
    tip.setForeColor(ui::kBlack);
    tip.setAlignment(ui::Alignment::Center);
    ui::Label& symbol = lblSymb[i];
    symbol.move(left, lower ? 1560 : 600, kCellSize, kCellSize);
    symbol.setFont(ui::Font{std::u16string(kSymbolFont), 15});
    symbol.setForeColor(ui::kBlue);
    symbol.setAlignment(ui::Alignment::Center);
  }
}

void FrmInserSymbol::Load() {
  setTopmost(true);
  for (int i = 0; i < kChartCells; ++i) {
    const std::u16string letter(1, kChartLetters[static_cast<std::size_t>(i)]);
    lblSymb[i].setCaption(letter);
    lblSymTip[i].setCaption(letter);
  }
}

}  // namespace sonavel::windows
