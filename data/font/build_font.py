#!/usr/bin/python3
"""Builds the phonetic font VedivuvoV.ttf (family "Vokalith").

The font is DejaVu Sans (Debian's fonts-dejavu-core), cut down to the Latin,
IPA and punctuation ranges and given a new character map: each phonetic
letter of the VUD encoding is drawn with the glyph of its IPA symbol, every
other printable character with its own glyph, and the same glyphs are also
reachable at U+F020-U+F0FF, where word processors store the letters of a
symbol font. The Bitstream Vera / Arev licence of DejaVu allows modified
fonts only under a name without "Bitstream", "Vera", "Arev" or "Tavmjong
Bah", so every name of the font is replaced; the copyright and licence
entries stay as the licence requires.

Usage: build_font.py [SOURCE.ttf] [OUTPUT.ttf]
"""
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

SOURCE = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
FAMILY = "Vokalith"
VERSION = "Version 1.0; glyphs of DejaVu Sans 2.37"

# VUD letter -> the IPA symbol it stands for.
VUD = {
    "T": 0x00F0,  # ð
    "I": 0x026A,  # ɪ
    "A": 0x00E6,  # æ
    "N": 0x014B,  # ŋ
    "B": 0x0251,  # ɑ
    "D": 0x0252,  # ɒ
    "C": 0x0254,  # ɔ
    "R": 0x0254,  # ɔ (second form)
    "E": 0x0259,  # ə
    "[": 0x0259,  # ə (second form)
    "Z": 0x025B,  # ɛ
    "F": 0x0283,  # ʃ
    "Q": 0x028C,  # ʌ
    "V": 0x0292,  # ʒ
    "W": 0x03B8,  # θ
    "7": 0x02CC,  # ˌ secondary stress
    "5": 0x02C8,  # ˈ primary stress
    "^": 0x0261,  # ɡ
    "g": 0x0261,  # ɡ
    "J": 0x028A,  # ʊ
    "U": 0x028A,  # ʊ
    "\\": 0x025C,  # ɜ
    "M": 0x025C,  # ɜ (how "\" is written inside field codes)
    ":": 0x02D0,  # ː length mark
}

KEEP = (
    list(range(0x20, 0x7F))
    + list(range(0xA0, 0x250))  # Latin-1, Latin Extended-A/B
    + list(range(0x250, 0x370))  # IPA extensions, modifier letters, combining marks
    + [0x375, 0x3B8]
    + list(range(0x2000, 0x2070))  # general punctuation
    + [0x20AC, 0x2122, 0xFFFD]
)


def build(source, output):
    font = TTFont(source, recalcTimestamp=False)
    options = subset.Options()
    options.layout_features = ["*"]
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.notdef_outline = True
    options.glyph_names = True
    options.recalc_timestamp = False
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=KEEP)
    subsetter.subset(font)

    base = dict(font.getBestCmap())
    mapping = dict(base)
    for letter, ipa in VUD.items():
        mapping[ord(letter)] = base[ipa]
    for code in range(0x20, 0x100):
        if code in mapping:
            mapping[0xF000 + code] = mapping[code]
    for table in font["cmap"].tables:
        if table.isUnicode():
            if table.format == 4:
                table.cmap = {c: g for c, g in mapping.items() if c <= 0xFFFF}
            else:
                table.cmap = dict(mapping)

    names = font["name"]
    for record in list(names.names):
        if record.nameID in (1, 4, 16):
            names.setName(FAMILY, record.nameID, record.platformID, record.platEncID, record.langID)
        elif record.nameID in (2, 17):
            names.setName("Regular", record.nameID, record.platformID, record.platEncID, record.langID)
        elif record.nameID == 3:
            names.setName(FAMILY + " 1.0", 3, record.platformID, record.platEncID, record.langID)
        elif record.nameID == 5:
            names.setName(VERSION, 5, record.platformID, record.platEncID, record.langID)
        elif record.nameID == 6:
            names.setName(FAMILY, 6, record.platformID, record.platEncID, record.langID)
        elif record.nameID in (8, 9, 11, 12):
            names.removeNames(nameID=record.nameID)
    font["head"].created = font["head"].modified = 0x7C25B080  # fixed, so builds are reproducible
    font["OS/2"].achVendID = "NONE"
    font.save(output)


def check(output):
    font = TTFont(output)
    family = font["name"].getDebugName(1)
    cmap = font.getBestCmap()
    assert family == FAMILY, family
    for letter, ipa in VUD.items():
        assert cmap[ord(letter)] == cmap[ipa], letter
        assert cmap[0xF000 + ord(letter)] == cmap[ipa], letter
    for record in font["name"].names:
        text = str(record)
        if record.nameID not in (0, 13, 14):
            for banned in ("Bitstream", "Vera", "DejaVu", "Arev", "Tavmjong"):
                assert banned not in text or record.nameID == 5, (record.nameID, text)


if __name__ == "__main__":
    source = sys.argv[1] if len(sys.argv) > 1 else SOURCE
    output = sys.argv[2] if len(sys.argv) > 2 else "VedivuvoV.ttf"
    build(source, output)
    check(output)
    print(output)
