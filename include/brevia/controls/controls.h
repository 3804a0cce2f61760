#pragma once
// The printable controls, and the one registration call of the engine.

#include <brevia/controls/barcode.h>
#include <brevia/controls/shape.h>

// Publishes every class a report template may name (report, bands, sizes,
// frames, controls, and the layers below). Call once before reading one.
void RegisterBreviaClasses();
