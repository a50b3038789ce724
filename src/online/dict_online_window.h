// The online dictionary window frmDictOnline: the service's page for a word
// in an embedded browser beside the document, following the document's
// selection while it is open.
//
// The browser is an interface: the desktop gives it a web view, tests and
// the command line the headless one below. The browser raises its reports
// (back/forward availability, a completed page, a changed selection in the
// page) through the callbacks the window sets.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/controls.h"
#include "ui/form.h"

namespace sonavel::platform {
class SettingsStore;
}

namespace sonavel::online {

class OnlineDictionary;

// The service the window, the toolbar's search button and the menu's
// search entry name.
inline constexpr std::u16string_view kServiceName = u"Sonavel词典";

class WebBrowser {
 public:
  // Command numbers of a command-state report.
  static constexpr int kCommandForward = 1;
  static constexpr int kCommandBack = 2;

  virtual ~WebBrowser() = default;
  virtual void navigate(const std::u16string& url) = 0;
  virtual void goBack() = 0;
  virtual void goForward() = 0;
  // The text of the current page's selection (empty when nothing is selected).
  virtual std::u16string selectedText() = 0;
  // Scrolls the current page's window to x, y (pixels).
  virtual void scrollTo(int x, int y) = 0;

  // Reports, raised by the browser on the user-interface thread.
  std::function<void(int command, bool enabled)> onCommandStateChange;
  std::function<void()> onDocumentComplete;
  std::function<void()> onSelectionChange;  // the selection in the current page changed
};

// A browser without a display: every navigation completes at once (nothing
// is fetched); back and forward walk its history, and the reports come as a
// real browser raises them. A test sets the page's selection and raises the
// selection change itself.
class HeadlessBrowser : public WebBrowser {
 public:
  void navigate(const std::u16string& url) override;
  void goBack() override;
  void goForward() override;
  std::u16string selectedText() override { return selection; }
  void scrollTo(int x, int y) override { scrolls.push_back({x, y}); }

  // Every address loaded, in order (back and forward included).
  std::vector<std::u16string> loaded;
  std::vector<std::pair<int, int>> scrolls;
  std::u16string selection;
  // The user selects text in the page.
  void selectInPage(std::u16string_view text);

 private:
  void arrive();
  std::vector<std::u16string> history_;
  std::size_t at_ = 0;  // index of the current page + 1 (0: none)
};

class FrmDictOnline : public ui::Form {
 public:
  // `open` mirrors the window's life (true from its load to its unload).
  FrmDictOnline(const platform::SettingsStore& settings, const OnlineDictionary& dictionary,
                std::unique_ptr<WebBrowser> browser, bool& open);
  ~FrmDictOnline() override;

  ui::TextBox txtWord{*this, u"txtWord"};
  ui::Button cmdSearch{*this, u"cmdSearch", u"查询"};
  ui::Button cmdBack{*this, u"cmdBack", u"后退"};
  ui::Button cmdForward{*this, u"cmdForward", u"前进"};
  ui::ComboBox cmbHistory{*this, u"cmbHistory", ui::ComboBox::Style::DropDownList};
  // Where the browser is drawn; its size follows the window's.
  ui::Frame WebBrowser1{*this, u"WebBrowser1"};

  // Page kind: 0 compact, 1 full (the setting "在线词典模式", read at every activation).
  std::uint8_t bytOnlineMode = 0;
  bool blnCanBack = false;
  bool blnCanForward = false;

  WebBrowser& browser() { return *browser_; }
  // Loads the page of `word` for `mode` and puts the word into the history.
  void navigateTo(std::u16string_view word, long long mode);

  // Longest text in txtWord that a selection in the page still replaces.
  static constexpr std::size_t kTakeOverLimit = 30;
  static constexpr int kHistoryLimit = 20;

 protected:
  void Load() override;
  void Unload(bool& cancel) override;
  void Activate() override;
  void Resize() override;

 private:
  void commandStateChange(int command, bool enabled);
  void documentComplete();
  void Doc_onselectionchange();
  void remember(std::u16string_view word);

  const platform::SettingsStore& settings_;
  const OnlineDictionary& dictionary_;
  std::unique_ptr<WebBrowser> browser_;
  bool& open_;
  bool docShown_ = false;  // a page completed: its selection changes are handled
};

// The window as the add-in uses it: made on first use, and the flag
// blnOnlineWindowOpen.
class OnlineWindow {
 public:
  using BrowserFactory = std::function<std::unique_ptr<WebBrowser>()>;
  OnlineWindow(const platform::SettingsStore& settings, const OnlineDictionary& dictionary);

  // The browser each new window gets (default: a HeadlessBrowser).
  void useBrowser(BrowserFactory factory) { browserFactory_ = std::move(factory); }

  // The dispatcher's "wdOnline_Search": shows the window modeless with
  // `word` (untrimmed) in txtWord; its activation then loads the page.
  // Nothing when the word is blank.
  void open(std::u16string_view word);
  // The document's selection changed (wdApp_WindowSelectionChange): while
  // the window is open, the first word of the new selection (as the host
  // gives it) is loaded, unless it is blank.
  void followSelection(std::u16string_view firstWord);

  bool blnOnlineWindowOpen = false;
  ui::FormSlot<FrmDictOnline>& frmDictOnline() { return form_; }

 private:
  const platform::SettingsStore& settings_;
  BrowserFactory browserFactory_;
  ui::FormSlot<FrmDictOnline> form_;
};

// The page mode as the window keeps it: a byte, 0 when the setting is not one.
std::uint8_t onlineModeByte(long long setting);

}  // namespace sonavel::online
