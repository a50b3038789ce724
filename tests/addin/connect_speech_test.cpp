// The add-in object's speech and online members working together.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "addin/connect.h"

#include "addin_fixture.h"
#include "host/memory_host.h"
#include "platform/addin_folder.h"
#include "platform/settings_store.h"
#include "settings/keys.h"
#include "ui/headless.h"

namespace sonavel::addin {
namespace {

// Records what it is asked to speak; raises one word event per request.
class RecordingEngine : public platform::SpeechEngine {
 public:
  std::vector<std::u16string>* spoken;
  std::function<void(const platform::SpeechEvent&)> sink;
  std::vector<platform::SpeechEvent> queued;
  std::vector<platform::SpeechVoice> installed{{"gmw/en-US", u"English (America)", u"409"}};
  explicit RecordingEngine(std::vector<std::u16string>* s) : spoken(s) {}
  std::vector<platform::SpeechVoice> voices() override { return installed; }
  void setVoice(std::size_t) override {}
  std::size_t voice() const override { return 0; }
  void setVolume(long) override {}
  void setRate(long) override {}
  long volume() const override { return 80; }
  long rate() const override { return 0; }
  void speak(const std::u16string& text, unsigned) override {
    spoken->push_back(text);
    if (!text.empty()) queued.push_back({platform::SpeechEvent::Word, 0, static_cast<long>(text.size()), 1});
  }
  bool busy() const override { return false; }
  bool waitUntilDone(long) override { return true; }
  void setEventSink(std::function<void(const platform::SpeechEvent&)> s) override { sink = std::move(s); }
  void deliverEvents() override {
    for (const auto& e : queued) sink(e);
    queued.clear();
  }
};

TEST(ConnectSpeech, SpeaksInTheDocumentAndARecordingTakesItsPlace) {
  namespace fs = std::filesystem;
  fs::path home = fs::temp_directory_path() / ("sonavel-connect-speech-" + std::to_string(::getpid()));
  ui::HeadlessBackend ui;
  platform::SettingsStore settings{home / "settings.ini"};
  settings.overrideForRun(settings::keys::NetworkMode.name, u"2");  // offline: nothing leaves the machine
  platform::AddinFolder folder{home};
  auto app = host::createMemoryApplication(&settings);
  app->openText(u"the word\n");
  Connect connect(*app, settings, folder);
  std::vector<std::u16string> spoken;
  connect.useSpeechEngine(std::make_unique<RecordingEngine>(&spoken));

  connect.speaker().lngSpeakStart = 4;
  std::u16string w = u"word";
  bool inDoc = true;
  connect.SpeeK(w, inDoc);
  connect.deliverSpeechEvents();
  EXPECT_EQ(spoken, std::vector<std::u16string>{u"word"});
  EXPECT_EQ(app->selection().start(), 4);
  EXPECT_EQ(app->selection().end(), 8);

  // A lookup that named a recording: the next request plays it (here it
  // cannot be fetched: offline) instead of speaking.
  connect.onlineState().strAudioUrl = u"http://127.0.0.1:9/word.mp3";
  connect.SpeeK(w, inDoc);
  EXPECT_EQ(spoken.size(), 1u);
  // A new lookup (offline: nothing found) empties it again.
  connect.onlineState().strOnlineWord = u"word";
  connect.GetOnlineInfo(true);
  EXPECT_TRUE(connect.onlineState().strAudioUrl.empty());
  connect.SpeeK(w, inDoc);
  EXPECT_EQ(spoken.size(), 2u);
  fs::remove_all(home);
}

TEST_F(AddinTest, ReadAloudSpeaksTheWordOrTheSelectionAndADoubleClickStopsIt) {
  std::vector<std::u16string> spoken;
  app->openText(u"an apple pie");
  addin = std::make_unique<LoadedAddin>(*app, *settings, *folder, [&](Connect& c) {
    auto engine = std::make_unique<RecordingEngine>(&spoken);
    engine->installed = {{"gmw/en-GB", u"English (Britain)", u"809"}, {"gmw/en-US", u"English (America)", u"409"}};
    c.useSpeechEngine(std::move(engine));
  });
  // Start-up chose the default voice: the first US-English one.
  EXPECT_EQ(connect().speaker().bytVoiceDefault, 1);

  app->userDoubleClick(1);  // nothing being spoken: nothing happens
  EXPECT_TRUE(spoken.empty());

  button(u"wdSymbol_RightMenu")->execute();
  app->queuePopupChoice(u"朗读");
  app->userRightClick(4);
  EXPECT_EQ(spoken, Texts{u"apple "});
  connect().deliverSpeechEvents();
  EXPECT_EQ(app->selection().start(), 3);  // highlighted from the word's start
  app->userSelect(0, 8);
  app->queuePopupChoice(u"朗读");
  app->userRightClick(4);
  EXPECT_EQ(spoken.back(), u"an apple");
  // A selection that begins inside a word item ("an |apple"): the highlight
  // counts from the selection's own start.
  app->userSelect(2, 8);
  app->queuePopupChoice(u"朗读");
  app->userRightClick(4);
  EXPECT_EQ(spoken.back(), u" apple");
  connect().deliverSpeechEvents();
  EXPECT_EQ(app->selection().start(), 2);

  connect().speaker().blnSpeaking = true;
  app->userDoubleClick(1);
  EXPECT_EQ(spoken.back(), u"");  // purged
  EXPECT_FALSE(connect().speaker().blnSpeaking);
}

}  // namespace
}  // namespace sonavel::addin
