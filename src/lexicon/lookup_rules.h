// The pure rules of phonetic lookup: dictionary fields, the default
// transcription, and the spoken ending an inflected word adds to its stem's
// transcription. No lexicon, settings or document here, so every rule is
// testable on its own.
//
// Transcriptions are in VUD letters. A phonetic field may hold alternatives
// separated by ";" and, within one alternative, variants separated by ",".
#pragma once

#include <string>
#include <string_view>

namespace sonavel::lexicon {

// True when the transcription ends in a voiceless consonant: p t k f s, W (θ)
// or F (ʃ), exact case. The empty text counts as voiceless.
bool IStheendofQFY(std::u16string_view strS);

// Field n (from 0) of a "|"-separated dictionary value, untrimmed; the empty
// text beyond the end (and for a negative n).
std::u16string_view valueField(std::u16string_view value, long long n);

// Leading and trailing U+0020 removed.
std::u16string_view trimSpaces(std::u16string_view s);

// The default transcription: the text before the first ";", and within that
// before the first ",".
std::u16string_view defaultPhonetic(std::u16string_view p);

// The word without one leading and then one trailing apostrophe.
std::u16string_view stripApostrophes(std::u16string_view word);

// The word with its typographic apostrophes (U+2019, and U+2018 as word
// processors put it before a word) written as "'", so that "it’s" is found
// like "it's".
std::u16string straightApostrophes(std::u16string_view word);

// Text that annotation leaves as it stands, neither looked up nor marked as
// not found: a run without a letter (12, 2024, 4.50) and an address (a URL,
// an e-mail address, a domain name).
bool notAWord(std::u16string_view text);

// True when the transcription ends in a sibilant sound (s z ʃ ʒ, and so tʃ
// and dʒ): the plural and possessive ending is then spoken /ɪz/.
bool endsInSibilant(std::u16string_view phonetic);

// What the last letter of a word says about its inflection.
enum class Inflection {
  None = 0,
  Plural = 1,       // -s
  Past = 2,         // -d
  Progressive = 3,  // -g (-ing)
  Comparative = 4,  // -r (-er)
  Superlative = 5,  // -t (-est)
  Adverb = 6,       // -y (-ly)
};

// The kind of the word's last character, ignoring letter case.
Inflection inflectionOf(std::u16string_view word);

// The letter doubled before -ing, -er, -est: "r" after a stem ending in "r" or
// "re", else "g" after a stem ending in "g", else nothing.
std::u16string_view doublingLetter(std::u16string_view stem);

// The spoken ending that one variant of the stem's transcription takes.
// `word` is the inflected word (lower case, apostrophes removed); its last
// three characters decide the dental (-ded -ted) case. `variant` decides the
// rest by its last sound: /ɪz/ after a sibilant ("churches", "judges",
// "boss's"), /s/ after another voiceless consonant, /z/ otherwise.
// `newStyle` writes the short i as "I" (new notation) instead of "i".
std::u16string spokenEnding(Inflection kind, std::u16string_view word, std::u16string_view stem,
                            std::u16string_view variant, bool newStyle);

// The inflected word's transcription built from its stem's: the spoken
// ending goes onto every variant of every alternative (";" and "," kept),
// each judged by its own last sound. Spaces around a variant stay where they
// were, the ending goes after its last letter. An empty variant among others
// stays empty; an empty transcription as a whole takes the bare ending.
// Kind None gives the empty text.
std::u16string inflectPhonetic(std::u16string_view stemPhonetic, std::u16string_view word,
                               std::u16string_view stem, bool newStyle);

}  // namespace sonavel::lexicon
