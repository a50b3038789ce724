/*
 * Shows web addresses in a widget, either in an embedded web engine when the build has one or as a
 * clickable link in a label. Both classes serve the same interface: navigate, back and forward
 * change the page, then callbacks tell the owner whether back and forward are possible and that
 * the document is complete. The link version reports this before navigate returns, the engine
 * version later, from the view's signals.
 */
#include "screen_browser.h"

#include <QCoreApplication>
#include <QLabel>

#include <cstdlib>
#include <vector>

#include <unistd.h>

#include "platform/internet.h"

#ifdef SONAVEL_WEBENGINE
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineView>
#endif

namespace sonavel::desktop {

namespace {

// Both conversions pass the length, so a NUL inside the text does not cut it short.
QString qstr(std::u16string_view s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }
std::u16string u16(const QString& s) { return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), s.size()); }

// Without a web engine: the address as a link; back and forward walk the
// addresses shown.
class LinkBrowser : public ScreenBrowser {
 public:
  LinkBrowser() : label_(new QLabel) {
    label_->setTextFormat(Qt::RichText);
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    label_->setMargin(8);
    label_->setTextInteractionFlags(Qt::TextBrowserInteraction);
    QObject::connect(label_, &QLabel::linkActivated, label_, [](const QString& url) {
      // Only web addresses are opened, with the system's opener.
      platform::OpenWebAddress(u16(url));
    });
  }
  ~LinkBrowser() override { delete label_.data(); }

  QWidget* widget() override { return label_; }
  void navigate(const std::u16string& url) override {
    // Drops the entries ahead of the current one, as a new address ends the forward path. With A,
    // B, C and one step back, at_ is 2; going to D removes C and leaves A, B, D with at_ 3.
    history_.resize(at_);
    history_.push_back(url);
    at_ = history_.size();
    arrive();
  }
  void goBack() override {
    if (at_ > 1) {
      --at_;
      arrive();
    }
  }
  void goForward() override {
    if (at_ < history_.size()) {
      ++at_;
      arrive();
    }
  }
  std::u16string selectedText() override { return label_ ? u16(label_->selectedText()) : std::u16string(); }
  void scrollTo(int, int) override {}

 private:
  // Needs at_ to be at least 1; navigate and the bounds in goBack and goForward see to that.
  void arrive() {
    const QString url = qstr(history_[at_ - 1]);
    // One arg call with both values fills the markers in a single pass, so a "%20" in the address
    // is not taken for a marker.
    if (label_)
      label_->setText(QStringLiteral("<p>本程序没有内嵌浏览器。在系统浏览器中打开：</p><p><a href=\"%1\">%2</a></p>")
                          .arg(url.toHtmlEscaped(), url.toHtmlEscaped()));
    if (onCommandStateChange) {
      onCommandStateChange(kCommandForward, at_ < history_.size());
      onCommandStateChange(kCommandBack, at_ > 1);
    }
    if (onDocumentComplete) onDocumentComplete();
  }

  // Becomes null if a parent widget deletes the label first; the destructor's delete then does
  // nothing.
  QPointer<QLabel> label_;
  std::vector<std::u16string> history_;
  // Number of entries up to and including the current one, so the current is at_ - 1 and 0 means
  // nothing shown yet.
  std::size_t at_ = 0;
};

#ifdef SONAVEL_WEBENGINE
class WebEngineBrowser : public ScreenBrowser {
 public:
  WebEngineBrowser() : view_(new QWebEngineView) {
    // The success flag is ignored: a failed load also counts as complete.
    QObject::connect(view_, &QWebEngineView::loadFinished, view_, [this](bool) {
      states();
      if (onDocumentComplete) onDocumentComplete();
    });
    QObject::connect(view_, &QWebEngineView::urlChanged, view_, [this](const QUrl&) { states(); });
    QObject::connect(view_, &QWebEngineView::selectionChanged, view_, [this] {
      if (onSelectionChange) onSelectionChange();
    });
  }
  ~WebEngineBrowser() override { delete view_.data(); }

  QWidget* widget() override { return view_; }
  void navigate(const std::u16string& url) override {
    if (view_) view_->load(QUrl(qstr(url)));
  }
  // The history's own back and forward: the view's Back action can do
  // nothing after a page navigated by script.
  void goBack() override {
    if (view_) view_->history()->back();
  }
  void goForward() override {
    if (view_) view_->history()->forward();
  }
  std::u16string selectedText() override { return view_ ? u16(view_->selectedText()) : std::u16string(); }
  void scrollTo(int x, int y) override {
    // Runs asynchronously, so the page may not have scrolled yet on return.
    if (view_) view_->page()->runJavaScript(QStringLiteral("window.scrollTo(%1, %2);").arg(x).arg(y));
  }

 private:
  void states() {
    if (!view_ || !onCommandStateChange) return;
    onCommandStateChange(kCommandForward, view_->history()->canGoForward());
    onCommandStateChange(kCommandBack, view_->history()->canGoBack());
  }
  QPointer<QWebEngineView> view_;
};
#endif

}  // namespace

bool webEngineAvailable() {
#ifdef SONAVEL_WEBENGINE
  return true;
#else
  return false;
#endif
}

// Without the engine in the build, a true argument still gives the link version.
std::unique_ptr<ScreenBrowser> makeScreenBrowser(bool webEngine) {
#ifdef SONAVEL_WEBENGINE
  if (webEngine) return std::make_unique<WebEngineBrowser>();
#else
  (void)webEngine;
#endif
  return std::make_unique<LinkBrowser>();
}

void prepareWebEngine() {
#ifdef SONAVEL_WEBENGINE
  // Only as root, and never over what the user set.
  if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  // Qt needs this attribute set before the application object is created.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#endif
}

}  // namespace sonavel::desktop
