#pragma once
// Helpers of the report-run tests: reports built in code on a form, run into
// the page store, and the drawing of each stored page read back as simple
// operations in device pixels.

#include <memory>
#include <string>
#include <vector>

#include <brevia/core/brevia.h>
#include <brevia/output/printer.h>
#include "fixtures.h"
#include "platform/metafile/emfrecords.h"
#include "platform/metafile/emfwalker.h"
#include <brevia/metafile/metafile.h>
#include <brevia/sysutils/formatsettings.h>

// One drawing operation of a page, in device pixels. Fill and Rect give the
// rectangle as drawn (right and bottom exclusive).
struct TPageOp {
  enum TKind { Fill, Rect, Ellipse, RoundRect, Line } Kind;
  TRect R;  // for Line: (x0, y0, x1, y1)
  int Corner = 0;
  bool operator==(const TPageOp&) const = default;
};

// Reads a page back through the picture walker, which keeps the current
// position and the pen selected.
class TPageOpsWalker : public TEmfWalker {
 public:
  using TEmfWalker::TEmfWalker;
  std::vector<TPageOp> Ops;

 protected:
  void OnRecord(const TEmfRecord& rec, TEmfReader& r) override {
    switch (rec.Type) {
      case EMR_RECTANGLE: {
        TRect b = r.Get(emr_RECTANGLE::rclBox);
        if (DC().Pen.Style == psClear)  // a fill is recorded one pixel larger, as an outline-less rectangle
          Ops.push_back({TPageOp::Fill, Rect(b.Left, b.Top, b.Right - 1, b.Bottom - 1)});
        else
          Ops.push_back({TPageOp::Rect, b});
        break;
      }
      case EMR_ELLIPSE: Ops.push_back({TPageOp::Ellipse, r.Get(emr_ELLIPSE::rclBox)}); break;
      case EMR_ROUNDRECT:
        Ops.push_back({TPageOp::RoundRect, r.Get(emr_ROUNDRECT::rclBox), r.Get(emr_ROUNDRECT::szlCorner).cx});
        break;
      case EMR_LINETO: {
        const TPoint from = DC().Cur, to = r.Get(emr_LINETO::ptl);
        Ops.push_back({TPageOp::Line, Rect(from.X, from.Y, to.X, to.Y)});
        break;
      }
      default: break;
    }
  }
};

inline std::vector<TPageOp> PageOps(const std::vector<uint8_t>& emf) {
  TPageOpsWalker w(emf.data(), emf.size());
  const std::string damage = w.Walk();
  if (!damage.empty()) throw EMetafileError(damage);
  return std::move(w.Ops);
}

template <class Pred>
std::vector<TPageOp> OpsOf(const std::vector<TPageOp>& ops, TPageOp::TKind k, Pred pred) {
  std::vector<TPageOp> out;
  for (const TPageOp& o : ops)
    if (o.Kind == k && pred(o)) out.push_back(o);
  return out;
}
inline std::vector<TPageOp> OpsOf(const std::vector<TPageOp>& ops, TPageOp::TKind k) {
  return OpsOf(ops, k, [](const TPageOp&) { return true; });
}

// Device pixel of a page-store position in tenths of a millimetre.
inline int Px(long double native) { return static_cast<int>(std::nearbyint(native * 96.0L / 254)); }

// Printed height of a band: the run advances by its height rounded.
inline int32_t H(const TBVCustomBand* band) { return RoundLen(band->Size()->Native().Height); }

// The background fill of `band` printed at (x, y), in device pixels.
inline TRect BandAt(const TBVCustomBand* band, long double x, long double y) {
  return Rect(Px(x), Px(y), Px(x + band->Size()->Native().Width), Px(y + band->Size()->Native().Height));
}

// Where bands printed one under the other in a column fill: band heights
// are whole screen pixels once arranged, so positions are followed, not
// written down.
struct TCursor {
  long double X, Y;
  TRect Put(const TBVCustomBand* band) {
    TRect r = BandAt(band, X, Y);
    Y += H(band);
    return r;
  }
};

// A form holding a report whose lengths are all given in tenths of a
// millimetre: A4 portrait, 10 mm margins, no bands yet.
class TReportBuilder {
 public:
  TReportBuilder() : fLocale(TFormatSettings::CLocale()) {
    RegisterCoreClasses();
    InitDefaultUnits();
    fForm = std::make_unique<TForm>(nullptr);
    fForm->SetName("Form1");
    fReport = new TBrevia(fForm.get());
    fReport->SetName("Brevia1");
    fReport->SetParent(fForm.get());
    fReport->SetUnits(Native);
  }
  ~TReportBuilder() { fForm.reset(); }

  TForm& Form() { return *fForm; }
  TBrevia& Report() { return *fReport; }

  TBVBand* Band(TBVBandType type, long double height) {
    auto* b = new TBVBand(fForm.get());
    b->SetBandType(type);
    b->SetParent(fReport);
    b->Size()->SetUnits(Native);
    b->Size()->SetHeight(height);
    return b;
  }
  // Rows from OnNeedData: `rows` rows, counting how often it was asked.
  void Rows(int rows) {
    fRowsLeft = rows;
    fReport->SetOnNeedData([this](TObject*, bool& more) {
      ++fNeedDataCalls;
      fMoreIn.push_back(more);
      more = fRowsLeft-- > 0;
    });
  }
  int NeedDataCalls() const { return fNeedDataCalls; }
  const std::vector<bool>& MoreIn() const { return fMoreIn; }

  std::unique_ptr<TBVPrinter> Run() { return fReport->RenderToPageStore(); }

  static std::vector<TPageOp> Ops(TBVPrinter& p, int page) {
    auto m = p.GetPage(page);
    if (!m) return {};
    return PageOps(m->Bytes());
  }
  static std::vector<TRect> Fills(TBVPrinter& p, int page) {
    std::vector<TRect> out;
    for (const TPageOp& o : OpsOf(Ops(p, page), TPageOp::Fill)) out.push_back(o.R);
    return out;
  }

 private:
  TFormatSettingsGuard fLocale;
  std::unique_ptr<TForm> fForm;
  TBrevia* fReport = nullptr;
  int fRowsLeft = 0;
  int fNeedDataCalls = 0;
  std::vector<bool> fMoreIn;
};
