// The add-in object inside Writer: one per office process, loaded as the
// other programs load it, over an in-memory host whose document is the
// mirror of the Writer document a command runs on.
#pragma once

#include <com/sun/star/frame/XFrame.hpp>

#include <string>

namespace sonavel::writer {

// Runs a command tag ("wdSymbol_one", "wdSymbol_Bat", ...) on the frame's
// document and selection as a click on the add-in's button would, as one
// undo step. Returns a message for the user when it could not run.
std::string runCommand(const com::sun::star::uno::Reference<com::sun::star::frame::XFrame>& frame,
                       const std::u16string& tag);

}  // namespace sonavel::writer
