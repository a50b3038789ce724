#include "windows/frm_inser_symbol.h"

#include <exception>

#include "host/application.h"

namespace sonavel::windows {

FrmInserSymbol::FrmInserSymbol() : Form(u"frmInserSymbol", u"音标符号对照表") {
  setSize(6180, 2295);
  for (int band = 0; band < 2; ++band) fraBand[band].move(120, band * 1080, 5955, 1095);
  for (int i = 0; i < linColumn.count(); ++i) {
    const int x = kColumnLines[static_cast<std::size_t>(i)];
    linColumn[i].setPoints(x, 120, x, 2055);
  }
  for (int i = 0; i < kChartCells; ++i) {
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

SymbolChart::SymbolChart(host::Application& app) : app_(app) {}

SymbolChart::~SymbolChart() { release(); }

void SymbolChart::show() {
  FrmInserSymbol& form = slot_.instance();
  bind(form);
  form.show(ui::Modeless);
}

void SymbolChart::bind(FrmInserSymbol& form) {
  if (form_ == &form) return;
  release();
  form_ = &form;
  onLoad_ = form.events.Load.connect([this] { ifrmInserSymbol_Load(); });
  onQueryUnload_ = form.events.QueryUnload.connect(
      [this](bool& cancel, ui::UnloadMode mode) { ifrmInserSymbol_QueryUnload(cancel, mode); });
}

void SymbolChart::release() {
  if (!form_) return;
  form_->events.Load.disconnect(onLoad_);
  form_->events.QueryUnload.disconnect(onQueryUnload_);
  form_ = nullptr;
}

void SymbolChart::switchFont(host::Selection& sel) {
  try {
    if (sel.type() == 1) sel.font().setName(std::u16string(kSymbolFont));
  } catch (const std::exception&) {
    // No document, or a selection the host cannot format: nothing to switch.
  }
}

void SymbolChart::ifrmInserSymbol_Load() {
  try {
    switchFont(app_.selection());
  } catch (const std::exception&) {
    // Without a document window there is no insertion point.
  }
}

void SymbolChart::ifrmInserSymbol_QueryUnload(bool&, ui::UnloadMode) { release(); }

void SymbolChart::wdApp_WindowSelectionChange(host::Selection& Sel) {
  if (bound()) switchFont(Sel);
}

}  // namespace sonavel::windows
