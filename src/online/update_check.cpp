/*
 * Fetches a page, cuts fields out of it by paired markers and decides whether the version it
 * publishes is ahead of the running one. Both public checks go through check(), which fetches the
 * page, and then evaluate(), which works only on the text held in the caller's UpdateInfo. The
 * same struct carries the page on to the About box step, which reads the download address from it,
 * so that step has to come after the check.
 */
#include "online/update_check.h"

#include <algorithm>
#include <vector>

#include "settings/keys.h"
#include "ui/dialogs.h"
#include "text/ustring.h"

#ifndef SONAVEL_VERSION_MAJOR
#define SONAVEL_VERSION_MAJOR 0
#define SONAVEL_VERSION_MINOR 0
#define SONAVEL_VERSION_PATCH 0
#endif

namespace sonavel::online {

namespace {

// Accepts digits with single dots between them, so the parts split out later are never empty:
// "1.2" passes, "1..2", ".1" and "1." do not.
bool isNumericVersion(std::u16string_view v) {
  if (v.empty() || v.front() == u'.' || v.back() == u'.') return false;
  char16_t previous = 0;
  for (char16_t c : v) {
    if (c == u'.') {
      if (previous == u'.') return false;
    } else if (c < u'0' || c > u'9') {
      return false;
    }
    previous = c;
  }
  return true;
}

// Compares two runs of digits as numbers of any length.
int compareNumbers(std::u16string_view a, std::u16string_view b) {
  // The last digit is always kept, so "000" becomes "0" rather than an empty run.
  auto strip = [](std::u16string_view s) {
    while (s.size() > 1 && s.front() == u'0') s.remove_prefix(1);
    return s;
  };
  a = strip(a);
  b = strip(b);
  // Without leading zeros the longer run is the larger number, as with "10" against "9". Runs of
  // equal length sort as text in numeric order, so no conversion to an integer can overflow.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a.compare(b) > 0 ? 1 : 0);
}

}  // namespace

std::u16string GetMarkedText(std::u16string_view page, std::u16string_view marker) {
  if (page.empty() || marker.empty()) return {};
  std::size_t first = page.find(marker);
  if (first == std::u16string_view::npos) return {};
  std::size_t start = first + marker.size();
  // The search starts behind the opening marker; from the start of the page it would find that
  // same marker again.
  std::size_t next = page.find(marker, start);
  std::u16string_view piece = page.substr(start, next == std::u16string_view::npos ? std::u16string_view::npos : next - start);
  return text::trim(piece);
}

std::u16string runningVersion() {
  return text::number(SONAVEL_VERSION_MAJOR) + u"." + text::number(SONAVEL_VERSION_MINOR) + u"." +
         text::number(SONAVEL_VERSION_PATCH);
}

bool isNewerVersion(std::u16string_view candidate, std::u16string_view running) {
  if (isNumericVersion(candidate) && isNumericVersion(running)) {
    std::vector<std::u16string_view> a = text::splitViews(candidate, u"."), b = text::splitViews(running, u".");
    std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      // For 2009.10.1 against 2009.10 the third round compares 1 with 0 and the longer one wins,
      // while 1.0 and 1 come out equal.
      int c = compareNumbers(i < a.size() ? a[i] : u"0", i < b.size() ? b[i] : u"0");
      if (c != 0) return c > 0;
    }
    return false;
  }
  // An empty candidate, which a page without the version field yields, ends up here and is not
  // reported as newer.
  return text::lower(candidate) > text::lower(running);
}

// The checker keeps references to the first two arguments, so both must outlive it.
UpdateChecker::UpdateChecker(platform::Internet& internet, const platform::SettingsStore& settings,
                             std::u16string running)
    : internet_(internet), settings_(settings), running_(std::move(running)) {}

std::u16string UpdateChecker::address() const { return text::trim(settings_.text(settings::keys::UpdateUrl)); }

bool UpdateChecker::check(UpdateInfo& info, bool honourSwitch) {
  // Cleared before the early return, so a reused struct does not keep the true of an earlier
  // check.
  info.blnNewVersion = false;
  std::u16string page = address();
  // Not configured behaves like being offline.
  if (page.empty() || !internet_.IsOnline(page)) return false;
  info.strUpdatePage = internet_.GetWebPage(page);
  return evaluate(info, honourSwitch);
}

bool UpdateChecker::evaluate(UpdateInfo& info, bool honourSwitch) const {
  info.blnNewVersion = false;
  // This returns before the version and the note are read, so those two fields then keep their
  // previous contents.
  if (honourSwitch && text::lower(GetMarkedText(info.strUpdatePage, kSwitchMarker)) != u"提示") return false;
  info.strNewVersion = GetMarkedText(info.strUpdatePage, kVersionMarker);
  info.varUpdateNote = GetMarkedText(info.strUpdatePage, kNoteMarker);
  info.blnNewVersion = isNewerVersion(info.strNewVersion, running_);
  return info.blnNewVersion;
}

bool UpdateChecker::CheckNewVersion(UpdateInfo& info) { return check(info, true); }

bool UpdateChecker::CheckNewVersionIgnoringSwitch(UpdateInfo& info) { return check(info, false); }

UpdatePrompts messageBoxPrompts() {
  return UpdatePrompts{
      [](std::u16string_view title, std::u16string_view text) {
        return ui::MsgBox(text, ui::vbYesNo + ui::vbInformation, title) == ui::vbYes;
      },
      [](std::u16string_view title, std::u16string_view text) {
        ui::MsgBox(text, ui::vbOKOnly + ui::vbInformation, title);
      }};
}

bool checkFromAboutBox(UpdateChecker& checker, UpdateInfo& info, const UpdatePrompts& prompts,
                       const platform::Launcher& launch) {
  if (!checker.CheckNewVersionIgnoringSwitch(info)) {
    if (prompts.inform) prompts.inform(u"版本检查", u"目前为最新版本！");
    return false;
  }
  std::u16string message = u"最新版本为：\r\n" + info.strNewVersion + u"\r\n" + info.varUpdateNote +
                           u"\r\n是否下载新版本？";
  // A missing callback counts as No; the result still tells the caller that a newer version was
  // found.
  bool yes = prompts.askYesNo && prompts.askYesNo(u"版本过期", message);
  std::u16string address = GetMarkedText(info.strUpdatePage, kDownloadMarker);
  if (yes) platform::OpenWebAddress(address, launch);
  return true;
}

}  // namespace sonavel::online
