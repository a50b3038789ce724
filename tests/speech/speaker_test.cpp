/*
 * Checks how Speaker chooses a voice, hands text to an engine, turns the engine's events into
 * highlights, and stops. Most tests use a fake engine that records requests and replays events
 * given by the test; the last ones use the real eSpeak engine with its audio discarded, for timing
 * and threads. SpeeK plays a recording if the lookup named one, and otherwise sets voice, volume
 * and rate and speaks. Events reach Speaker only through deliverEvents, so the tests decide when a
 * highlight or the end of speech is noticed.
 */
#include "speech/speaker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <future>
#include <thread>

#include "host/memory_host.h"
#include "platform/settings_store.h"
#include "settings/keys.h"
#include "text/ustring.h"
#include "ui/controls.h"
#include "ui/form.h"

namespace sonavel::speech {
namespace {

namespace fs = std::filesystem;
namespace keys = settings::keys;
using platform::SpeechEvent;
using platform::SpeechVoice;

// An engine whose voices and events the test decides.
class FakeEngine : public platform::SpeechEngine {
 public:
  std::vector<SpeechVoice> voiceList;
  std::vector<std::pair<std::u16string, unsigned>> spoken;
  std::deque<SpeechEvent> queued;
  std::function<void(const SpeechEvent&)> sink;
  std::size_t current = 0;
  long vol = 100, rt = 0;

  std::vector<SpeechVoice> voices() override { return voiceList; }
  void setVoice(std::size_t i) override {
    // Throwing makes a wrong voice number fail the test at once instead of being stored quietly.
    if (i >= voiceList.size()) throw std::out_of_range("voice");
    current = i;
  }
  std::size_t voice() const override { return current; }
  void setVolume(long v) override { vol = v; }
  void setRate(long r) override { rt = r; }
  long volume() const override { return vol; }
  long rate() const override { return rt; }
  void speak(const std::u16string& text, unsigned flags) override {
    spoken.emplace_back(text, flags);
    // A purge also drops the events still waiting, as they belong to the speech being cut off. A
    // test must therefore queue its events after SpeeK, not before.
    if (flags & platform::SpeakPurgeBeforeSpeak) queued.clear();
  }
  bool busy() const override { return !queued.empty(); }
  bool waitUntilDone(long) override { return true; }
  void setEventSink(std::function<void(const SpeechEvent&)> s) override { sink = std::move(s); }
  void deliverEvents() override {
    while (!queued.empty()) {
      // The event is copied and removed before the sink runs, so a sink that starts a purging
      // speak may clear the queue without harming the event in hand.
      SpeechEvent e = queued.front();
      queued.pop_front();
      if (sink) sink(e);
    }
  }
};

class SpeakerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = fs::temp_directory_path() / ("sonavel-speaker-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ini");
    fs::remove(config_);
    settings_ = std::make_unique<platform::SettingsStore>(config_);
    app_ = host::createMemoryApplication();
    app_->openText(u"Hello big world. Second one.\n");
    // A voice's number is its place in this list. Only 2 and 3 carry the code 409 and are offered;
    // voice 1 shares the 9 with voice 2, which is not enough.
    engine_.voiceList = {{"gmw/af", u"Afrikaans", u"436"},
                         {"gmw/en", u"English (Great Britain)", u"809;9"},
                         {"gmw/en-US", u"English (America)", u"409;9"},
                         {"gmw/en-US-nyc", u"English (America, New York City)", u"409"}};
    // The recording's address is fetched through a callback, so a test changes it between two
    // calls just by assigning audioUrl_.
    speaker_ = std::make_unique<Speaker>(engine_, *settings_, *app_, [this] { return audioUrl_; },
                                         [this](const std::u16string& u) { played_.push_back(u); });
    speaker_->onHighlight = [this](long s, long e) { highlights_.push_back({s, e}); };
  }
  void TearDown() override { fs::remove(config_); }

