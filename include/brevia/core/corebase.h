#pragma once
// Small platform types the report engine uses that the platform layer does
// not offer: alignment and the preview window's settings.

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <brevia/component/persistent.h>
#include <brevia/printing/printers.h>

enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };

const std::vector<std::string>& OrientationNames();
const std::vector<std::string>& AlignmentNames();

// Window settings the report keeps for its preview window.
enum TFormStyle : uint8_t { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum TWindowState : uint8_t { wsNormal, wsMinimized, wsMaximized };
enum TBVZoomState : uint8_t { bvZoomToFit, bvZoomToWidth, bvZoomOther };
const std::vector<std::string>& FormStyleNames();
const std::vector<std::string>& WindowStateNames();
const std::vector<std::string>& ZoomStateNames();
