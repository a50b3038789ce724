/*
 * Runs the add-in's life inside the host and routes its events. Connection subscribes to the
 * window events and registers the font, start-up complete builds the toolbar, shutdown deletes it,
 * and disconnection releases what is still held. Each button is bound to a slot of refs_, and its
 * click comes back through onClick, which picks the handler from the slot's click kind. The speech
 * engine and voice are made on first use, so start-up may only leave a flag for them. The
 * remaining members mostly forward to the lookup, notation, online and platform layers.
 */
#include "addin/connect.h"

#include "annotation/steps.h"
#include "lexicon/lookup_rules.h"
#include "lexicon/notation.h"
#include "online/online_sound.h"
#include "platform/addin_folder.h"
#include "platform/fonts.h"
#include "platform/profile_file.h"
#include "platform/settings_store.h"
#include "settings/keys.h"
#include "text/ustring.h"

namespace sonavel::addin {

using annotation::step;

// The host's window events, handed to the add-in object's handlers.
class Connect::AppSink : public host::ApplicationEvents {
 public:
  explicit AppSink(Connect& c) : c_(c) {}
  // A handler that ends at an error ends there; nothing reaches the host.
  void windowSelectionChange(host::Selection& sel) override {
    step([&] { c_.wdApp_WindowSelectionChange(sel); });
  }
  void windowBeforeRightClick(host::Selection& sel, bool& cancel) override {
    // cancel is a reference, so a value the handler set before failing still reaches the host.
    step([&] { c_.wdApp_WindowBeforeRightClick(sel, cancel); });
  }
  void windowBeforeDoubleClick(host::Selection& sel, bool& cancel) override {
    step([&] { c_.wdApp_WindowBeforeDoubleClick(sel, cancel); });
  }