  void speakInDocument(long start, std::u16string text) {
    // The events count from the start of the spoken text, so the document position has to be in
    // place before they are delivered. inWord set to true marks speech from the document, whose
    // selection may be moved.
    speaker_->lngSpeakStart = start;
    bool inWord = true;
    speaker_->SpeeK(text, inWord);
  }
  // The engine's events for the words and sentences of "Hello big world. Second one.".
  void runEvents() {
    // Each event gives a start and a length, and a highlight runs from the start to start plus
    // length: the word at 6 with length 3 gives 6 to 9. The queue is filled after SpeeK because
    // its purge would empty it.
    engine_.queued = {{SpeechEvent::Sentence, 0, 16, 1}, {SpeechEvent::Word, 0, 5, 1},
                      {SpeechEvent::Word, 6, 3, 1},       {SpeechEvent::Word, 10, 5, 1},
                      {SpeechEvent::Sentence, 17, 11, 1}, {SpeechEvent::Word, 17, 6, 1},
                      {SpeechEvent::Word, 24, 3, 1}};
    speaker_->deliverEvents();
  }

  fs::path config_;
  std::unique_ptr<platform::SettingsStore> settings_;
  std::unique_ptr<host::MemoryApplication> app_;
  FakeEngine engine_;
  std::unique_ptr<Speaker> speaker_;
  std::u16string audioUrl_;
  std::vector<std::u16string> played_;
  std::vector<std::pair<long, long>> highlights_;
};

TEST_F(SpeakerTest, VoiceNumbersCountEveryVoiceButOnlyUsEnglishIsListed) {
  EXPECT_EQ(speaker_->voiceEntries(),
            (std::vector<std::u16string>{u"English (America)" + std::u16string(20, u' ') + u"2",
                                         u"English (America, New York City)" + std::u16string(20, u' ') + u"3"}));
  bool set = true;
  // With true the call sets the default voice to the first US-English one, number 2; with false,
  // further down, it fills the list instead.
  speaker_->SetOrGetSpv(set);
  EXPECT_EQ(speaker_->bytVoiceDefault, 2);
  std::u16string w = u"hi";
  bool inWord = false;
  speaker_->SpeeK(w, inWord);
  EXPECT_EQ(engine_.current, 2u);
  // The dialog's list, with the saved entry chosen (out of range: entry 0).
  settings_->set(keys::VoiceIndex.name, u"1");
  ui::Form form(u"frmSetting");
  ui::ComboBox cmbSpV(form, u"cmbSpV");
  bool get = false;
  speaker_->SetOrGetSpv(get, &cmbSpV);
  EXPECT_EQ(cmbSpV.listCount(), 2);
  EXPECT_EQ(cmbSpV.listIndex(), 1);
  // Choosing the entry makes SpeeK use exactly that voice.
  settings_->set(keys::Voice.name, u"3");
  speaker_->SpeeK(w, inWord);
  EXPECT_EQ(engine_.current, 3u);
}

TEST_F(SpeakerTest, NoUsEnglishVoiceUsesVoiceZeroAndAVanishedVoiceFallsBack) {
  // This leaves voices 0 and 1, neither of them US English.
  engine_.voiceList.erase(engine_.voiceList.begin() + 2, engine_.voiceList.end());
  bool set = true;
  speaker_->SetOrGetSpv(set);
  EXPECT_EQ(speaker_->bytVoiceDefault, 0);
  std::u16string w = u"hi";
  bool inWord = false;
  speaker_->SpeeK(w, inWord);
  EXPECT_EQ(engine_.current, 0u);
  settings_->set(keys::Voice.name, u"9");  // saved once, no longer installed
  // The stored 9 does not exist among two voices, so the default of 1 is used. When the default is
  // then 7, also out of range, voice 0 is the last resort.
  speaker_->bytVoiceDefault = 1;
  speaker_->SpeeK(w, inWord);
  EXPECT_EQ(engine_.current, 1u);
  speaker_->bytVoiceDefault = 7;
  speaker_->SpeeK(w, inWord);
  EXPECT_EQ(engine_.current, 0u);
}

