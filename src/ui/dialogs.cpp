/*
 * Turns plain function calls into request objects and passes them to whichever Backend is current,
 * held in one process-wide pointer. The message box and filter helpers do not touch that pointer:
 * they only decode flags or strings, so a backend can use them to interpret a request. The
 * application title is the other shared state, read when a message box has no title of its own.
 */
#include "ui/dialogs.h"

#include "text/ustring.h"
#include "ui/headless.h"

namespace sonavel::ui {

// The low three bits pick the set and the rest are ignored: vbYesNo + vbQuestion is 36, and 36 & 7
// is 4. The unlisted values 6 and 7 give OK alone, so the list is never empty.
std::vector<int> msgBoxButtons(int flags) {
  switch (flags & 7) {
    case vbOKCancel: return {vbOK, vbCancel};
    case vbAbortRetryIgnore: return {vbAbort, vbRetry, vbIgnore};
    case vbYesNoCancel: return {vbYes, vbNo, vbCancel};
    case vbYesNo: return {vbYes, vbNo};
    case vbRetryCancel: return {vbRetry, vbCancel};
    default: return {vbOK};
  }
}

int msgBoxDefaultButton(int flags) {
  auto buttons = msgBoxButtons(flags);
  // Bits 8 and 9 hold a zero-based position. vbYesNo + vbDefaultButton3 gives 2, past the end of
  // two buttons, so the first one, vbYes, is returned.
  std::size_t n = static_cast<std::size_t>((flags >> 8) & 3);
  return n < buttons.size() ? buttons[n] : buttons.front();
}

int msgBoxCancelButton(int flags) {
  auto buttons = msgBoxButtons(flags);
  for (int b : buttons) {
    if (b == vbCancel) return b;
  }
  return buttons.size() == 1 ? buttons.front() : 0;
}

std::vector<FileFilter> parseFilter(std::u16string_view filter) {
  std::vector<FileFilter> out;
  auto parts = text::split(filter, u"|");
  // Parts alternate between description and patterns; with an odd count the last description has
  // no partner.
  for (std::size_t i = 0; i < parts.size(); i += 2) {
    FileFilter f;
    f.description = parts[i];
    if (i + 1 < parts.size()) {
      for (auto& p : text::split(parts[i + 1], u";")) {
        auto t = text::trim(p);
        if (!t.empty()) f.patterns.push_back(t);
      }
    }
    // Must come before the "*" default, or an empty pair would become a filter that accepts
    // everything.
    if (f.description.empty() && f.patterns.empty()) continue;
    if (f.patterns.empty()) f.patterns.push_back(u"*");
    out.push_back(std::move(f));
  }
  return out;
}

bool matchesFilter(std::u16string_view fileName, const FileFilter& f) {
  // Only the name counts, not the folder.
  auto slash = fileName.find_last_of(u"/\\");
  if (slash != std::u16string_view::npos) fileName.remove_prefix(slash + 1);
  auto name = text::lower(fileName);
  for (const auto& p : f.patterns) {
    // Like's list syntax ("[") has no meaning in file patterns: escape it.
    std::u16string pattern;
    for (char16_t c : text::lower(p)) {
      // '#' is escaped too, since Like reads it as any digit: "a#.txt" becomes "a[#].txt".
      if (c == u'[' || c == u'#') {
        pattern += u'[';
        pattern += c;
        pattern += u']';
      } else {
        pattern += c;
      }
    }
    // Lets "*.*" match names without a dot, such as "readme". Only this exact pattern is widened.
    if (pattern == u"*.*") pattern = u"*";
    if (text::like(name, pattern)) return true;
  }
  return false;
}

namespace {
// Not owned and never deleted here; null selects the fallback.
Backend* g_backend = nullptr;

// Never destroyed: forms living in static objects may still report their
// destruction to it at exit.
Backend& fallback() {
  static auto* headless = new HeadlessBackend(false);
  return *headless;
}
}  // namespace

// Looked up on each call, so setBackend() affects the next request, while a reference obtained
// earlier still names the previous backend.
Backend& backend() { return g_backend ? *g_backend : fallback(); }

void setBackend(Backend* b) { g_backend = b; }

std::u16string& appTitleStorage() {
  static std::u16string title = u"Sonavel";
  return title;
}

const std::u16string& appTitle() { return appTitleStorage(); }

void setAppTitle(std::u16string_view title) { appTitleStorage() = title; }

int MsgBox(std::u16string_view prompt, int flags, std::u16string_view title) {
  // The request holds its own copies of both strings, so the caller's views need to last only for
  // this call.
  return backend().messageBox(
      MessageBoxRequest{std::u16string(prompt), flags, std::u16string(title.empty() ? appTitle() : title)});
}

void DoEvents() { backend().doEvents(); }

namespace {
std::optional<std::u16string> fileDialog(FileDialogRequest::Kind kind, std::u16string_view filter,
                                         std::u16string_view initDir, std::u16string_view fileName,
                                         const Form* owner) {
  FileDialogRequest r;
  r.kind = kind;
  r.filter = filter;
  r.initDir = initDir;
  r.fileName = fileName;
  r.owner = owner;
  r.overwritePrompt = kind == FileDialogRequest::Kind::Save;
  auto result = backend().fileDialog(r);
  // An empty file name counts as a cancel, so callers never receive an empty path.
  if (!result || result->fileName.empty()) return std::nullopt;
  return result->fileName;
}
}  // namespace

std::optional<std::u16string> showOpenDialog(std::u16string_view filter, std::u16string_view initDir,
                                             std::u16string_view fileName, const Form* owner) {
  return fileDialog(FileDialogRequest::Kind::Open, filter, initDir, fileName, owner);
}

std::optional<std::u16string> showSaveDialog(std::u16string_view filter, std::u16string_view initDir,
                                             std::u16string_view fileName, const Form* owner) {
  return fileDialog(FileDialogRequest::Kind::Save, filter, initDir, fileName, owner);
}

std::optional<Color> showColorDialog(const Form* owner, std::optional<Color> initial) {
  return backend().chooseColor(ColorRequest{initial, owner});
}

}  // namespace sonavel::ui
