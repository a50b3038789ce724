#include "addin/connect.h"

#include "annotation/steps.h"
#include "host/application.h"
#include "online/online_sound.h"
#include "platform/settings_store.h"
#include "settings/keys.h"
#include "text/ustring.h"

namespace sonavel::addin {

Connect::Connect(host::Application& app, const platform::SettingsStore& settings,
                 const platform::AddinFolder& folder)
    : app_(app),
      settings_(settings),
      lexicon_(folder, settings),
      lookup_(lexicon_, settings, folder, &app, lookupState_),
      annotator_(app, settings, lexicon_, lookup_),
      batch_(app, settings, lexicon_, lookup_, annotator_),
      folder_(folder),
      // A page fetch yields once to the host, so queued input runs.
      internet_(settings, [&app] { app.doEvents(); }),
      online_(internet_, settings, folder) {}

speech::Speaker& Connect::speaker() {
  if (!speaker_) {
    if (!engine_) engine_ = platform::createEspeakEngine(text::toUtf8(settings_.text(settings::keys::AudioOutput)));
    speaker_ = std::make_unique<speech::Speaker>(
        *engine_, settings_, app_, [this] { return onlineState_.strAudioUrl; },
        [this](const std::u16string& url) { online::PlayOnlineSound(url, internet_, folder_, settings_); });
  }
  return *speaker_;
}

Connect::~Connect() = default;

std::u16string Connect::GetYinbiao(std::u16string_view strW, bool OnlySymb, int Sel) {
  return lookup_.GetYinbiao(strW, OnlySymb, Sel);
}

std::u16string Connect::currentWord() {
  std::u16string w;
  annotation::step([&] { w = app_.selection().words()->first()->text(); });
  return w;
}

bool Connect::runAnnotationCommand(std::u16string_view tag) {
  using annotation::step;
  if (tag == u"wdSymbol_ReplaceYH") {
    step([&] { ReplaceYinhao(); });
  } else if (tag == u"wdSymbol_one") {
    step([&] { AnnotateSelection(false); });
  } else if (tag == u"wdSymbol_Bat") {
    step([&] { ShowBatchDialog(); });
  } else if (tag == u"wdSymbol_FootRote") {
    const std::u16string word = currentWord();
    step([&] { FootRote(word); });
  } else if (tag == u"wdSymbol_AddtoRMD") {
    step([&] { myAddtoRMD(); });
  } else if (tag == u"wdSymbol_Delsymb") {
    step([&] { DelSymbols(); });
  } else if (tag == u"wdSymbol_Biaozhu") {
    long words = 0;
    step([&] { words = app_.selection().words()->count(); });
    if (words < 2)
      step([&] { AnnotateSelection(false); });
    else
      step([&] { ShowBatchDialog(); });
  } else if (tag == u"wdSymbol_DelWords") {
    step([&] { DelWords(); });
  } else if (tag == u"wdSymbol_Delaysymb") {
    step([&] { DelaySymbol(); });
  } else if (tag == u"wdSymbol_btnReplace") {
    step([&] { ReplaceUnlineChater(); });
  } else if (tag == u"wdSymbol_AsGroupsymb") {
    step([&] { AnnotateSelection(true); });
  } else {
    return false;
  }
  return true;
}

}  // namespace sonavel::addin
