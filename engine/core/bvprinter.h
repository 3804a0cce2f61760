#pragma once
// The report printer as the report run uses it.
#include "engine/output/printer.h"
