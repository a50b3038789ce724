// The online window's browser on screen. With Qt WebEngine it is a web view
// (page, history, the page's selection, scrolling by script); without it the
// window shows the page's address as a link that opens the system's browser.
#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

#include "online/dict_online_window.h"

namespace sonavel::desktop {

class ScreenBrowser : public online::WebBrowser {
 public:
  // What the window embeds (where the form's browser frame is); the browser
  // owns it until a parent takes it.
  virtual QWidget* widget() = 0;
};

// Whether this build has the web view.
bool webEngineAvailable();
// A web view when `webEngine` and the build has one, else the link.
std::unique_ptr<ScreenBrowser> makeScreenBrowser(bool webEngine);
// WebEngine's renderer refuses to start as root inside its sandbox; call
// before the application object is made.
void prepareWebEngine();

}  // namespace sonavel::desktop
