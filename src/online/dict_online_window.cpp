/*
 * Shows a dictionary page for a word in an embedded browser and keeps a short history of the words
 * looked up. OnlineWindow puts a word into the form's text box and shows the form, whose
 * activation loads the page; while the window is open, a changed document selection calls
 * navigateTo directly. The browser answers through callbacks the form installs, which drive the
 * back and forward buttons, the scroll position and the text taken over from the page. The open
 * flag belongs to OnlineWindow and is written by the form through a reference.
 */
#include "online/dict_online_window.h"

#include <algorithm>

#include "online/online_lookup.h"
#include "platform/settings_store.h"
#include "settings/keys.h"
#include "text/ustring.h"

namespace sonavel::online {

namespace {

// Runs one handler step; a failure is skipped, as the window's browser
// handlers ignore errors.
template <class F>
void quietly(F&& f) {
  try {
    f();
  } catch (...) {
  }
}

// Blank: nothing but spaces and the marks that end a paragraph, a line or a
// table cell (the word the host gives for an empty paragraph is its mark).
bool blank(std::u16string_view w) {
  // An empty view also counts as blank, since the search then finds nothing.
  return w.find_first_not_of(u" \t\r\n\v\f\u00A0\u0007") == std::u16string_view::npos;
}

}  // namespace

// Out-of-range settings become 0 instead of wrapping: 255 stays 255, while 256 and -1 both give 0.
std::uint8_t onlineModeByte(long long setting) {
  return setting >= 0 && setting <= 255 ? static_cast<std::uint8_t>(setting) : 0;
}

// ---- HeadlessBrowser ----

void HeadlessBrowser::navigate(const std::u16string& url) {
  // Drops the pages ahead of the current one. With A, B, C loaded and the user back at A (at_ is
  // 1), going to D leaves A, D and at_ becomes 2.
  history_.resize(at_);
  history_.push_back(url);
  at_ = history_.size();
  arrive();
}

void HeadlessBrowser::goBack() {
  if (at_ > 1) {
    --at_;
    arrive();
  }
}

void HeadlessBrowser::goForward() {
  if (at_ < history_.size()) {
    ++at_;
    arrive();
  }
}

void HeadlessBrowser::selectInPage(std::u16string_view text) {
  selection = text;
  if (onSelectionChange) onSelectionChange();
}

// Callers set at_ to at least 1 first, because the current page is history_[at_ - 1]. The reports
// run synchronously, so the window's handlers finish before navigate, goBack or goForward returns.
void HeadlessBrowser::arrive() {
  loaded.push_back(history_[at_ - 1]);
  selection.clear();
  if (onCommandStateChange) {
    onCommandStateChange(kCommandForward, at_ < history_.size());
    onCommandStateChange(kCommandBack, at_ > 1);
  }
  if (onDocumentComplete) onDocumentComplete();
}

// ---- FrmDictOnline ----

FrmDictOnline::FrmDictOnline(const platform::SettingsStore& settings, const OnlineDictionary& dictionary,
                             std::unique_ptr<WebBrowser> browser, bool& open)
    : Form(u"frmDictOnline", std::u16string(kServiceName) + u"在线小词典"),
      settings_(settings),
      dictionary_(dictionary),
      browser_(browser ? std::move(browser) : std::make_unique<HeadlessBrowser>()),
      open_(open) {
  setSize(5400, 7200);
  txtWord.move(120, 120, 2520, 315);
  cmdSearch.move(2760, 120, 735, 315);
  cmdSearch.setDefault(true);
  cmdBack.move(3600, 120, 735, 315);
  cmdForward.move(4440, 120, 735, 315);
  cmbHistory.move(120, 480, 2520, 315);
  WebBrowser1.move(120, 840, 5400 - 250, 7200 - 920);
  cmdBack.setEnabled(false);
  cmdForward.setEnabled(false);

  cmdSearch.Click.connect([this] { navigateTo(txtWord.text(), bytOnlineMode); });
  cmdBack.Click.connect([this] { quietly([&] { browser_->goBack(); }); });
  cmdForward.Click.connect([this] { quietly([&] { browser_->goForward(); }); });
  // Choosing an entry only fills the text box; the page loads on the next search or activation.
  cmbHistory.Click.connect([this] {
    const std::u16string chosen = cmbHistory.list(cmbHistory.listIndex());
    if (!chosen.empty()) txtWord.setText(chosen);
  });
  browser_->onCommandStateChange = [this](int command, bool enabled) { commandStateChange(command, enabled); };
  browser_->onDocumentComplete = [this] { documentComplete(); };
  browser_->onSelectionChange = [this] { Doc_onselectionchange(); };
}

FrmDictOnline::~FrmDictOnline() {
  // The callbacks capture this, and browser_ is destroyed only after this body, so they are
  // detached while the form's members still exist.
  browser_->onCommandStateChange = nullptr;
  browser_->onDocumentComplete = nullptr;
  browser_->onSelectionChange = nullptr;
}

void FrmDictOnline::Load() { open_ = true; }

void FrmDictOnline::Unload(bool& cancel) {
  if (!cancel) open_ = false;
}

void FrmDictOnline::Activate() {
  // The mode is stored before navigating because a browser may complete the page inside
  // navigate(), as HeadlessBrowser does, and documentComplete reads it to decide on scrolling.
  bytOnlineMode = onlineModeByte(settings_.number(settings::keys::OnlineMode));
  if (!txtWord.text().empty()) navigateTo(txtWord.text(), bytOnlineMode);
}

void FrmDictOnline::Resize() {
  // The margins match the constructor's frame size; the clamp keeps a very small window from
  // giving a negative size.
  WebBrowser1.setHeight(std::max(0, height() - 920));
  WebBrowser1.setWidth(std::max(0, width() - 250));
}

void FrmDictOnline::navigateTo(std::u16string_view word, long long mode) {
  const std::u16string url = dictionary_.pageAddress(word, mode);
  // No service configured: there is no page to show.
  if (url.empty()) return;
  // A navigation that throws is swallowed here, so the word still enters the history.
  quietly([&] { browser_->navigate(url); });
  remember(word);
}

// The history keeps the words looked up, the latest first, each once.
void FrmDictOnline::remember(std::u16string_view word) {
  const std::u16string w = text::trim(word);
  if (w.empty()) return;
  const int at = cmbHistory.findItem(w);
  // A word already on top needs no change; one further down is removed first, so adding it at 0
  // moves it without a duplicate.
  if (at == 0) return;
  if (at > 0) cmbHistory.removeItem(at);
  cmbHistory.addItem(w, 0);
  while (cmbHistory.listCount() > kHistoryLimit) cmbHistory.removeItem(cmbHistory.listCount() - 1);
}

void FrmDictOnline::commandStateChange(int command, bool enabled) {
  // Each report names one command, so the other's last state is kept in its flag; other command
  // numbers change neither.
  if (command == WebBrowser::kCommandForward) blnCanForward = enabled;
  if (command == WebBrowser::kCommandBack) blnCanBack = enabled;
  quietly([&] {
    cmdBack.setEnabled(blnCanBack);
    cmdForward.setEnabled(blnCanForward);
  });
}

void FrmDictOnline::documentComplete() {
  quietly([&] {
    docShown_ = true;
    if (bytOnlineMode == 1) browser_->scrollTo(220, 130);
  });
}

void FrmDictOnline::Doc_onselectionchange() {
  if (!docShown_) return;
  quietly([&] {
    // A text of 29 characters is replaced, one of 30 stays.
    if (txtWord.text().size() < kTakeOverLimit) txtWord.setText(browser_->selectedText());
  });
}

// ---- OnlineWindow ----

OnlineWindow::OnlineWindow(const platform::SettingsStore& settings, const OnlineDictionary& dictionary)
    : settings_(settings),
      form_([this, &settings, &dictionary] {
        // The factory is consulted when a form is made, so useBrowser affects only forms made
        // afterwards; without one, the null browser makes the form create a HeadlessBrowser. The
        // settings and dictionary are captured by reference and must outlive this object.
        return std::make_unique<FrmDictOnline>(settings, dictionary,
                                               browserFactory_ ? browserFactory_() : nullptr,
                                               blnOnlineWindowOpen);
      }) {}

void OnlineWindow::open(std::u16string_view word) {
  if (blank(word)) return;
  // The word goes in before the window is shown, so its activation loads
  // the page at once (a window that is already open is brought forward and
  // loads it the same way).
  form_->txtWord.setText(word);
  form_.show(ui::Modeless);
}

void OnlineWindow::followSelection(std::u16string_view firstWord) {
  if (!blnOnlineWindowOpen) return;
  FrmDictOnline* f = form_.peek();
  if (!f || blank(firstWord)) return;
  // Read anew for each selection, so a changed setting applies without another activation.
  const long long mode = settings_.number(settings::keys::OnlineMode);
  quietly([&] {
    f->txtWord.setText(firstWord);
    f->navigateTo(firstWord, mode);
  });
}

}  // namespace sonavel::online
