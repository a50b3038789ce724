#include "platform/speech_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "text/ustring.h"

namespace sonavel::platform {
namespace {

namespace fs = std::filesystem;

TEST(WindowsLanguageId, EngineTagsToIdentifiers) {
  const struct { const char* tag; const char16_t* id; } cases[] = {
      {"en-us", u"409"}, {"en-US", u"409"}, {"en-gb", u"809"}, {"en-gb-x-rp", u"809"},
      {"en-gb-scotland", u"809"}, {"en", u"9"}, {"cmn", u"804"}, {"xx-yy", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(windowsLanguageId(c.tag), c.id) << c.tag;
}

class EspeakEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wav_ = fs::temp_directory_path() / ("sonavel-speech-" + std::to_string(::getpid()) + ".wav");
    engine_ = createEspeakEngine("wav:" + wav_.string());
    engine_->setEventSink([this](const SpeechEvent& e) { events_.push_back(e); });
  }
  void TearDown() override { fs::remove(wav_); }
  void drain() {
    for (int i = 0; i < 1000 && engine_->busy(); ++i) {
      engine_->deliverEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    engine_->deliverEvents();
  }
  std::vector<std::u16string> spoken(const std::u16string& text, SpeechEvent::Kind kind) const {
    std::vector<std::u16string> out;
    for (const SpeechEvent& e : events_)
      if (e.kind == kind) out.push_back(text.substr(static_cast<std::size_t>(e.position), static_cast<std::size_t>(e.length)));
    return out;
  }
  fs::path wav_;
  std::unique_ptr<SpeechEngine> engine_;
  std::vector<SpeechEvent> events_;
};

TEST_F(EspeakEngineTest, ListsVoicesWithLanguageIdentifiers) {
  auto voices = engine_->voices();
  ASSERT_FALSE(voices.empty());
  bool us = false;
  for (const SpeechVoice& v : voices) us = us || v.language.find(u"409") != std::u16string::npos;
  EXPECT_TRUE(us);
  // The first voice is US English: it becomes the default voice.
  EXPECT_EQ(voices.front().language.rfind(u"409", 0), 0u);
  EXPECT_THROW(engine_->setVoice(voices.size()), std::out_of_range);
}

TEST_F(EspeakEngineTest, EveryWordOnceInOrderWithUtf16Offsets) {
  // Contractions, hyphens, numbers, a lower-case word after ". ", and a
  // character outside the BMP before the words: the engine's own events are
  // unreliable on all of them.
  const std::u16string text = u"\U0001F600 Hello world. it's a well-known fact: 42 cats don't fly.";
  engine_->speak(text, SpeakAsync);
  drain();
  EXPECT_EQ(spoken(text, SpeechEvent::Word),
            (std::vector<std::u16string>{u"Hello", u"world", u"it's", u"a", u"well-known", u"fact", u"42", u"cats",
                                         u"don't", u"fly"}));
  EXPECT_EQ(spoken(text, SpeechEvent::Sentence),
            (std::vector<std::u16string>{u"\U0001F600 Hello world.", u"it's a well-known fact: 42 cats don't fly."}));
  ASSERT_FALSE(events_.empty());
  EXPECT_EQ(events_.back().kind, SpeechEvent::Done);
  EXPECT_GT(fs::file_size(wav_), 22050u);  // over half a second of 16-bit audio
}

TEST_F(EspeakEngineTest, MarkupIsSpokenAndNotRaisedAsWords) {
  const std::u16string text = u"<speak>one <emphasis>two</emphasis> three</speak>";
  engine_->speak(text, SpeakAsync | SpeakIsXml);
  drain();
  EXPECT_EQ(spoken(text, SpeechEvent::Word), (std::vector<std::u16string>{u"one", u"two", u"three"}));
}

TEST_F(EspeakEngineTest, PurgeStopsAtOnce) {
  std::u16string longText;
  for (int i = 0; i < 200; ++i) longText += u"This sentence is spoken again and again. ";
  engine_->speak(longText, SpeakAsync);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto start = std::chrono::steady_clock::now();
  engine_->speak(u"", SpeakAsync | SpeakPurgeBeforeSpeak);
  EXPECT_TRUE(engine_->waitUntilDone(5000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  engine_->deliverEvents();
  EXPECT_LT(spoken(longText, SpeechEvent::Word).size(), 1400u);  // not every word of it
}

}  // namespace
}  // namespace sonavel::platform
