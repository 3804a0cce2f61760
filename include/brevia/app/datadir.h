#pragma once
// Where the program's bundled report template and sample data live, found at
// run time so that a build or an installation can be moved.

#include <string>

// $BREVIA_DATA_DIR when set; else the nearest "share/brevia" folder in the
// running executable's folder or one of the three above it (an installation
// has bin/ beside share/brevia/; a build tree has share/brevia at its top).
// Empty when there is none.
std::string BundledDataDir();
