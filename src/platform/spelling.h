// Spelling check through Hunspell.
//
// The dictionary is given as the path without extension (".aff" and ".dic"
// are added), as in the setting "拼写词典" (default /usr/share/hunspell/en_US).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace sonavel::platform {

class SpellChecker {
 public:
  // Throws std::runtime_error (Chinese message) when the dictionary files
  // cannot be read.
  explicit SpellChecker(const std::filesystem::path& dictionary);
  ~SpellChecker();
  SpellChecker(const SpellChecker&) = delete;
  SpellChecker& operator=(const SpellChecker&) = delete;

  // True when the word is spelled correctly. An empty word, or one the
  // dictionary's encoding cannot hold, is not accepted.
  bool check(const std::u16string& word);
  const std::filesystem::path& dictionary() const { return dictionary_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::filesystem::path dictionary_;
};

}  // namespace sonavel::platform
