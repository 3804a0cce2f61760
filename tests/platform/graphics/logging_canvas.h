/*
 * Pretends to be a device: it draws nothing, logs each device call's name in Calls and each
 * drawing call as a TLoggedOp. UpdateState copies the pen, brush, font, text colour, alignment and
 * background mode into private fields as the base canvas reports changes. Each Do* drawing
 * override then goes through Add, which stamps that copied state, the base's world transform and
 * the clip count onto the op. Clip, SaveDC and RestoreDC calls keep Clips and a stack of saved
 * copies in step. Tests read the log through OfKind and Count.
 */
#pragma once
// A canvas that draws nothing and keeps every drawing operation with the
// state it was drawn in, so tests can compare what reached the device.

#include <sstream>
#include <string>
#include <vector>

#include <brevia/graphics/graphics.h>

struct TLoggedOp {
  std::string Kind;         // "TextOut", "Rectangle", "FillRect", "Ellipse", "RoundRect", "LineTo", "Polyline", "Polygon", "Image"
  std::vector<int> Args;    // coordinates as passed
  std::string Text;
  uint32_t Options = 0;
  uint32_t Align = 0;
  int BkMode = 0;
  TXForm XForm;
  TColor PenColor = 0, BrushColor = 0, TextColor = 0;
  int PenWidth = 0;
  TPenStyle PenStyle = psSolid;
  TBrushStyle BrushStyle = bsSolid;
  std::string FontName;
  int FontHeight = 0;
  int ClipDepth = 0;        // clips in force
};

class TLoggingCanvas : public TCanvas {
 public:
  std::vector<TLoggedOp> Ops;
  std::vector<std::string> Calls;  // every device call by name, in order
  std::vector<TRect> Clips;        // clip rectangles in force (coordinates as passed)

  // The pointers point into Ops and go stale once another op is added, since push_back may
  // reallocate the vector.
  std::vector<const TLoggedOp*> OfKind(const std::string& kind) const {
    std::vector<const TLoggedOp*> out;
    for (const TLoggedOp& op : Ops)
      if (op.Kind == kind) out.push_back(&op);
    return out;
  }
  int Count(const std::string& call) const {
    int n = 0;
    // A match adds the bool as 1, so the result counts exact name matches.
    for (const std::string& c : Calls) n += c == call;
    return n;
  }