// Volume and rate are changed after the Speaker was built and must still apply, so they have to be
// read from the store at each SpeeK.
TEST_F(SpeakerTest, SpeaksAsMarkupWithPurgeAndTheSettingsOfTheMoment) {
  settings_->set(keys::Volume.name, u"55");
  settings_->set(keys::Rate.name, u"-3");
  speakInDocument(0, u"Hello");
  ASSERT_EQ(engine_.spoken.size(), 1u);
  EXPECT_EQ(engine_.spoken[0].second, 11u);
  EXPECT_EQ(engine_.vol, 55);
  EXPECT_EQ(engine_.rt, -3);
  EXPECT_TRUE(speaker_->blnSpeaking);
}

TEST_F(SpeakerTest, HighlightModes) {
  // Mode 0 follows the words, mode 1 the sentences, and mode 2 highlights nothing although the
  // same events arrive.
  const struct { const char16_t* mode; std::vector<std::pair<long, long>> expect; } cases[] = {
      {u"0", {{0, 5}, {6, 9}, {10, 15}, {17, 23}, {24, 27}}},
      {u"1", {{0, 16}, {17, 28}}},
      {u"2", {}},
  };
  for (const auto& c : cases) {
    settings_->set(keys::Highlight.name, c.mode);
    highlights_.clear();
    speakInDocument(0, u"Hello big world. Second one.");
    runEvents();
    EXPECT_EQ(highlights_, c.expect) << text::toUtf8(c.mode);
  }
  // The selection itself moved: the last word stays selected.
  settings_->set(keys::Highlight.name, u"0");
  speakInDocument(0, u"Hello big world. Second one.");
  runEvents();
  EXPECT_EQ(app_->selection().start(), 24);
  EXPECT_EQ(app_->selection().end(), 27);
}

TEST_F(SpeakerTest, OffsetsFromTheSpeakStartAndDictionaryWindowNeverMovesTheSelection) {
  // The word event at 4 with length 5 is "world" within "big world"; adding the start of 6 gives
  // 10 to 15 in the document.
  speakInDocument(6, u"big world");
  engine_.queued = {{SpeechEvent::Word, 4, 5, 1}};
  speaker_->deliverEvents();
  EXPECT_EQ(highlights_, (std::vector<std::pair<long, long>>{{10, 15}}));

  // The user's selection matches none of the ranges the events would produce, so any move caused
  // by them would show.
  app_->userSelect(2, 3);
  std::u16string w = u"Hello big world";
  bool inWord = false;
  speaker_->SpeeK(w, inWord);
  runEvents();
  EXPECT_EQ(app_->selection().start(), 2);
  EXPECT_EQ(app_->selection().end(), 3);
}

TEST_F(SpeakerTest, RecordingTakesThePlaceOfSynthesisUntilTheNextLookup) {
  audioUrl_ = u"http://127.0.0.1:1/a.mp3";
  std::u16string w = u"apple";
  bool inWord = false;
  speaker_->SpeeK(w, inWord);
  std::u16string other = u"banana";
  speaker_->SpeeK(other, inWord);
  // The recording is played for the second word too: the address decides, not the text, until a
  // lookup replaces or clears it.
  EXPECT_EQ(played_.size(), 2u);
  EXPECT_TRUE(engine_.spoken.empty());
  audioUrl_.clear();  // the next lookup named no recording
  speaker_->SpeeK(other, inWord);
  EXPECT_EQ(engine_.spoken.size(), 1u);
}

TEST_F(SpeakerTest, DoubleClickPurgesOnlyWhileSpeaking) {
  speaker_->stopOnDoubleClick();
  EXPECT_TRUE(engine_.spoken.empty());
  speakInDocument(0, u"Hello big world");
  speaker_->stopOnDoubleClick();
  // Stopping is itself a request, an empty text with the purge flag. While idle none may be sent,
  // as the first call shows, and the speaking flag falls at once without waiting for an event.
  ASSERT_EQ(engine_.spoken.size(), 2u);
  EXPECT_EQ(engine_.spoken[1], (std::pair<std::u16string, unsigned>{u"", 2u}));
  EXPECT_FALSE(speaker_->blnSpeaking);
}

