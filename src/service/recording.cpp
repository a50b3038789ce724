/*
 * Speaks a word with espeak-ng, encodes the samples with LAME and puts the MP3 in place by
 * renaming a finished file. The first call starts the engine; each call then points g_samples at
 * its own vector, which collect fills during synthesis. That shared pointer and the single engine
 * are why calls must not overlap.
 */
#include "service/recording.h"

#include <espeak-ng/speak_lib.h>
#include <lame/lame.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace sonavel::service {
namespace {

// Null outside a synthesis, so collect never writes to a vector that is gone.
std::vector<short>* g_samples = nullptr;

// The engine calls this repeatedly with pieces of the sound, and with null samples at the end.
// Returning 0 lets the synthesis go on.
int collect(short* samples, int count, espeak_EVENT*) {
  if (g_samples && samples && count > 0) g_samples->insert(g_samples->end(), samples, samples + count);
  return 0;
}

// Returns the sample rate, or 0 or less on failure. A failure is kept as well: it is not tried
// again before the process restarts.
int engineRate() {
  // One engine per process, started once, kept for the life of the server.
  static const int rate = [] {
    // In this mode the samples go to the callback and are not played. The last flag makes the
    // engine return an error instead of ending the process when its data is missing.
    int r = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 200, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (r > 0) {
      espeak_SetSynthCallback(&collect);
      if (espeak_SetVoiceByName("en-gb") != EE_OK && espeak_SetVoiceByName("en") != EE_OK) r = -1;
      espeak_SetParameter(espeakRATE, 150, 0);
    }
    return r;
  }();
  return rate;
}

}  // namespace

void makeRecording(std::string_view word, const std::filesystem::path& target) {
  const int rate = engineRate();
  if (rate <= 0) throw std::runtime_error("无法启动语音引擎 espeak-ng");

  std::vector<short> samples;
  g_samples = &samples;
  const std::string text(word);
  // The size counts the terminating zero.
  const espeak_ERROR e = espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
                                      nullptr, nullptr);
  espeak_Synchronize();
  // Cleared before the check below can throw, so the pointer never outlives the vector.
  g_samples = nullptr;
  if (e != EE_OK || samples.empty()) throw std::runtime_error("语音引擎没有读出这个单词");

  lame_t lame = lame_init();
  if (!lame) throw std::runtime_error("无法启动 MP3 编码器");
  lame_set_num_channels(lame, 1);
  lame_set_mode(lame, MONO);
  lame_set_in_samplerate(lame, rate);
  // Same rate in and out, so LAME does not resample.
  lame_set_out_samplerate(lame, rate);
  lame_set_brate(lame, 48);
  lame_set_quality(lame, 5);
  lame_set_bWriteVbrTag(lame, 0);
  if (lame_init_params(lame) < 0) {
    lame_close(lame);
    throw std::runtime_error("无法设置 MP3 编码器");
  }
  // LAME's worst case of 1.25 bytes per sample plus 7200, and another 7200 for the flush: 16000
  // samples reserve 34400 bytes.
  std::vector<unsigned char> mp3(samples.size() * 5 / 4 + 7200 + 7200);
  int n = lame_encode_buffer(lame, samples.data(), nullptr, static_cast<int>(samples.size()), mp3.data(),
                             static_cast<int>(mp3.size()));
  // The flush writes right after the first n bytes, and is skipped when encoding failed.
  int m = n >= 0 ? lame_encode_flush(lame, mp3.data() + n, static_cast<int>(mp3.size()) - n) : -1;
  lame_close(lame);
  if (n < 0 || m < 0) throw std::runtime_error("MP3 编码失败");
  mp3.resize(static_cast<std::size_t>(n + m));

  // Written beside the target and renamed, so a reader never sees half a file.
  std::filesystem::path part = target;
  // The process id keeps two processes from writing the same part file. Staying in the target's
  // folder keeps the rename within one file system.
  part += ".part" + std::to_string(::getpid());
  std::FILE* f = std::fopen(part.c_str(), "wb");
  if (!f) throw std::runtime_error("无法写入录音文件 " + target.string());
  const bool ok = std::fwrite(mp3.data(), 1, mp3.size(), f) == mp3.size();
  // Closing writes out buffered data, so a full disk may show only here. fclose stands first so
  // that the file is closed after a short write too.
  if (std::fclose(f) != 0 || !ok) {
    std::remove(part.c_str());
    throw std::runtime_error("无法写入录音文件 " + target.string());
  }
  std::error_code ec;
  std::filesystem::rename(part, target, ec);
  if (ec) {
    std::filesystem::remove(part, ec);
    throw std::runtime_error("无法写入录音文件 " + target.string());
  }
}

}  // namespace sonavel::service
