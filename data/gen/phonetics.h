// Phonetic transcriptions of the dictionary generator: a small phone model
// between espeak-ng's phoneme mnemonics (or the IPA of the hand-written
// tables) and the VUD letters of the dictionary's old and new notations.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sonavel::dictdata {

enum class PhoneKind {
  Vowel,       // a syllable nucleus: monophthong, diphthong or triphthong
  SyllabicL,   // a syllabic l after a consonant, also a nucleus
  Consonant,
  Primary,     // primary stress mark, before the syllable it stresses
  Secondary,   // secondary stress mark
  Variant,     // "," between variants of one reading
  Alternative, // ";" between readings
};

// One phone, named by its IPA symbol ("ɔː", "aɪə", "tʃ", "ˈ", ",", ...).
struct Phone {
  PhoneKind kind;
  std::string ipa;
  bool operator==(const Phone&) const = default;
};

using Phones = std::vector<Phone>;

// Thrown for a mnemonic or IPA symbol the generator does not know.
struct UnknownSymbol {
  std::string symbol;
  std::string context;
};

// espeak-ng's output for one word in mnemonic mode with "|" between phonemes
// (stress marks "'" and "," glued to their vowel) -> phones of one reading,
// with the British fix-ups applied: stress at the start of its syllable, the
// reduced vowels and linking r of a British dictionary, syllabic l.
// With the spelling given, a linking r is kept only where the spelling has
// an r for it (espeak-ng writes ˈdrɔːrɪŋ for drawing).
Phones fromEspeak(std::string_view mnemonics, std::string_view spelling = {});

// A hand-written IPA transcription ("ˈrekɔːd;rɪˈkɔːd", "ə,eɪ") -> phones, taken
// as written (stress marks where the writer put them).
Phones fromIpa(std::string_view ipa);

// Phones -> IPA text, the inverse of fromIpa.
std::string toIpa(const Phones& phones);

// VUD letters of the old notation. A short o that the old-to-new conversion
// could not reach (after an ɔː or ɔɪ, which ends its scan of "C") is written
// with the second form "R", so that converting this text gives the new one.
std::string toOldVud(const Phones& phones);
// VUD letters of the new notation, rendered directly from the phones.
std::string toNewVud(const Phones& phones);

bool isNucleus(const Phone& p);

// One reading without its stress marks: the phones, and for each phone the
// stress of its syllable when it is a nucleus (0, 1 primary, 2 secondary).
struct Syllables {
  Phones seq;
  std::vector<int> level;
};
Syllables unmark(const Phones& reading);

// The marks put back, each before the longest legal onset among the
// consonants since the previous nucleus; for a nucleus at or after `floor`
// never before the floor (a morpheme boundary no onset crosses: ʌnˈeɪbl).
Phones mark(const Syllables& syllables, std::size_t floor = 0);

// The number of syllable nuclei of one reading.
int nucleusCount(const Phones& phones, std::size_t begin, std::size_t end);

// Whether a consonant sequence (IPA symbols) can begin an English syllable.
bool legalOnset(const std::vector<std::string>& consonants);

}  // namespace sonavel::dictdata