// The real engine, its audio going nowhere.
class SpeakerWithEspeakTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = fs::temp_directory_path() / ("sonavel-speaker-espeak-" + std::to_string(::getpid()) + ".ini");
    fs::remove(config_);
    settings_ = std::make_unique<platform::SettingsStore>(config_);
    app_ = host::createMemoryApplication();
    app_->openText(u"Hello\n");
    engine_ = platform::createEspeakEngine("dummy");
    speaker_ = std::make_unique<Speaker>(*engine_, *settings_, *app_, [] { return std::u16string(); }, nullptr);
  }
  void TearDown() override {
    // Speaker refers to the engine, so it goes first, while the engine is still alive.
    speaker_.reset();
    fs::remove(config_);
  }
  void speak(std::u16string text) {
    bool inWord = false;
    speaker_->SpeeK(text, inWord);
  }
  // The double-click stop, on another thread: a stop that hangs fails the
  // test and ends the run instead of freezing it.
  void stopReturns() {
    std::promise<void> done;
    std::future<void> returned = done.get_future();
    std::thread t([&] {
      speaker_->stopOnDoubleClick();
      done.set_value();
    });
    if (returned.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
      std::fprintf(stderr, "stopOnDoubleClick did not return\n");
      // Joining would hang just like the stop, and destroying a thread that was not joined
      // terminates the program. _Exit leaves without running destructors, after the reason has
      // been printed.
      std::_Exit(1);
    }
    t.join();
  }
  static std::u16string longText() {
    std::u16string text;
    // The sentence has 41 characters, so the text comes to 12,300, long enough that speech is
    // still running when the stop or the next request arrives.
    for (int i = 0; i < 300; ++i) text += u"This sentence is spoken again and again. ";
    return text;
  }

  fs::path config_;
  std::unique_ptr<platform::SettingsStore> settings_;
  std::unique_ptr<host::MemoryApplication> app_;
  std::unique_ptr<platform::SpeechEngine> engine_;
  std::unique_ptr<Speaker> speaker_;
};

TEST_F(SpeakerWithEspeakTest, DoubleClickStopReturnsAtOnceWhileSpeakingAndAfter) {
  speak(longText());
  ASSERT_TRUE(engine_->busy());
  stopReturns();
  EXPECT_FALSE(speaker_->blnSpeaking);
  EXPECT_TRUE(engine_->waitUntilDone(2000));  // the voice fell silent

  // Speech that ended by itself, its end not yet delivered: the flag still
  // says speaking, and the stop must still return.
  speak(u"Hi.");
  // The wait ends with the speech but delivers no events, which is what leaves the flag set on the
  // next line.
  ASSERT_TRUE(engine_->waitUntilDone(5000));
  EXPECT_TRUE(speaker_->blnSpeaking);
  stopReturns();
  EXPECT_FALSE(speaker_->blnSpeaking);
}

TEST_F(SpeakerWithEspeakTest, SpeakingEndsWithTheLastRequest) {
  speak(longText());
  speak(longText());  // purges the first: its end comes while this one runs
  // The loop gives the end of the purged first request at least 200 ms to arrive. If that end were
  // taken for the end of the second, the flag would fall, the loop would stop early, and the check
  // after it would fail.
  for (int i = 0; i < 100 && speaker_->blnSpeaking; ++i) {
    speaker_->deliverEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(speaker_->blnSpeaking);
  speak(u"Hi.");
  ASSERT_TRUE(engine_->waitUntilDone(5000));
  speaker_->deliverEvents();
  EXPECT_FALSE(speaker_->blnSpeaking);
  stopReturns();  // idle: nothing to stop
  // An empty request ends at once as well.
  speak(u"");
  speaker_->deliverEvents();
  EXPECT_FALSE(speaker_->blnSpeaking);
}

}  // namespace
}  // namespace sonavel::speech
