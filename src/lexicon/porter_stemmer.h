// Reduces an English word the lexicon does not list to a form it does list,
// following the Porter stemming steps, with the lexicon consulted inside step 1
// and after every step. Only a listed form is ever returned.
#pragma once

#include <string>
#include <string_view>

namespace sonavel::lexicon {

class LexiconStore;

class porterAlgo {  // no state between calls
 public:
  // The lexicon must outlive the stemmer. The stemmer does not load it: the
  // caller loads the dictionaries (LexiconStore::LoadDict) before stemming.
  explicit porterAlgo(const LexiconStore& lexicon);

  // The listed form the word reduces to, or the empty text. The word is
  // expected trimmed and lower-cased; a word of 2 characters or fewer, or of
  // more than 255, gives the empty text.
  std::u16string porterAlgorithm(std::u16string_view word) const;

 private:
  const LexiconStore& lexicon_;
};

}  // namespace sonavel::lexicon
