#pragma once
// How the datasets over application data keep a value for its column. Not
// part of the public API.

#include <string>

#include <brevia/data/memtable.h>

class TRowWriter;

// The cell a column of `type` keeps for `value`: what the SQLite engine
// delivers for such a column (dates and times as ISO text, booleans as 0/1).
// False, with what is wrong in `problem`, when the value does not suit it.
bool ToColumnCell(TFieldType type, const TMemoryValue& value, TMemoryValue& cell, std::string& problem);
// Checks that a column of `type` can be kept; `problem` says why not.
bool ColumnTypeSupported(TFieldType type, std::string& problem);
void WriteCell(TRowWriter& row, const TMemoryValue& cell);
