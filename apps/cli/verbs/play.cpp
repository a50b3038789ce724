// sonavel play [--output MODULES[:DEVICE]] URL: downloads a recorded
// pronunciation into temp.mp3 of the add-in folder and plays it to its end.
#include <iostream>

#include "online/online_sound.h"
#include "text/ustring.h"
#include "verb.h"

namespace sonavel::cli {
namespace {

struct PlayOptions {
  std::string output;
  std::string url;
};

RegisterVerb reg("play", [](CLI::App& app) -> VerbRun {
  app.description("下载并播放在线发音");
  auto o = std::make_shared<PlayOptions>();
  app.add_option("--output", o->output, "音频输出：out123 模块列表，可加 :设备（如 pulse,alsa 或 wav:/tmp/a.wav）");
  app.add_option("URL", o->url, "发音地址（http 或 https）")->required();
  return [o](AppContext& ctx) {
    if (!o->output.empty()) ctx.settings->overrideForRun(settings::keys::AudioOutput.name, text::fromUtf8(o->output));
    std::u16string url = text::fromUtf8(o->url);
    if (!platform::isWebAddress(url)) throw CliError("不是 http 或 https 地址: " + o->url);
    platform::Internet internet(*ctx.settings);
    if (!internet.IsOnline(url)) throw CliError("网络未连接");
    std::string error;
    if (!online::PlayOnlineSound(url, internet, *ctx.folder, *ctx.settings, &error)) throw CliError(error);
    return 0;
  };
});

}  // namespace
}  // namespace sonavel::cli
