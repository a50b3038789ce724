// Icons for the host's built-in face numbers: the word processor draws its
// own; here each face the add-in uses is a small drawn glyph, and any other
// number gets a neutral square.
#pragma once

#include <QIcon>

namespace sonavel::desktop {

QIcon faceIcon(int faceId);

}  // namespace sonavel::desktop
