#pragma once
// Drawing that Qt's painters produce (an SVG's) turned into canvas polygons,
// so that it lands on a page as vector records.

#include <brevia/graphics/graphics.h>

class QSvgRenderer;

// The SVG stretched over `dest` of the canvas. Fills and strokes become
// filled polygons in a sixteenth of a canvas unit; gradients take their
// middle colour and transparency is mixed with white paper.
void DrawSvgOnCanvas(QSvgRenderer& svg, TCanvas& canvas, const TRect& dest);
