/*
 * Loads a Hunspell dictionary pair and tells whether a single word is spelled right. The
 * constructor reads the dictionary's encoding once, and check() relies on it to turn a UTF-16 word
 * into the bytes Hunspell compares.
 */
#include "platform/spelling.h"

#include <hunspell/hunspell.hxx>

#include <stdexcept>
#include <system_error>

#include "text/codepage.h"
#include "text/ustring.h"

namespace sonavel::platform {

struct SpellChecker::Impl {
  std::unique_ptr<Hunspell> hunspell;
  bool utf8 = true;
  std::string encoding;
};

SpellChecker::SpellChecker(const std::filesystem::path& dictionary)
    : impl_(std::make_unique<Impl>()), dictionary_(dictionary) {
  std::filesystem::path aff = dictionary, dic = dictionary;
  // Appending keeps a dot that belongs to the name: "de.1996" becomes "de.1996.aff", where
  // replace_extension() would give "de.aff".
  aff += ".aff";
  dic += ".dic";
  std::error_code ec;
  // With `ec` passed, a file that cannot be examined counts as absent and ends in the same
  // runtime_error.
  if (!std::filesystem::is_regular_file(aff, ec) || !std::filesystem::is_regular_file(dic, ec))
    throw std::runtime_error("找不到拼写词典：" + dictionary.string());
  impl_->hunspell = std::make_unique<Hunspell>(aff.c_str(), dic.c_str());
  impl_->encoding = impl_->hunspell->get_dict_encoding();
  impl_->utf8 = impl_->encoding == "UTF-8" || impl_->encoding == "utf-8";
}

SpellChecker::~SpellChecker() = default;

bool SpellChecker::check(const std::u16string& word) {
  if (word.empty()) return false;
  std::string bytes;
  if (impl_->utf8) {
    bytes = text::toUtf8(word);
  } else {
    try {
      bytes = text::encodeCodePage(word, impl_->encoding);
    } catch (const std::exception&) {
      return false;  // a character the dictionary's encoding lacks
    }
  }
  return impl_->hunspell->spell(bytes);
}

}  // namespace sonavel::platform
