// A readable account of a form's state, one line per control, for test
// failure messages and for the command line's debugging output.
#pragma once

#include <string>

#include "ui/form.h"

namespace sonavel::ui {

// UTF-8. The first line is the form (name, caption, state); then each control
// in declaration order: name(index), kind, its main value, and the flags
// "disabled", "hidden", "focus". List views add one line per row.
std::string describe(const Form& form);

}  // namespace sonavel::ui
