#pragma once
// Window settings a report keeps for its preview window.

#include <cstdint>

enum TFormStyle : uint8_t { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum TWindowState : uint8_t { wsNormal, wsMinimized, wsMaximized };
enum TBVZoomState : uint8_t { bvZoomToFit, bvZoomToWidth, bvZoomOther };
