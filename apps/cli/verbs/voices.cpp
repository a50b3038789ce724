// sonavel voices: the voice entries the settings dialog lists (US-English
// voices, each ending in its number among all voices); --all lists every
// voice with its language attribute.
#include <iostream>

#include "platform/speech_engine.h"
#include "settings/keys.h"
#include "speech/speaker.h"
#include "text/ustring.h"
#include "verb.h"

namespace sonavel::cli {
namespace {

RegisterVerb reg("voices", [](CLI::App& app) -> VerbRun {
  app.description("列出朗读语音（设置对话框中的语音列表）");
  auto all = std::make_shared<bool>(false);
  app.add_flag("--all", *all, "列出全部语音及其语言属性");
  return [all](AppContext& ctx) {
    auto engine = platform::createEspeakEngine("dummy");
    std::vector<platform::SpeechVoice> voices = engine->voices();
    for (std::size_t n = 0; n < voices.size(); ++n) {
      bool us = voices[n].language.find(u"409") != std::u16string::npos;
      if (*all)
        std::cout << n << "\t" << voices[n].id << "\t" << text::toUtf8(voices[n].language) << "\t"
                  << text::toUtf8(voices[n].description) << "\n";
      else if (us)
        std::cout << text::toUtf8(speech::Speaker::voiceEntry(voices[n], n)) << "\n";
    }
    (void)ctx;
    return 0;
  };
});

}  // namespace
}  // namespace sonavel::cli
