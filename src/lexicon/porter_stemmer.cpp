#include "lexicon/porter_stemmer.h"

#include <array>
#include <cstddef>

#include "lexicon/lexicon_store.h"

namespace sonavel::lexicon {
namespace {

using View = std::u16string_view;

// Longest word the stemmer reduces; a longer one gives the empty text.
constexpr std::size_t kMaxWord = 255;

bool isVowelLetter(char16_t c) { return c == u'a' || c == u'e' || c == u'i' || c == u'o' || c == u'u'; }

// The word being reduced, edited in place in a fixed buffer so that no step
// allocates. No edit grows the word by more than one character beyond its
// original length ("es" -> "" followed by "e" shrinks it; "at" -> "ate" only
// follows a removal of at least two characters).
class Word {
 public:
  explicit Word(View w) : n_(w.size()) { w.copy(buf_.data(), n_); }

  View view() const { return {buf_.data(), n_}; }
  // Counts the edits, so that an unchanged text is not looked up twice.
  unsigned edits() const { return edits_; }
  std::size_t size() const { return n_; }
  char16_t at(std::size_t i) const { return buf_[i]; }
  char16_t last() const { return buf_[n_ - 1]; }

  // The suffix is strictly shorter than the word and equals its end.
  bool endsWith(View suffix) const {
    // The last character first: it rules out most rows of a table at once.
    return suffix.size() < n_ && buf_[n_ - 1] == suffix.back() &&
           View(buf_.data() + n_ - suffix.size(), suffix.size()) == suffix;
  }
  void remove(std::size_t k) {
    n_ -= k;
    ++edits_;
  }
  void append(View s) {
    s.copy(buf_.data() + n_, s.size());
    n_ += s.size();
    ++edits_;
  }
  void replace(View suffix, View with) {
    remove(suffix.size());
    append(with);
  }

 private:
  std::array<char16_t, kMaxWord + 8> buf_;  // only the first n_ are set
  std::size_t n_;
  unsigned edits_ = 0;
};

// Pattern mark of position i of t: a vowel letter, or "y" that is not the
// first character and does not follow a vowel letter, is "v"; all else "c".
bool isV(View t, std::size_t i) {
  char16_t c = t[i];
  if (isVowelLetter(c)) return true;
  return c == u'y' && i > 0 && !isVowelLetter(t[i - 1]);
}

// Measure m: the number of vowel-run / consonant-run pairs.
int measure(View t) {
  int m = 0;
  bool flag = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (isV(t, i)) {
      flag = true;
    } else if (flag) {
      ++m;
      flag = false;
    }
  }
  return m;
}

bool hasVowel(View t) {
  for (std::size_t i = 0; i < t.size(); ++i)
    if (isV(t, i)) return true;
  return false;
}

bool endsWithDoubleConsonant(View t) {
  std::size_t n = t.size();
  if (n < 2) return false;
  char16_t a = t[n - 2], b = t[n - 1];
  if (a != b || isVowelLetter(a)) return false;
  if (a == u'y') return n == 2 || isVowelLetter(t[n - 3]);
  return true;
}

bool endsWithCvc(View t) {
  std::size_t n = t.size();
  if (n < 3) return false;
  char16_t c = t[n - 1];
  if (c == u'w' || c == u'x' || c == u'y') return false;
  return !isV(t, n - 3) && isV(t, n - 2) && !isV(t, n - 1);
}

View without(const Word& w, std::size_t k) { return w.view().substr(0, w.size() - k); }

struct Row {
  View suffix;
  View replacement;
};

constexpr std::array<Row, 7> kStep1{{
    {u"sses", u"ss"},
    {u"ies", u"y"},
    {u"es", u""},
    {u"'s", u""},
    {u"s", u""},
    {u"ly", u""},
    {u"ied", u"y"},
}};
constexpr std::size_t kStep1RowEs = 2;

constexpr std::array<Row, 21> kStep2{{
    {u"ational", u"ate"}, {u"tional", u"tion"}, {u"enci", u"ence"},   {u"anci", u"ance"},
    {u"izer", u"ize"},    {u"bli", u"ble"},     {u"alli", u"al"},      {u"entli", u"ent"},
    {u"eli", u"e"},       {u"ousli", u"ous"},   {u"ization", u"ize"},  {u"ation", u"ate"},
    {u"ator", u"ate"},    {u"alism", u"al"},    {u"iveness", u"ive"},  {u"fulness", u"ful"},
    {u"ousness", u"ous"}, {u"aliti", u"al"},    {u"iviti", u"ive"},    {u"biliti", u"ble"},
    {u"logi", u"log"},
}};

constexpr std::array<Row, 7> kStep3{{
    {u"icate", u"ic"},
    {u"ative", u""},
    {u"alize", u"al"},
    {u"iciti", u"ic"},
    {u"ical", u"ic"},
    {u"ful", u""},
    {u"ness", u""},
}};

constexpr std::array<View, 19> kStep4{
    u"al",  u"ance", u"ence", u"er",  u"ic",  u"able", u"ible", u"ant", u"ement", u"ment",
    u"ent", u"ion",  u"ou",   u"ism", u"ate", u"iti",  u"ous",  u"ive", u"ize",
};

// Steps 2 and 3: the first row whose suffix the word ends with decides.
template <std::size_t N>
void replaceByTable(Word& x, const std::array<Row, N>& table) {
  for (const Row& r : table) {
    if (!x.endsWith(r.suffix)) continue;
    if (measure(without(x, r.suffix.size())) > 0) x.replace(r.suffix, r.replacement);
    return;
  }
}

// Restores a plausible base after "ed", "ing", "er" or "est" was removed.
void fixUp(Word& x) {
  if (x.endsWith(u"at")) {
    x.replace(u"at", u"ate");
  } else if (x.endsWith(u"bl")) {
    x.replace(u"bl", u"ble");
  } else if (x.endsWith(u"iz")) {
    x.replace(u"iz", u"ize");
  } else if (endsWithDoubleConsonant(x.view())) {
    char16_t c = x.last();
    if (c != u'l' && c != u's' && c != u'z') x.remove(1);
  } else if (measure(x.view()) == 1 && endsWithCvc(x.view())) {
    x.append(u"e");
  }
}

}  // namespace

