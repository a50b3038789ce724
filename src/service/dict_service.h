// The dictionary service behind `sonavel serve`: answers the online lookup
// of the program (and of a browser) from the project's own data. It knows
// nothing of HTTP: a request is a method, a path and the raw bytes of the
// query's "q", and the answer is a status, a content type and a body, so
// every rule is tested without a socket.
//
//   GET /ws.php?q=TEXT    a "dict" XML document (UTF-8): an English word's
//                         headword, Chinese gloss, British IPA, recording and
//                         related forms; a Chinese text's English senses,
//                         pinyin and up to 20 words that begin with it
//   GET /audio/WORD.mp3   the word spoken by the British voice, made once
//                         and kept in the data folder
//   GET /update.txt       the update page with its four marked fields
//   GET /mini.php?q=TEXT  the compact page of the online window (HTML)
//   GET /TEXT             the full page of the online window (HTML)
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "lexicon/lexicon_store.h"
#include "platform/addin_folder.h"
#include "platform/settings_store.h"
#include "service/zh_table.h"

namespace sonavel::service {

struct Response {
  int status = 200;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body;
  // A file to send instead of the body (the recordings).
  std::filesystem::path file;
};

struct ServiceOptions {
  // Holds dictionary.txt, optionally zh-en.tsv and update-notes.txt, and
  // gets the recordings in audio/.
  std::filesystem::path dataDir;
  // Where zh-en.tsv is when the data folder has none (the shipped data).
  std::filesystem::path shippedDir;
  // The address clients reach the service at, ending in "/"; the "audio"
  // element points below it.
  std::string baseUrl;
};

// The longest query text taken (bytes, after percent-decoding).
inline constexpr std::size_t kMaxQuery = 512;

class DictService {
 public:
  explicit DictService(ServiceOptions options);
  ~DictService();

  // Thread-safe: the tables are read-only once loaded and the speech engine
  // is taken in turn.
  Response handle(std::string_view method, std::string_view path, std::string_view query) const;

  // The parts, for tests and the benchmark.
  Response lookup(std::string_view query) const;
  Response audio(std::string_view name) const;
  Response updatePage() const;
  // The online window's pages: the same answer as HTML, compact or full.
  Response page(std::string_view query, bool full) const;

  std::size_t englishEntries() const { return lexicon_->size(); }
  std::size_t chineseEntries() const { return zh_.size(); }

 private:
  std::string englishAnswer(std::u16string_view word) const;
  std::string chineseAnswer(std::string_view textUtf8) const;

  ServiceOptions options_;
  platform::AddinFolder folder_;
  platform::SettingsStore settings_;
  std::unique_ptr<lexicon::LexiconStore> lexicon_;
  ZhTable zh_;
  mutable std::mutex audioMutex_;
};

// The query's bytes as text: UTF-8 when they are valid UTF-8 (a browser),
// else the code page (GBK: what the program sends).
std::u16string decodeQuery(std::string_view bytes);

// A plain word a recording may be made for: letters, then letters,
// apostrophes and hyphens, at most 64 characters, no path of any kind.
bool isPlainWord(std::string_view name);

}  // namespace sonavel::service
