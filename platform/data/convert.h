#pragma once
// How a stored value reads as each kind of field, and the text forms of dates
// that the engines exchange. Not part of the public API.

#include <optional>
#include <string>
#include <string_view>

#include <brevia/data/dataset.h>

// Like SQL's CAST: the longest numeric prefix of a text, 0 when there is none.
int64_t ValueToInteger(const TFieldValue& v);
double ValueToFloat(const TFieldValue& v);
// Numbers: not zero; texts: true/t/yes/y/on or a non-zero number.
bool ValueToBoolean(const TFieldValue& v);
// Texts "YYYY-MM-DD", "HH:MM[:SS[.fff]]" or both (space or T between; a time
// zone suffix is ignored); numbers are Julian day numbers. Nothing for a null
// or an impossible date.
std::optional<TDateTime> ValueToDateTime(const TFieldValue& v);
// A text to its value by the same rules as ValueToDateTime.
std::optional<TDateTime> ParseIsoDateTime(std::string_view s);

// The ISO forms written to engines: "YYYY-MM-DD", "HH:MM:SS[.fff]", both with a space.
std::string IsoDate(TDateTime v);
std::string IsoTime(TDateTime v);
std::string IsoDateTime(TDateTime v);

// Milliseconds since midnight of the time part, rounded.
int64_t TimeMillis(TDateTime v);