porterAlgo::porterAlgo(const LexiconStore& lexicon) : lexicon_(lexicon) {}

std::u16string porterAlgo::porterAlgorithm(std::u16string_view word) const {
  // Only spaces are trimmed, as by the caller.
  while (!word.empty() && word.front() == u' ') word.remove_prefix(1);
  while (!word.empty() && word.back() == u' ') word.remove_suffix(1);
  if (word.size() <= 2 || word.size() > kMaxWord) return {};
  if (lexicon_.size() == 0) return {};

  Word x(word);
  // A text is looked up once: a step that changes nothing repeats no lookup.
  unsigned checked = ~0u;
  auto listed = [&] {
    if (x.edits() == checked) return false;
    checked = x.edits();
    return lexicon_.listed(x.view());
  };
  auto result = [&] { return std::u16string(x.view()); };

  // Step 1: the inflection table, consulted against the lexicon at once;
  // then "eed", "ed", "ing", "er", "est".
  {
    for (std::size_t r = 0; r < kStep1.size(); ++r) {
      if (!x.endsWith(kStep1[r].suffix)) continue;
      x.replace(kStep1[r].suffix, kStep1[r].replacement);
      if (listed()) return result();
      if (r == kStep1RowEs) {
        x.append(u"e");
        if (listed()) return result();
      }
      break;
    }
    if (x.endsWith(u"eed")) {
      if (measure(without(x, 3)) > 0) x.replace(u"eed", u"ee");
    } else {
      for (View ending : {View(u"ed"), View(u"ing"), View(u"er"), View(u"est")}) {
        if (!x.endsWith(ending)) continue;
        if (hasVowel(without(x, ending.size()))) {
          x.remove(ending.size());
          fixUp(x);
        }
        break;
      }
    }
  }
  if (listed()) return result();

  replaceByTable(x, kStep2);
  if (listed()) return result();

  replaceByTable(x, kStep3);
  if (listed()) return result();

  // Step 4: the suffix goes, except "ion" after a long stem not ending in
  // "s" or "t".
  for (View suffix : kStep4) {
    if (!x.endsWith(suffix)) continue;
    View s = without(x, suffix.size());
    bool keep = suffix == u"ion" && measure(s) > 1 && !(s.size() > 1 && (s.back() == u's' || s.back() == u't'));
    if (!keep) x.remove(suffix.size());
    break;
  }
  if (listed()) return result();

  // Step 5: a final "e", then a final double "l".
  if (x.endsWith(u"e")) {
    View s = without(x, 1);
    int m = measure(s);
    if (m > 1 || (m == 1 && !endsWithCvc(s))) x.remove(1);
  }
  if (measure(x.view()) > 1 && endsWithDoubleConsonant(x.view()) && x.last() == u'l') x.remove(1);
  if (listed()) return result();

  return {};
}

}  // namespace sonavel::lexicon
