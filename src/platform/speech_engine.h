// A text-to-speech engine with what the add-in uses of one: the installed
// voices in a fixed order (each with a description and a language
// attribute), volume, rate, speaking asynchronously with purging, and word
// and sentence boundary events with positions in the text handed over.
//
// Events are produced on the engine's thread and queued; deliverEvents()
// hands them to the sink on the calling thread, which is the user-interface
// thread (the host's message loop calls it, the command line polls it).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sonavel::platform {

struct SpeechVoice {
  std::string id;            // engine's name of the voice ("gmw/en-US")
  std::u16string description;  // "English (America)"
  // The language attribute: Windows language identifiers in hexadecimal,
  // separated by ";" ("409" US English, "809" British English).
  std::u16string language;
};

// Flags of speak(), with the values the add-in passes.
enum SpeakFlags : unsigned {
  SpeakAsync = 1,
  SpeakPurgeBeforeSpeak = 2,
  SpeakIsXml = 8,
};

struct SpeechEvent {
  enum Kind { Word, Sentence, Done } kind = Word;
  // Offset and length in UTF-16 units of the text handed to speak().
  long position = 0;
  long length = 0;
  unsigned long stream = 0;  // one number per speak() call
};

class SpeechEngine {
 public:
  virtual ~SpeechEngine() = default;

  // Every installed voice, in the engine's fixed order.
  virtual std::vector<SpeechVoice> voices() = 0;
  // Chooses the voice at `index` of voices(); throws std::out_of_range when
  // there is none.
  virtual void setVoice(std::size_t index) = 0;
  virtual std::size_t voice() const = 0;
  virtual void setVolume(long volume) = 0;  // 0..100, clamped
  virtual void setRate(long rate) = 0;      // -10..10, clamped
  virtual long volume() const = 0;
  virtual long rate() const = 0;

  // Speaks `text`. With SpeakPurgeBeforeSpeak whatever is being spoken stops
  // at once (its undelivered word and sentence events are dropped); an
  // empty text with that flag only stops, and returns at once even without
  // SpeakAsync. Without SpeakAsync the call returns when the text has been
  // spoken (events are still queued for deliverEvents()). With SpeakIsXml
  // the text is SSML markup; a "<" that opens no markup is spoken as text.
  // Every text ends with a Done event, queued once busy() no longer counts
  // it.
  virtual void speak(const std::u16string& text, unsigned flags) = 0;
  // True while a text is being synthesised or played.
  virtual bool busy() const = 0;
  // Waits until nothing is spoken or the time-out (milliseconds) passed;
  // true when speech ended.
  virtual bool waitUntilDone(long timeoutMs) = 0;

  // Why the last text could not be heard (the audio output did not open),
  // or empty. The text is still "spoken" and its events still come.
  virtual std::string audioError() const { return {}; }

  virtual void setEventSink(std::function<void(const SpeechEvent&)> sink) = 0;
  // Delivers the queued events to the sink on the calling thread.
  virtual void deliverEvents() = 0;
};

// The engine on espeak-ng. The audio goes to the out123 output named by
// `audioOutput` (as the "音频输出" setting: "pulse,alsa", "dummy",
// "wav:/path/out.wav"). Throws std::runtime_error when espeak-ng cannot
// start.
std::unique_ptr<SpeechEngine> createEspeakEngine(const std::string& audioOutput);

// A span of a text, in UTF-16 units.
struct TextSpan {
  long start, end;
  bool operator==(const TextSpan&) const = default;
};

// Where the markup that starts at `at` ends (one past its ">"), or -1 when
// the character there is not a "<" that opens markup: an element tag with
// well-formed attributes, an end tag, a comment, a processing instruction
// or a declaration. Any other "<" ("3 < 5", "if a<b then") is text.
long markupEnd(std::u16string_view text, std::size_t at);

// The words and sentences of a text as the reader sees them (markup left
// out when `xml`): words are runs of letters and digits, with an apostrophe
// or hyphen inside one; sentences are ICU's, "Mr.", "e.g.", "3.5" and the
// punctuation inside a web or e-mail address ending none, without the
// spaces around them.
void segmentText(std::u16string_view text, bool xml, std::vector<TextSpan>& words, std::vector<TextSpan>& sentences);

// The Windows language identifier of an engine language tag ("en-us" ->
// "409"); empty when unknown.
std::u16string windowsLanguageId(const std::string& languageTag);

}  // namespace sonavel::platform
