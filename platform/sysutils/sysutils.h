#pragma once
// The whole folder: locale settings, number and date conversions, text helpers.
#include "platform/sysutils/datetime.h"
#include "platform/sysutils/errors.h"
#include "platform/sysutils/formatfloat.h"
#include "platform/sysutils/formatsettings.h"
#include "platform/sysutils/strutils.h"