 protected:
  // Each change as the call a device context would get, in the order handed.
  void UpdateState(const TCanvasState& state, uint32_t changed) override {
    // Only fields whose bit is set in changed are updated; background colour, transform and
    // current position are only logged. Add reads the transform from the base instead.
    if (changed & scFont) {
      Calls.push_back("SelectFont");
      fFontName = state.Font->Name();
      fFontHeight = state.Font->Height();
    }
    if (changed & scTextColor) {
      Calls.push_back("SetTextColor");
      fTextColor = state.TextColor;
    }
    if (changed & scPen) {
      Calls.push_back("SelectPen");
      fPen.Assign(*state.Pen);
    }
    if (changed & scBrush) {
      Calls.push_back("SelectBrush");
      fBrush.Assign(*state.Brush);
    }
    if (changed & scBkColor) Calls.push_back("SetBkColor");
    if (changed & scBkMode) {
      Calls.push_back("SetBkMode");
      fBkMode = state.BkMode;
    }
    if (changed & scTextAlign) {
      Calls.push_back("SetTextAlign");
      fAlign = state.TextAlign;
    }
    if (changed & scTransform) Calls.push_back("SetWorldTransform");
    if (changed & scCurrent) Calls.push_back("MoveTo");
  }
  void DoTextOut(int x, int y, uint32_t options, const TRect* rect, const std::string& text) override {
    TLoggedOp& op = Add("TextOut", {x, y});
    op.Text = text;
    op.Options = options;
    // Args holds two ints without a rectangle and six with one: x, y, then left, top, right,
    // bottom.
    if (rect) op.Args.insert(op.Args.end(), {rect->Left, rect->Top, rect->Right, rect->Bottom});
  }
  void DoRectangle(int l, int t, int r, int b) override { Add("Rectangle", {l, t, r, b}); }
  void DoFillRect(const TRect& r) override { Add("FillRect", {r.Left, r.Top, r.Right, r.Bottom}); }
  void DoEllipse(int l, int t, int r, int b) override { Add("Ellipse", {l, t, r, b}); }
  void DoRoundRect(int l, int t, int r, int b, int cw, int ch) override { Add("RoundRect", {l, t, r, b, cw, ch}); }
  void DoLineTo(int x0, int y0, int x1, int y1) override { Add("LineTo", {x0, y0, x1, y1}); }
  void DoPolyline(const std::vector<TPoint>& pts) override { Add("Polyline", Flat(pts)); }
  void DoPolygon(const std::vector<TPoint>& pts) override { Add("Polygon", Flat(pts)); }
  // Options: 1 filled, 2 outlined, 4 winding; Args: every figure's points, figure after figure.
  void DoDrawPath(const std::vector<TPathFigure>& path, TFillRule rule, bool fill, bool stroke) override {
    std::vector<int> args;
    for (const TPathFigure& f : path) {
      std::vector<int> one = Flat(f.Points);
      args.insert(args.end(), one.begin(), one.end());
    }
    // For example, a filled, unstroked path with the winding rule gets 1 | 4 = 5.
    Add("Path", args).Options = (fill ? 1 : 0) | (stroke ? 2 : 0) | (rule == frWinding ? 4 : 0);
  }
  void DoDrawImage(const TRect& d, const QImage&) override { Add("Image", {d.Left, d.Top, d.Right, d.Bottom}); }
  void DoIntersectClipRect(const TRect& r) override {
    Calls.push_back("IntersectClipRect");
    Clips.push_back(r);
  }
  void DoRemoveClip() override {
    Calls.push_back("RemoveClip");
    Clips.clear();
  }
  void DoSaveDC() override {
    Calls.push_back("SaveDC");
    fSavedClips.push_back(Clips);
  }
  void DoRestoreDC(int relative) override {
    Calls.push_back("RestoreDC");
    // A relative value of -2 pops twice, leaving the older of the two saved clip sets. Zero or
    // positive values only log the call. Popping stops early once the stack is empty.
    while (relative++ < 0 && !fSavedClips.empty()) {
      Clips = fSavedClips.back();
      fSavedClips.pop_back();
    }
  }

 private:
  static std::vector<int> Flat(const std::vector<TPoint>& pts) {
    std::vector<int> v;
    // For example, points (1,2) and (3,4) become {1, 2, 3, 4}.
    for (const TPoint& p : pts) v.insert(v.end(), {p.X, p.Y});
    return v;
  }
  TLoggedOp& Add(const std::string& kind, std::vector<int> args) {
    Calls.push_back(kind);
    TLoggedOp op;
    op.Kind = kind;
    op.Args = std::move(args);
    op.Align = fAlign;
    op.BkMode = fBkMode;
    // The transform comes from the base canvas at drawing time, not from UpdateState.
    op.XForm = WorldTransform();
    op.PenColor = fPen.Color();
    op.PenWidth = fPen.Width();
    op.PenStyle = fPen.Style();
    op.BrushColor = fBrush.Color();
    op.BrushStyle = fBrush.Style();
    op.TextColor = fTextColor;
    op.FontName = fFontName;
    op.FontHeight = fFontHeight;
    // Counts rectangles intersected since the last RemoveClip, or those in the restored set.
    op.ClipDepth = static_cast<int>(Clips.size());
    Ops.push_back(op);
    // The reference stays valid only until the next op is added.
    return Ops.back();
  }
  TPen fPen;
  TBrush fBrush;
  // Defaults stand for the device's state before any UpdateState reports a change.
  TColor fTextColor = clBlack;
  uint32_t fAlign = 0;
  int fBkMode = OPAQUE;
  std::string fFontName;
  int fFontHeight = 0;
  // A stack with one copy of Clips per SaveDC, newest last.
  std::vector<std::vector<TRect>> fSavedClips;
};
