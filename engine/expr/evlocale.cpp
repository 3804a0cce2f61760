/*
 * Carries out the engine's locale seam by passing each service on to the platform's format
 * settings, case mapping, date and time formatting, number masks and application title. The
 * start-time texts format one value captured at load, so every call reports the same moment.
 */
#include "engine/expr/evlocale.h"

#include <brevia/app/application.h>
#include <brevia/sysutils/datetime.h>
#include <brevia/sysutils/formatfloat.h>
#include <brevia/sysutils/formatsettings.h>
#include "platform/sysutils/strutils.h"

namespace {
// Taken when the program loads, before main runs.
const TDateTime gStartTime = Now();
}  // namespace

std::string EvDecimalSeparator() { return FormatSettings().DecimalSeparator; }
std::string EvUpperCase(std::string_view s) { return AnsiUpperCase(s); }
std::string EvLowerCase(std::string_view s) { return AnsiLowerCase(s); }
std::string EvCurrentTimeText() { return TimeToStr(Now()); }
std::string EvCurrentDateText() { return DateToStr(Now()); }
std::string EvStartTimeText() { return TimeToStr(gStartTime); }
std::string EvStartDateText() { return DateToStr(gStartTime); }
std::string EvFormatNumber(const std::string& mask, double v) { return FormatFloat(mask, v); }
std::string EvAppTitle() { return Application->Title(); }
