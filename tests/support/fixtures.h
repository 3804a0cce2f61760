/*
 * Turns paths relative to the source tree, or to its test fixtures, into absolute paths.
 */
#pragma once
// Paths the tests share.
#include <string>

inline std::string SourcePath(const std::string& rel) { return std::string(BREVIA_SOURCE_DIR) + "/" + rel; }
inline std::string FixturePath(const std::string& rel) { return SourcePath("tests/fixtures/" + rel); }
