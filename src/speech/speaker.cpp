/*
 * Speaks a text through the engine or plays a recording instead, and moves the document selection
 * along with the speech. SpeeK stores the highlight mode and the in-document flag in fields; the
 * engine's events, forwarded by the sink the constructor installs, read them later to turn text
 * offsets into document ranges. For document text, lngSpeakStart must therefore keep its value
 * until the speech ends. SetOrGetSpv(true) sets the voice that chooseVoice falls back to.
 */
#include "speech/speaker.h"

#include <stdexcept>

#include "host/application.h"
#include "platform/settings_store.h"
#include "settings/keys.h"
#include "text/ustring.h"
#include "ui/controls.h"

namespace sonavel::speech {

namespace keys = settings::keys;

Speaker::Speaker(platform::SpeechEngine& SpV, const platform::SettingsStore& settings, host::Application& app,
                 std::function<std::u16string()> audioUrl, std::function<void(const std::u16string&)> playOnlineSound)
    : SpV_(SpV),
      settings_(settings),
      app_(app),
      audioUrl_(std::move(audioUrl)),
      playOnlineSound_(std::move(playOnlineSound)) {
  // The end of a purged request may arrive while its successor is speaking; the busy() test then
  // keeps the flag set, so that a double-click can still stop the new speech.
  SpV_.setEventSink([this](const platform::SpeechEvent& e) {
    if (e.kind == platform::SpeechEvent::Word)
      SpV_Word(static_cast<long>(e.stream), 0, e.position, e.length);
    else if (e.kind == platform::SpeechEvent::Sentence)
      SpV_Sentence(static_cast<long>(e.stream), 0, e.position, e.length);
    else if (e.kind == platform::SpeechEvent::Done && !SpV_.busy())
      blnSpeaking = false;  // the last request has ended: nothing to stop
  });
}

// The sink captures this object and the engine is only borrowed, so the sink must not outlast the
// Speaker.
Speaker::~Speaker() { SpV_.setEventSink(nullptr); }

std::size_t Speaker::chooseVoice(std::size_t count) const {
  if (count == 0) throw std::runtime_error("没有可用的朗读语音");
  // With 3 voices, a saved 5 and a default of 1 give voice 1; a default of 4 would give voice 0.
  long long saved = settings_.number(keys::Voice, bytVoiceDefault);
  if (saved >= 0 && static_cast<std::size_t>(saved) < count) return static_cast<std::size_t>(saved);
  if (bytVoiceDefault < count) return bytVoiceDefault;
  return 0;
}

void Speaker::SpeeK(std::u16string& strW, bool& blnInWord) {
  blnSpeakInDoc = blnInWord;
  std::u16string url = audioUrl_ ? audioUrl_() : std::u16string();
  // A recording returns before any voice is looked up, so it needs no installed voice.
  if (!url.empty()) {
    if (playOnlineSound_) playOnlineSound_(url);
    return;
  }
  SpV_.setVoice(chooseVoice(SpV_.voices().size()));
  long long mode = settings_.number(keys::Highlight);
  // Fixed for the whole request: a changed setting takes effect at the next SpeeK. Mode 2 matches
  // neither event handler, so nothing is selected.
  bytHighlight = static_cast<std::uint8_t>(mode < 0 || mode > 255 ? 0 : mode);
  SpV_.setVolume(static_cast<long>(settings_.number(keys::Volume)));
  SpV_.setRate(static_cast<long>(settings_.number(keys::Rate)));
  SpV_.speak(strW, platform::SpeakAsync | platform::SpeakPurgeBeforeSpeak | platform::SpeakIsXml);
  blnSpeaking = true;
}

std::u16string Speaker::voiceEntry(const platform::SpeechVoice& voice, std::size_t number) {
  return voice.description + std::u16string(20, u' ') + text::number(static_cast<long long>(number));
}

std::vector<std::u16string> Speaker::voiceEntries() {
  std::vector<std::u16string> entries;
  std::vector<platform::SpeechVoice> voices = SpV_.voices();
  // n counts all voices, not just the listed ones: if voices 0 and 2 match, list positions 0 and 1
  // carry the numbers 0 and 2.
  for (std::size_t n = 0; n < voices.size(); ++n)
    if (voices[n].language.find(u"409") != std::u16string::npos) entries.push_back(voiceEntry(voices[n], n));
  return entries;
}

void Speaker::SetOrGetSpv(bool& setSpv, ui::ComboBox* cmbSpV) {
  std::vector<platform::SpeechVoice> voices;
  try {
    voices = SpV_.voices();
  } catch (...) {
    return;  // errors are ignored here: each failing step is skipped
  }
  for (std::size_t n = 0; n < voices.size(); ++n) {
    if (voices[n].language.find(u"409") == std::u16string::npos) continue;
    if (setSpv) {
      // A saved voice number wins over n, the first match. When no voice matches, bytVoiceDefault
      // keeps its value.
      long long v = settings_.number(keys::Voice, static_cast<long long>(n));
      bytVoiceDefault = static_cast<std::uint8_t>(v < 0 || v > 255 ? n : v);
      return;
    }
    if (cmbSpV) cmbSpV->addItem(voiceEntry(voices[n], n));
  }
  if (!setSpv && cmbSpV) {
    // This is a position in the filtered list, not a voice number: 5 in a list of 3 selects entry
    // 0.
    long long p = settings_.number(keys::VoiceIndex);
    try {
      cmbSpV->setListIndex(p >= 0 && p < cmbSpV->listCount() ? static_cast<int>(p) : 0);
    } catch (...) {
      // no voices: nothing to select
    }
  }
}

void Speaker::stopOnDoubleClick() {
  if (!blnSpeaking) return;
  // An empty text with the purge flag only stops: the engine returns at
  // once, and the voice falls silent within its current audio chunk.
  SpV_.speak(u"", platform::SpeakPurgeBeforeSpeak);
  blnSpeaking = false;
}

void Speaker::SpV_Word(long, long, long CharacterPosition, long Length) {
  if (!blnSpeakInDoc) return;
  try {
    // With lngSpeakStart 100, a word at 6 of length 5 gives 106 to 111, one past its last
    // character.
    varWordStart = CharacterPosition + lngSpeakStart;
    lngWordEnd = CharacterPosition + Length + lngSpeakStart;
    if (bytHighlight == 0) {
      app_.activeDocument().range(varWordStart, lngWordEnd)->select();
      if (onHighlight) onHighlight(varWordStart, lngWordEnd);
    }
  } catch (...) {
    // a failing selection skips the step
  }
}

void Speaker::SpV_Sentence(long, long, long CharacterPosition, long Length) {
  if (!blnSpeakInDoc) return;
  try {
    long start = CharacterPosition + lngSpeakStart;
    long end = CharacterPosition + Length + lngSpeakStart;
    // Words are selected in mode 0 and sentences in mode 1, so the two events never compete for
    // the selection.
    if (bytHighlight == 1) {
      app_.activeDocument().range(start, end)->select();
      if (onHighlight) onHighlight(start, end);
    }
  } catch (...) {
  }
}

}  // namespace sonavel::speech
