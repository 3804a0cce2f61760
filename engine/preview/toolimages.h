#pragma once
// The preview tool bar's pictures, drawn here so the bar looks the same on
// every desktop. Index as the tool bar uses them: 0 zoom to fit, 1 100 %,
// 2 zoom to width, 3 first, 4 previous, 5 next, 6 last page, 7 printer
// setup, 8 print, 9 load, 10 save, 11 search, 12 select a page, 13 blank,
// 14 zoom in, 15 zoom out, 16 side panel, 17 stop.

#include <QIcon>

constexpr int kBVToolImageCount = 18;
QIcon BVToolImage(int index);
