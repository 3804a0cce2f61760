#pragma once
// The report printer as the report run uses it.
#include <brevia/output/printer.h>
