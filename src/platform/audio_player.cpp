/*
 * Decodes an MP3 block by block and hands each block to an audio output, returning once the output
 * has drained. The decoder is opened before the output because the output is started with the
 * rate, channels and encoding read from the file. Both handles belong to unique_ptrs with their
 * own deleters, so an early return releases whatever was opened so far.
 */
#include "platform/audio_player.h"

#include <mpg123.h>
#include <out123.h>

#include <memory>
#include <vector>

#include "platform/lazy/lazy_library.h"

namespace sonavel::platform {

namespace {

// Closing comes first because deleting frees the handle. unique_ptr skips the call for a null
// handle.
struct DecoderCloser {
  void operator()(mpg123_handle* h) const {
    mpg123_close(h);
    mpg123_delete(h);
  }
};
struct OutputCloser {
  void operator()(out123_handle* h) const { out123_del(h); }
};

bool fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

}  // namespace

AudioOutput parseAudioOutput(const std::string& text) {
  AudioOutput out;
  // Only the first colon splits: "alsa:hw:0,0" gives modules "alsa" and device "hw:0,0". Without a
  // colon the whole text is the module list, and ":x" gets the default modules with device "x".
  std::size_t colon = text.find(':');
  out.modules = text.substr(0, colon);
  if (colon != std::string::npos) out.device = text.substr(colon + 1);
  if (out.modules.empty()) out.modules = "pulse,alsa";
  return out;
}

AudioPlayer::AudioPlayer(AudioOutput output) : output_(std::move(output)) {}

// mpg123 and out123 open at their first use: without them the file cannot
// be played, said as any other failure to play.
bool AudioPlayer::playFile(const std::filesystem::path& file, std::string* error) const try {
  int err = MPG123_OK;
  std::unique_ptr<mpg123_handle, DecoderCloser> mh(mpg123_new(nullptr, &err));
  if (!mh) return fail(error, "无法创建MP3解码器");
  mpg123_param(mh.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
  if (mpg123_open(mh.get(), file.c_str()) != MPG123_OK) return fail(error, "无法打开声音文件 " + file.string());

  long rate = 0;
  int channels = 0, encoding = 0;
  if (mpg123_getformat(mh.get(), &rate, &channels, &encoding) != MPG123_OK)
    return fail(error, "声音文件不是可播放的MP3: " + file.string());
  // Keep this format for the whole file, so the output is started once.
  mpg123_format_none(mh.get());
  mpg123_format(mh.get(), rate, channels, encoding);

  std::unique_ptr<out123_handle, OutputCloser> ao(out123_new());
  if (!ao) return fail(error, "无法创建音频输出");
  out123_param_int(ao.get(), OUT123_FLAGS, OUT123_QUIET);
  const char* device = output_.device.empty() ? nullptr : output_.device.c_str();
  if (out123_open(ao.get(), output_.modules.c_str(), device) != OUT123_OK)
    return fail(error, "无法打开音频输出 " + output_.modules + ": " + out123_strerror(ao.get()));
  if (out123_start(ao.get(), rate, channels, encoding) != OUT123_OK)
    return fail(error, std::string("无法开始播放: ") + out123_strerror(ao.get()));

  std::vector<unsigned char> buffer(mpg123_outblock(mh.get()));
  for (;;) {
    size_t done = 0;
    int rc = mpg123_read(mh.get(), buffer.data(), buffer.size(), &done);
    // The data is played before the status is examined, since a read can return its last bytes
    // together with a status other than MPG123_OK. A count below the one requested means the
    // output stopped accepting data.
    if (done > 0 && out123_play(ao.get(), buffer.data(), done) < done) {
      out123_stop(ao.get());
      return fail(error, std::string("播放中断: ") + out123_strerror(ao.get()));
    }
    if (rc == MPG123_DONE) break;
    if (rc == MPG123_NEW_FORMAT || rc == MPG123_OK) continue;
    out123_stop(ao.get());
    return fail(error, "声音文件解码失败: " + file.string());
  }
  out123_drain(ao.get());  // returns after the last sample has been played
  out123_stop(ao.get());
  return true;
} catch (const LibraryError& e) {
  return fail(error, e.what());
}

}  // namespace sonavel::platform