 private:
  Connect& c_;
};

// Members are built in the order the header declares them, and later ones are given earlier ones:
// lexicon_ before lookup_, then annotator_ and batch_; internet_ before online_, then
// onlineWindow_. Reordering the declarations would pass on objects that are not yet built.
Connect::Connect(host::Application& app, const platform::SettingsStore& settings,
                 const platform::AddinFolder& folder)
    : app_(app),
      settings_(settings),
      folder_(folder),
      lexicon_(folder, settings),
      lookup_(lexicon_, settings, folder, &app, lookupState_),
      annotator_(app, settings, lexicon_, lookup_),
      batch_(app, settings, lexicon_, lookup_, annotator_),
      // A page fetch yields once to the host, so queued input runs.
      internet_(settings, [&app] { app.doEvents(); }),
      online_(internet_, settings, folder),
      onlineWindow_(settings, online_),
      windows_(std::make_unique<AddinWindows>()),
      sink_(std::make_unique<AppSink>(*this)) {}

// After an ordinary disconnection this runs the release a second time, so each step there,
// windows_->disconnected included, has to bear being repeated.
Connect::~Connect() {
  // A host that never disconnected the add-in still gets its events released.
  AddinInstance_OnDisconnection();
}

// ---- Lifecycle ----

void Connect::AddinInstance_OnConnection(host::Application& Application) {
  online::UpdateChecker checker(internet_, settings_);
  blnNewVersion = checker.CheckNewVersion(update_);
  // The subscription gets a raw pointer while sink_ keeps ownership, so it must end before sink_
  // is destroyed. Declaring wdAppEvents_ after sink_ gives that order too.
  wdAppEvents_ = Application.subscribe(sink_.get());
  windows_->connected(*this);
  // The batch window is made with its start button bound to this object.
  batch_.frmPY().instance();
  // A missing font file is not reported: text then shows in a substitute font.
  if (fontInBackground_) platform::addFontResourceInBackground(folder_.file(platform::kPhoneticFontFile));
  else platform::addFontResource(folder_.file(platform::kPhoneticFontFile));
}

void Connect::AddinInstance_OnStartupComplete() {
  // The default voice is chosen when the voice first exists (starting the
  // speech engine here would delay every start for commands that never speak).
  if (speaker_) {
    // The parameter is a bool&, so it needs a variable; a literal true would not bind.
    bool choose = true;
    SetOrGetSpv(choose);
  } else {
    // speaker() takes this flag when it first makes the voice.
    chooseVoiceAtStart_ = true;
  }
  BarSymbol_ = app_.commandBars().add(std::nullopt, std::nullopt, false, true);
  BarSymbol_->setName(std::u16string(kToolbarName));
  BarSymbol_->setPosition(host::kBarTop);
  BarSymbol_->setVisible(true);
  for (const ToolbarButton& b : kToolbar) {
    host::ControlPtr c = BarSymbol_->controls().add(host::kControlButton, std::nullopt,
                                                   std::u16string(kToolbarName), std::nullopt, true);
    bindButton(b.ref, c);
    // Empty table fields are skipped, not written as blanks: the first button gets only a tooltip,
    // the others no tooltip.
    if (!b.caption.empty()) c->setCaption(std::u16string(b.caption));
    if (!b.tooltip.empty()) c->setTooltipText(std::u16string(b.tooltip));
    c->setFaceId(b.face);
    c->setTag(std::u16string(b.tag));
    c->setBeginGroup(b.beginGroup);
    // A setting that is off only hides the button; it has still been made and bound.
    c->setVisible(b.visibleSetting ? settings_.flag(*b.visibleSetting) : true);
  }
}

void Connect::AddinInstance_OnBeginShutdown() {
  // The bars are collected before any is deleted, so deletion does not disturb the collection
  // being walked. If listing fails, the vector stays empty and nothing is deleted.
  std::vector<host::BarPtr> bars;
  step([&] { bars = app_.commandBars().all(); });
  for (const host::BarPtr& bar : bars)
    step([&] {
      // Matching by name instead of by BarSymbol_ also removes a bar of that name which this
      // object did not make. Each bar has its own step, so one failure does not keep the others.
      if (bar->name() == kToolbarName) bar->deleteBar();
    });
}

void Connect::AddinInstance_OnDisconnection() {
  // Events end first, so no window event arrives while the rest is being released.
  step([&] { wdAppEvents_.disconnect(); });
  step([&] { BarSymbol_.reset(); });
  for (ButtonRef& r : refs_) step([&] { r.release(); });
  step([&] { releaseSymbolChart(); });
  step([&] { windows_->disconnected(*this); });
  step([&] {
    // The voice was built on a reference to *engine_, so it must go before the engine.
    speaker_.reset();
    engine_.reset();
  });
}

// ---- References ----

void Connect::bindButton(Ref r, const host::ControlPtr& ctrl) {
  ButtonRef& ref = refs_[static_cast<std::size_t>(r)];
  // The handler captures r, so a click is sorted by the reference it was bound through, not by its
  // tag. It also captures this, so the binding must not outlive the object.
  ref.bind(ctrl, ctrl->onClick([this, r](host::CommandBarControl& c, bool& cancel) { onClick(r, c, cancel); }));
}

void Connect::onClick(Ref r, host::CommandBarControl& ctrl, bool& cancelDefault) {
  switch (clickKindOf(r)) {
    // The tag is read from the control at the click. For example, 批量标注 is bound as btnInsertBat,
    // which maps to Dispatch, and sends wdSymbol_Bat to the dispatcher.
    case ClickKind::Dispatch: myBarbottunClik(ctrl.tag()); break;
    case ClickKind::RightMenuSwitch: btnRightMenuOnOFF_Click(ctrl, cancelDefault); break;
    case ClickKind::OnlineSwitch: btnOnline_Click(ctrl, cancelDefault); break;
    case ClickKind::DictSearch: btnDictSearch_Click(ctrl, cancelDefault); break;
    case ClickKind::OutPutEnglish: OutPut(ctrl.tag(), true); break;
    case ClickKind::OutPutChinese: OutPut(ctrl.tag(), false); break;
  }
}

// ---- Speech ----

speech::Speaker& Connect::speaker() {
  if (!speaker_) {
    // An engine already supplied through useSpeechEngine is kept; the audio output setting is read
    // only when one has to be made here.
    if (!engine_) engine_ = platform::createEspeakEngine(text::toUtf8(settings_.text(settings::keys::AudioOutput)));
    // The address is fetched through a lambda, so the voice sees the result of the latest online
    // lookup, not the one present when it was made.
    speaker_ = std::make_unique<speech::Speaker>(
        *engine_, settings_, app_, [this] { return onlineState_.strAudioUrl; },
        [this](const std::u16string& url) { online::PlayOnlineSound(url, internet_, folder_, settings_); });
    // The exchange clears the flag before the voice is chosen, so the start-up choice is tried
    // only once, even if it throws.
    if (std::exchange(chooseVoiceAtStart_, false)) {
      bool choose = true;
      speaker_->SetOrGetSpv(choose);
    }
  }
  return *speaker_;
}

// ---- Public members of other subsystems ----

void Connect::ReadInfo(std::u16string& strW) { windows_->ReadInfo(*this, strW); }

std::u16string Connect::GetPrivateStringValue(std::u16string_view section, std::u16string_view Key,
                                              std::u16string_view File) {
  return platform::GetPrivateStringValue(section, Key, std::filesystem::path(text::toUtf8(File)));
}

std::u16string Connect::GetYinbiao(std::u16string_view strW, bool OnlySymb, int Sel) {
  return lookup_.GetYinbiao(strW, OnlySymb, Sel);
}

bool Connect::IStheendofQFY(std::u16string_view strS) { return lexicon::IStheendofQFY(strS); }

std::u16string Connect::KPPtoUnicode(std::u16string_view strKphonic) { return lexicon::KPPtoUnicode(strKphonic); }

std::u16string Connect::UnicodetoVUD(std::u16string_view strKUnicode) {
  return lexicon::UnicodetoVUD(strKUnicode);
}

bool Connect::IsOnline() const { return internet_.IsOnline(online_.baseAddress()); }

std::u16string Connect::currentWord() {
  std::u16string w;
  step([&] { w = app_.selection().words()->first()->text(); });
  return w;
}

}  // namespace sonavel::addin
