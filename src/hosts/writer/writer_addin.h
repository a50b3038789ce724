// The add-in object inside Writer: one per office process, loaded as the
// other programs load it, over an in-memory host whose document is the
// mirror of the Writer document a command runs on.
#pragma once

#include <com/sun/star/awt/XControl.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

#include <string>
#include <vector>

namespace sonavel::writer {

// Runs a command tag ("wdSymbol_one", "wdSymbol_Bat", ...) on the frame's
// document and selection as a click on the add-in's button would, as one
// undo step. Returns a message for the user when it could not run.
std::string runCommand(const com::sun::star::uno::Reference<com::sun::star::frame::XFrame>& frame,
                       const std::u16string& tag);

// The add-in's message boxes appear over this frame's window (the office's
// own message boxes; with no window, as in a headless office, they answer
// with their default).
void setMessageFrame(const com::sun::star::uno::Reference<com::sun::star::uno::XComponentContext>& context,
                     const com::sun::star::uno::Reference<com::sun::star::frame::XFrame>& frame);

// The add-in's right-click entries for the frame's selection, as its
// context menu would show them: the right-click runs on the mirror, which is
// kept (with the popup it built) until an entry is chosen or the next
// command.
struct MenuEntry {
  std::u16string caption;
  bool beginGroup = false;
};
std::vector<MenuEntry> contextEntries(const com::sun::star::uno::Reference<com::sun::star::frame::XFrame>& frame);
// Clicks entry `index` (from 0) of the last right-click's entries and
// writes its edits into the document, as one undo step.
std::string runContextEntry(const com::sun::star::uno::Reference<com::sun::star::frame::XFrame>& frame,
                            std::size_t index);

// The user moved the selection in the frame's view: while the symbol chart
// is open, the add-in hears it as the word processor's selection change.
void selectionChanged(const com::sun::star::uno::Reference<com::sun::star::frame::XFrame>& frame);

// The dialog of the add-in's window of that name while it is shown (null
// otherwise), and the names of the windows shown: tests read the dialogs back.
com::sun::star::uno::Reference<com::sun::star::awt::XControl> shownDialog(const std::u16string& formName);
std::vector<std::u16string> shownForms();

}  // namespace sonavel::writer
