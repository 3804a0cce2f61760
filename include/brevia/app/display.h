#pragma once
// Whether a window can be shown at all, asked before Qt starts: Qt aborts the
// process when its window system cannot be reached.

#include <string>

// Why no window can be shown here ("no display ..."), or empty when one can.
std::string NoDisplay();
