// Speaking words and passages, with the spoken word or sentence selected in
// the document as it is spoken, or a recorded pronunciation played in its
// place after an online lookup that named one.
//
// The add-in object owns one Speaker for its whole life, with the voice
// `SpV`. The engine's word and sentence events reach SpV_Word and
// SpV_Sentence on the user-interface thread (the engine queues them; the
// host's message loop delivers them through deliverEvents()).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/speech_engine.h"

namespace sonavel::platform {
class SettingsStore;
}
namespace sonavel::host {
class Application;
}
namespace sonavel::ui {
class ComboBox;
}

namespace sonavel::speech {

class Speaker {
 public:
  // `audioUrl` gives the recording address of the last online lookup (empty
  // when none); `playOnlineSound` plays such an address to its end.
  Speaker(platform::SpeechEngine& SpV, const platform::SettingsStore& settings, host::Application& app,
          std::function<std::u16string()> audioUrl, std::function<void(const std::u16string&)> playOnlineSound);
  ~Speaker();
  Speaker(const Speaker&) = delete;
  Speaker& operator=(const Speaker&) = delete;

  // Speaks strW (asynchronously, purging what is being spoken, as markup),
  // or plays the recording of the last online lookup instead. With
  // blnInWord the caller has set lngSpeakStart to the document position of
  // strW's first character, and the highlight follows the speech.
  //
  // The voice is "朗读语音" (default bytVoiceDefault). A saved voice that is
  // no longer installed falls back to bytVoiceDefault, then to voice 0: a
  // request that fails in silence would help no one (its callers ignore
  // errors). Throws std::runtime_error only when there is no voice at all.
  void SpeeK(std::u16string& strW, bool& blnInWord);

  // True: sets bytVoiceDefault from the first US-English voice. False:
  // fills cmbSpV with the US-English voices (see voiceEntry) and selects
  // the saved entry "朗读语音索引" (entry 0 when out of range).
  void SetOrGetSpv(bool& setSpv, ui::ComboBox* cmbSpV = nullptr);

  // The entry of voice `number` in the settings dialog's list: its
  // description, 20 spaces, its number among all voices.
  static std::u16string voiceEntry(const platform::SpeechVoice& voice, std::size_t number);
  // The entries SetOrGetSpv(False) lists.
  std::vector<std::u16string> voiceEntries();

  // The document window's double-click: stops the speech at once (returns
  // without waiting for the engine; nothing happens when nothing is spoken).
  void stopOnDoubleClick();

  // The engine's events (character position and length in the spoken text).
  void SpV_Word(long StreamNumber, long StreamPosition, long CharacterPosition, long Length);
  void SpV_Sentence(long StreamNumber, long StreamPosition, long CharacterPosition, long Length);

  // Delivers the engine's queued events here (user-interface thread).
  void deliverEvents() { SpV_.deliverEvents(); }
  platform::SpeechEngine& engine() { return SpV_; }

  // State kept on the add-in object.
  std::uint8_t bytVoiceDefault = 0;
  std::uint8_t bytHighlight = 0;
  bool blnSpeakInDoc = false;
  long lngSpeakStart = 0;
  long varWordStart = 0;
  long lngWordEnd = 0;
  // True from a request until its end is delivered or the double-click stop.
  bool blnSpeaking = false;

  // Called after each highlight moved the selection (the command line
  // prints the ranges).
  std::function<void(long start, long end)> onHighlight;

 private:
  std::size_t chooseVoice(std::size_t count) const;

  platform::SpeechEngine& SpV_;
  const platform::SettingsStore& settings_;
  host::Application& app_;
  std::function<std::u16string()> audioUrl_;
  std::function<void(const std::u16string&)> playOnlineSound_;
};

}  // namespace sonavel::speech
