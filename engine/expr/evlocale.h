#pragma once
// The few locale-dependent services the expression engine needs, in one place
// so that the engine reaches the platform's locale through a narrow seam.

#include <string>
#include <string_view>

std::string EvDecimalSeparator();
// Unicode-aware case mapping of UTF-8 text.
std::string EvUpperCase(std::string_view s);
std::string EvLowerCase(std::string_view s);
// The current time in the locale's long time format, the current date in its short date format.
std::string EvCurrentTimeText();
std::string EvCurrentDateText();
// The time and date of program start, in the same formats.
std::string EvStartTimeText();
std::string EvStartDateText();
// A number through a number mask ("0.00", "#,##0", sections split by ";");
// raises EConvertError when the mask cannot format the value.
std::string EvFormatNumber(const std::string& mask, double v);
// The application's title.
std::string EvAppTitle();
