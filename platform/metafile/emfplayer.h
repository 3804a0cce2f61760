#pragma once
// Plays EMF pictures onto any canvas with GDI's semantics: mapping modes,
// window and viewport, world transforms, saved states, stock objects.

#include <cstddef>
#include <cstdint>
#include <string>

#include <brevia/graphics/graphics.h>

// Plays the picture stretched from its frame into `dest` (canvas coordinates).
// Records the player does not know are skipped by their size; a record whose
// counts or offsets do not fit it is skipped; damage to the record chain stops
// the playback. Returns "" or a description of the first damage met. The
// canvas's clip, transform and modes are as before afterwards.
std::string PlayEnhMetafile(const uint8_t* data, size_t size, TCanvas& canvas, const TRect& dest);
