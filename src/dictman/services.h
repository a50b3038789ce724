// What the dictionary manager works with, injected by its owner (the add-in
// object, or the command line): the settings, the add-in folder, the
// lexicon and the phonetic lookup, the online dictionary and speech. The
// online dictionary and speech are given as functions so that a caller can
// put its own services (or a test its fakes) in their place.
#pragma once

#include <functional>
#include <string>

namespace sonavel::platform {
class AddinFolder;
class SettingsStore;
}  // namespace sonavel::platform
namespace sonavel::lexicon {
class LexiconStore;
class PhoneticLookup;
}  // namespace sonavel::lexicon
namespace sonavel::online {
struct OnlineLookupState;
}

namespace sonavel::dictman {

// How the window keeps "音标样式" at "0" while it is open.
enum class StylePin {
  Saved,     // written to the settings file and written back on unload (the add-in's way)
  ThisRun,   // overridden for this process only (one-shot command-line runs, which can be killed)
};

struct DictServices {
  platform::SettingsStore& settings;
  const platform::AddinFolder& folder;
  lexicon::LexiconStore& lexicon;
  lexicon::PhoneticLookup& lookup;
  // The online lookup's members (strOnlineWord in, strOnlineDef and strOnlinePron out).
  online::OnlineLookupState& online;
  // IsOnline(); null means offline.
  std::function<bool()> IsOnline;
  // GetOnlineInfo(blnEnglish) on `online`; null means no online dictionary.
  std::function<void(bool blnEnglish)> GetOnlineInfo;
  // Speaks a text (SpeeK with blnInWord False); null: the button does nothing.
  std::function<void(std::u16string& strW)> SpeeK;
  // Shows the phonetic symbol chart modeless; null: the button does nothing.
  std::function<void()> showSymbolChart;
  StylePin stylePin = StylePin::Saved;
};

}  // namespace sonavel::dictman
