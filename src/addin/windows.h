// The windows the dispatcher opens that live in other layers: the settings
// dialog, the dictionary manager, the symbol chart and the About box. A
// program gives the add-in object the ones it has; the default only records
// what was asked for (the command line has no windows to show).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sonavel::ui {
class Form;
}

namespace sonavel::addin {

class Connect;

class AddinWindows {
 public:
  virtual ~AddinWindows() = default;

  // At connection: the windows created then (the settings dialog, the
  // dictionary manager) are made and bound, not shown.
  virtual void connected(Connect&) {}
  // "wdSymbol_setting": the settings dialog, modal.
  virtual void showSettings(Connect&) { requests.push_back(u"frmSetting"); }
  // "wdSymbol_Dict": the dictionary manager, modeless; `word` (when given)
  // goes into its word box.
  virtual void showDictionaryManager(Connect&, const std::optional<std::u16string>& word) {
    requests.push_back(word ? u"frmDict " + *word : u"frmDict");
  }
  // "wdSymbol_symb": the symbol chart, created if needed (not shown: the
  // add-in binds to it, then shows it modeless). Null when there is none.
  virtual ui::Form* symbolChart(Connect&) {
    requests.push_back(u"frmInserSymbol");
    return nullptr;
  }
  // "wdSymbol_About": the About box, modal.
  virtual void showAbout(Connect&) { requests.push_back(u"frmAbout"); }
  // The dictionary manager's look-up of one word (the add-in object's
  // public ReadInfo).
  virtual void ReadInfo(Connect&, std::u16string& /*strW*/) {}
  // At disconnection: references to the windows are released.
  virtual void disconnected(Connect&) {}

  // What was asked for, in order ("frmSetting", "frmDict word", ...).
  std::vector<std::u16string> requests;
};

}  // namespace sonavel::addin
