// Fonts for this process: the phonetic font of the add-in folder made
// available through fontconfig, as the add-in registers it at connection.
#pragma once

#include <filesystem>
#include <string_view>

namespace sonavel::platform {

// The phonetic font's file and family.
inline constexpr std::u16string_view kPhoneticFontFile = u"VedivuvoV.ttf";
inline constexpr std::string_view kPhoneticFontFamily = "Vokalith";

// Adds a font file to the fonts this process sees (fontconfig's application
// fonts; the desktop's toolkit and PDF output then find it). False when the
// file is missing or not a font. Never throws: a missing font only means
// that text shows in a substitute font.
bool addFontResource(const std::filesystem::path& file);
// The same on a thread of its own, for a program that goes on meanwhile
// (fontconfig reads its whole configuration first, some milliseconds): the
// font calls of this file wait for it before they run, and so does the
// process's exit.
void addFontResourceInBackground(const std::filesystem::path& file);

// The file fontconfig would use for the family, or an empty path when no
// installed or added font has exactly that family.
std::filesystem::path fontFileOf(std::string_view family);

}  // namespace sonavel::platform
