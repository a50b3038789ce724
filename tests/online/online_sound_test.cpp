/*
 * Plays recordings from the fixture's web server with the output setting pointed at a wav file, so
 * what was played can be measured instead of heard. The download lands in the folder's sound file,
 * the player writes the wav, and playedSamples() turns its size back into a sample count. The last
 * tests use the player and the output-setting parser directly, without the server.
 */
#include "online/online_sound.h"

#include "online_fixture.h"
#include "platform/audio_player.h"
#include "platform/files.h"

namespace sonavel::testing {
namespace {

// silence.mp3 (made by make_silence_mp3.py): 25 frames of 1152 mono
// 16-bit samples.
constexpr std::size_t kFrameSamples = 1152;
constexpr std::size_t kWavHeader = 44;

std::string silence() {
  auto bytes = platform::readFile(std::filesystem::path(SONAVEL_FIXTURES) / "online" / "silence.mp3");
  // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value; a
  // missing fixture then goes on as an empty string.
  EXPECT_TRUE(bytes);
  return bytes.value_or("");
}

class OnlineSoundTest : public OnlineTest {
 protected:
  void SetUp() override {
    OnlineTest::SetUp();
    wav_ = dir_ / "played.wav";
    set(settings::keys::AudioOutput, text::fromUtf8("wav:" + wav_.string()));
  }
  bool play(const std::string& path, std::string* error = nullptr) {
    return online::PlayOnlineSound(url(path), *internet_, *folder_, *settings_, error);
  }
  std::size_t playedSamples() const {
    // After the 44-byte header each mono sample takes two bytes: a 57644-byte file gives (57644 -
    // 44) / 2 = 28800 samples, which is 25 frames. A missing file or one shorter than the header
    // counts as 0.
    auto bytes = platform::readFile(wav_);
    return bytes && bytes->size() >= kWavHeader ? (bytes->size() - kWavHeader) / 2 : 0;
  }
  std::filesystem::path wav_;
};

TEST_F(OnlineSoundTest, DownloadsAndPlaysTheRecordingToItsEnd) {
  // The shorter recording is cut at a frame boundary, 10 frames of 384 bytes, so it must play as
  // exactly 11520 samples.
  const std::string whole = silence(), part = whole.substr(0, 10 * 384);
  server_.serve("/apple.mp3", whole, "audio/mpeg");
  server_.serve("/pear.mp3", part, "audio/mpeg");
  ASSERT_TRUE(play("apple.mp3"));
  EXPECT_EQ(playedSamples(), 25 * kFrameSamples);
  EXPECT_EQ(platform::readFile(folder_->file(online::kSoundFile)), whole);
  // A second playback replaces the file and plays the new recording.
  ASSERT_TRUE(play("pear.mp3"));
  EXPECT_EQ(playedSamples(), 10 * kFrameSamples);
  EXPECT_EQ(platform::readFile(folder_->file(online::kSoundFile)), part);
}

TEST_F(OnlineSoundTest, AFailedDownloadPlaysNothingNotEvenTheLastRecording) {
  server_.serve("/apple.mp3", silence(), "audio/mpeg");
  ASSERT_TRUE(play("apple.mp3"));
  // Without this the wav of the first playback would still be there, and the last check couldn't
  // tell whether the failed call had played anything.
  std::filesystem::remove(wav_);
  std::string error;
  EXPECT_FALSE(play("missing.mp3", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(std::filesystem::exists(wav_));
}

TEST_F(OnlineSoundTest, PlayerRefusesWhatItCannotPlay) {
  auto mp3 = dir_ / "s.mp3", text = dir_ / "t.mp3";
  platform::writeFileAtomic(mp3, silence());
  platform::writeFileAtomic(text, "this is not a recording");
  std::string error;
  EXPECT_TRUE(platform::AudioPlayer({"dummy", ""}).playFile(mp3, &error)) << error;
  EXPECT_FALSE(platform::AudioPlayer({"dummy", ""}).playFile(text, &error));
  EXPECT_FALSE(platform::AudioPlayer({"dummy", ""}).playFile(dir_ / "none.mp3", &error));
  // The failures above may have left text here; cleared, the module name found below can only come
  // from the last call.
  error.clear();
  EXPECT_FALSE(platform::AudioPlayer({"no-such-module", ""}).playFile(mp3, &error));
  EXPECT_NE(error.find("no-such-module"), std::string::npos);
}

TEST(AudioOutputText, ModulesAndDevice) {
  struct Case {
    const char *text, *modules, *device;
  };
  // The first colon ends the module list and later ones belong to the device, as in "alsa:hw:0,0".
  // An empty module part falls back to "pulse,alsa", with or without a device.
  const Case cases[] = {
      {"", "pulse,alsa", ""},
      {"pulse,alsa", "pulse,alsa", ""},
      {"alsa:hw:0,0", "alsa", "hw:0,0"},
      {"wav:/tmp/a.wav", "wav", "/tmp/a.wav"},
      {":x", "pulse,alsa", "x"},
  };
  for (const Case& c : cases) {
    platform::AudioOutput o = platform::parseAudioOutput(c.text);
    EXPECT_EQ(o.modules, c.modules) << c.text;
    EXPECT_EQ(o.device, c.device) << c.text;
  }
}

}  // namespace
}  // namespace sonavel::testing
