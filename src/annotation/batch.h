// Batch annotation: every English word of the selected passage in one run,
// from its end back to its start (so text inserted at a word never moves the
// words still to do), with a progress bar, the elapsed time and a stop
// button, in the window frmPY.
//
// The window's start button is bound to cmdBATSymbol_Click: a click starts a
// run (Fast, which returns when the run ends) or, during a run, asks it to
// stop at the next word. A stopped run leaves the part not yet done selected,
// so the next click on "开始" continues there.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "ui/controls.h"
#include "ui/form.h"

namespace sonavel::host {
class Application;
}
namespace sonavel::platform {
class SettingsStore;
}
namespace sonavel::lexicon {
class LexiconStore;
class PhoneticLookup;
}  // namespace sonavel::lexicon

namespace sonavel::annotation {

class Annotator;

// The batch window.
class FrmPY : public ui::Form {
 public:
  explicit FrmPY(std::function<void()> onLoad = {});

  ui::CheckBox chkActive{*this, u"chkActive", u"防停止响应"};
  ui::Button cmdStart{*this, u"cmdStart", u"开始"};
  ui::Button cmdEnd{*this, u"cmdEnd", u"退出"};
  // The bar, then the text over it: controls are drawn in the order they
  // are declared, and the percentage must stay readable as the bar grows.
  ui::Label lblprogress{*this, u"lblprogress"};
  ui::Label lblBack{*this, u"lblBack"};

 protected:
  void Load() override;

 private:
  std::function<void()> onLoad_;
};

// Captions of the window and its messages.
inline constexpr std::u16string_view kStartCaption = u"开始";
inline constexpr std::u16string_view kStopCaption = u"停止";
inline constexpr std::u16string_view kSelectFirst = u"请先选定标注区域";
inline constexpr std::u16string_view kNoticeTitle = u"温馨提示";

// "用时 " + seconds + "秒": up to seven significant digits, no trailing
// zeros, never in exponent form.
std::u16string elapsedCaption(double seconds);

class BatchAnnotation {
 public:
  BatchAnnotation(host::Application& app, const platform::SettingsStore& settings,
                  lexicon::LexiconStore& lexicon, lexicon::PhoneticLookup& lookup, Annotator& annotator);

  // Opens frmPY modally, or tells the user to select a passage first when
  // the selection is an insertion point.
  void ShowBatchDialog();
  // The click on frmPY's start/stop button.
  void cmdBATSymbol_Click();
  // The run over the selection; returns when it is done or stopped.
  void Fast();

  // The window (created and loaded on first use).
  ui::FormSlot<FrmPY>& frmPY() { return frmPY_; }

  // True while a run may go on; a click on "停止" makes it false.
  bool blnBZ = false;

  // What the last run did, for callers that report it.
  struct RunReport {
    bool stopped = false;   // stopped before reaching the start of the passage
    long words = 0;         // words annotated
    double seconds = 0;     // elapsed, from a monotonic clock
  };
  const RunReport& lastRun() const { return lastRun_; }

 private:
  host::Application& app_;
  const platform::SettingsStore& settings_;
  lexicon::LexiconStore& lexicon_;
  lexicon::PhoneticLookup& lookup_;
  Annotator& annotator_;
  ui::FormSlot<FrmPY> frmPY_;
  RunReport lastRun_;
};

}  // namespace sonavel::annotation
