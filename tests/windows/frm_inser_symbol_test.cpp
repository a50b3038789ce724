/*
 * Checks the symbol chart form twice over: once for its layout and captions, and once, when
 * FreeType is available, for the truth of what it shows. The first test loads the form on a
 * headless screen and reads its controls. The second needs no form and compares the chart's letter
 * and symbol tables with the glyphs in the font file.
 */
#include "windows/frm_inser_symbol.h"

#include <gtest/gtest.h>

#include "ui/headless.h"

#ifdef SONAVEL_HAVE_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

namespace sonavel::windows {
namespace {

TEST(FrmInserSymbol, TwentyCellsInTwoBandsOfTen) {
  ui::HeadlessBackend screen;
  FrmInserSymbol f;
  f.load();
  EXPECT_EQ(f.caption(), u"音标符号对照表");
  EXPECT_TRUE(f.topmost());
  EXPECT_EQ(f.width(), 6180);
  EXPECT_EQ(f.height(), 2295);
  ASSERT_EQ(f.lblSymb.count(), 20);
  ASSERT_EQ(f.lblSymTip.count(), 20);
  EXPECT_EQ(f.lblSymTip[4].caption(), u"g");
  EXPECT_EQ(f.lblSymb[16].caption(), u"\\");
  struct Cell {
    int index, left, tipTop, symbolTop;
  };
  // Columns step by 585, so cell 4 is at 240 + 4 * 585 = 2580 and cell 16, seventh in the second
  // band, at 240 + 6 * 585 = 3750. The last column is at 5520, off that step. The second band lies
  // 960 lower.
  const Cell cells[] = {{0, 240, 240, 600}, {4, 2580, 240, 600}, {9, 5520, 240, 600},
                        {10, 240, 1200, 1560}, {16, 3750, 1200, 1560}, {19, 5520, 1200, 1560}};
  for (const Cell& c : cells) {
    SCOPED_TRACE(c.index);
    const ui::Label& tip = f.lblSymTip[c.index];
    const ui::Label& symbol = f.lblSymb[c.index];
    EXPECT_EQ(tip.rect(), (ui::Rect{c.left, c.tipTop, 375, 375}));
    EXPECT_EQ(symbol.rect(), (ui::Rect{c.left, c.symbolTop, 375, 375}));
    // Both labels hold the same character; only the font makes the lower one appear as a phonetic
    // symbol.
    EXPECT_EQ(tip.caption(), symbol.caption());
    EXPECT_EQ(tip.font(), (ui::Font{u"宋体", 15}));
    EXPECT_EQ(symbol.font(), (ui::Font{u"Vokalith", 15}));
    EXPECT_EQ(tip.foreColor(), ui::kBlack);
    EXPECT_EQ(symbol.foreColor(), 0xFF0000);
    EXPECT_EQ(symbol.alignment(), ui::Alignment::Center);
  }
  std::u16string letters;
  for (int i = 0; i < 20; ++i) letters += f.lblSymTip[i].caption();
  EXPECT_EQ(letters, u"ABDFgIJNQRTUVWZ[\\57:");
  EXPECT_EQ(f.fraBand[1].rect(), (ui::Rect{120, 1080, 5955, 1095}));
  EXPECT_EQ(f.linColumn.count(), 9);
  EXPECT_EQ(f.linColumn[0].x1(), 720);
  EXPECT_EQ(f.linColumn[8].x2(), 5520);
}

#ifdef SONAVEL_HAVE_FREETYPE
// The chart says what the font draws: each letter's glyph is its symbol's glyph.
TEST(FrmInserSymbol, TheSymbolsAreWhatThePhoneticFontDraws) {
  FT_Library lib = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(lib, SONAVEL_FONT, 0, &face), 0);
  for (int i = 0; i < kChartCells; ++i) {
    const char16_t letter = kChartLetters[static_cast<std::size_t>(i)];
    const std::u16string_view symbol = kChartSymbols[static_cast<std::size_t>(i)];
    ASSERT_EQ(symbol.size(), 1u);
    FT_UInt drawn = FT_Get_Char_Index(face, letter);
    // Index 0 means the font lacks the character. Without this check, a letter and symbol both
    // missing would compare equal and pass.
    EXPECT_NE(drawn, 0u) << i;
    EXPECT_EQ(drawn, FT_Get_Char_Index(face, symbol[0])) << "cell " << i;
  }
  // The face goes first, because closing the library also destroys the faces still open in it.
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}
#endif

}  // namespace
}  // namespace sonavel::windows
