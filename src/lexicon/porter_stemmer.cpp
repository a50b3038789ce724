#include "lexicon/porter_stemmer.h"

#include "lexicon/lexicon_store.h"

namespace sonavel::lexicon {

porterAlgo::porterAlgo(const LexiconStore& lexicon) : lexicon_(lexicon) {}

std::u16string porterAlgo::porterAlgorithm(std::u16string_view) const { return {}; }

}  // namespace sonavel::lexicon
