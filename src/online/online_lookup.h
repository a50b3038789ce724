// The online dictionary lookup: asks the service about one English word or
// one Chinese text and copies the interesting parts of its XML answer into
// the lookup state the add-in object keeps.
//
// Request: base address + "ws.php?q=" + the text, the text percent-encoded
// from its bytes in the code page (GBK by default), so a server reading the
// raw query sees the bytes the original add-in sent. The answer is kept in
// "temp.xml" in the add-in folder, replaced by every successful fetch.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/addin_folder.h"
#include "platform/internet.h"
#include "platform/settings_store.h"

namespace sonavel::online {

// Input and results of the last lookup (members of the add-in object).
struct OnlineLookupState {
  std::u16string strOnlineWord;    // input: the word or text to look up
  std::u16string varOnlineKey;     // both modes: text of "key"
  std::u16string strAudioUrl;      // English: text of "audio"
  std::u16string strOnlineDef;     // English: "def" without line feeds
  std::u16string strOnlinePron;    // English: "[" + "pron" + "]"
  std::u16string varOnlineTrans;   // Chinese: "(" + "def" with line feeds as "," + ")"
  std::u16string varOnlinePinyin;  // Chinese: "[" + "pron" + "]"
  std::u16string strOnlineRel;     // Chinese: "<" + held text + each "rel" + ";" + ">"
};

// The parts of a service answer the lookup reads. Of "key", "audio", "def"
// and "pron" only the first child of the "dict" root counts; "rel" elements
// count anywhere, in document order.
struct DictAnswer {
  std::optional<std::u16string> key, audio, def, pron;
  std::vector<std::u16string> rel;
};

// Parses an answer. Nothing when it is not well-formed XML, its root is not
// "dict", or it is hostile: a document type declaration (entities), or
// elements nested deeper than any answer of the service.
std::optional<DictAnswer> parseDictAnswer(std::u16string_view page);

// Every byte outside the unreserved characters (A-Z a-z 0-9 - . _ ~) as %XX.
std::u16string percentEncode(std::string_view bytes);

class OnlineDictionary {
 public:
  static constexpr std::u16string_view kAnswerFile = u"temp.xml";

  OnlineDictionary(platform::Internet& internet, const platform::SettingsStore& settings,
                   const platform::AddinFolder& folder);

  // The service's base address from the settings, with a trailing "/"
  // added when missing; empty when not configured.
  std::u16string baseAddress() const;

  // base + "ws.php?q=" + the encoded text; empty when the service is not
  // configured or the text cannot be written in the code page.
  std::u16string lookupAddress(std::u16string_view word) const;

  // The service's page for a word: compact (mode 0) base + "mini.php?q=" +
  // word, full (any other mode) base + word; empty when not configured.
  std::u16string pageAddress(std::u16string_view word, long long mode) const;

  // Looks `state.strOnlineWord` up (English word or Chinese text) and sets
  // the members of its mode. Never throws and never reports: a failing
  // step leaves the members as they were (the English-mode results are
  // emptied first in every lookup).
  void GetOnlineInfo(OnlineLookupState& state, bool blnEnglish);

 private:
  platform::Internet& internet_;
  const platform::SettingsStore& settings_;
  const platform::AddinFolder& folder_;
};

}  // namespace sonavel::online
