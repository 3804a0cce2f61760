// The one place where the report engine's classes publish their properties.
#include <brevia/core/brevia.h>
#include <brevia/classes/strings.h>
#include <brevia/expr/environment.h>
#include <brevia/core/groups.h>
#include <brevia/core/printable.h>
#include <brevia/core/subdetail.h>
#include <brevia/data/dataset.h>
#include <brevia/graphics/graphics.h>

namespace {

// Each name list is a function-local static, built on its first call, so it exists whenever a
// registration asks for it, however static setup is ordered across files.
const std::vector<std::string>& OrientationNames() {
  static const std::vector<std::string> names{"poPortrait", "poLandscape"};
  return names;
}
const std::vector<std::string>& FormStyleNames() {
  static const std::vector<std::string> names{"fsNormal", "fsMDIChild", "fsMDIForm", "fsStayOnTop"};
  return names;
}
const std::vector<std::string>& WindowStateNames() {
  static const std::vector<std::string> names{"wsNormal", "wsMinimized", "wsMaximized"};
  return names;
}
const std::vector<std::string>& ZoomStateNames() {
  static const std::vector<std::string> names{"bvZoomToFit", "bvZoomToWidth", "bvZoomOther"};
  return names;
}
const std::vector<std::string>& PenStyleNames() {
  static const std::vector<std::string> names{"psSolid", "psDash",  "psDot",        "psDashDot",
                                              "psDashDotDot", "psClear", "psInsideFrame"};
  return names;
}
// Used as a Stored predicate: the property can still be read and set by name but is never written
// out.
auto never = [](const TPersistent&) { return false; };

// Every length of the page, band size and printable size is published but not stored by itself.
void RegisterSizes() {
  TClassInfo& page = TBVPage::StaticClassInfo();
  // The last argument of a registration is the default value; Columns defaults to 1.
  page.Int("Columns", &TBVPage::Columns, &TBVPage::SetColumns, 1);
  page.Enum("Orientation", OrientationNames(), &TBVPage::Orientation, &TBVPage::SetOrientation,
            std::optional<TPrinterOrientation>(poPortrait));
  // PaperSize is registered with no default value, unlike Orientation above it.
  page.Enum("PaperSize", PaperSizeStreamNames(), &TBVPage::PaperSize, &TBVPage::SetPaperSize);
  page.Bool("Ruler", &TBVPage::Ruler, &TBVPage::SetRuler, true);
  // The lengths themselves travel in "Values", in tenths of a millimetre.
  page.Float("BottomMargin", &TBVPage::BottomMargin, &TBVPage::SetBottomMargin).Stored = never;
  page.Float("Length", &TBVPage::Length, &TBVPage::SetLength).Stored = never;
  page.Float("TopMargin", &TBVPage::TopMargin, &TBVPage::SetTopMargin).Stored = never;
  page.Float("Width", &TBVPage::Width, &TBVPage::SetWidth).Stored = never;
  page.Float("LeftMargin", &TBVPage::LeftMargin, &TBVPage::SetLeftMargin).Stored = never;
  page.Float("RightMargin", &TBVPage::RightMargin, &TBVPage::SetRightMargin).Stored = never;
  page.Float("ColumnSpace", &TBVPage::ColumnSpace, &TBVPage::SetColumnSpace).Stored = never;

  TClassInfo& band = TBVBandSize::StaticClassInfo();
  // A band's Height and Width are published through its size object and not stored.
  band.Float("Height", &TBVBandSize::Height, &TBVBandSize::SetHeight).Stored = never;
  band.Float("Width", &TBVBandSize::Width, &TBVBandSize::SetWidth).Stored = never;

  TClassInfo& ps = TBVPrintableSize::StaticClassInfo();
  ps.Float("Height", &TBVPrintableSize::Height, &TBVPrintableSize::SetHeight).Stored = never;
  ps.Float("Left", &TBVPrintableSize::Left, &TBVPrintableSize::SetLeft).Stored = never;
  ps.Float("Top", &TBVPrintableSize::Top, &TBVPrintableSize::SetTop).Stored = never;
  ps.Float("Width", &TBVPrintableSize::Width, &TBVPrintableSize::SetWidth).Stored = never;
}

void RegisterFrame() {
  TClassInfo& f = TBVFrame::StaticClassInfo();
  // The Color value is an integer that can also be read and written by the names in ColorIdents.
  f.Int("Color", &TBVFrame::Color, &TBVFrame::SetColor, clBlack, &ColorIdents());
  f.Bool("DrawTop", &TBVFrame::DrawTop, &TBVFrame::SetDrawTop, false);
  f.Bool("DrawBottom", &TBVFrame::DrawBottom, &TBVFrame::SetDrawBottom, false);
  f.Bool("DrawLeft", &TBVFrame::DrawLeft, &TBVFrame::SetDrawLeft, false);
  f.Bool("DrawRight", &TBVFrame::DrawRight, &TBVFrame::SetDrawRight, false);
  // The frame defaults are black, no edges, a solid pen and width 1, so a frame with no edges set
  // draws nothing.
  f.Enum("Style", PenStyleNames(), &TBVFrame::Style, &TBVFrame::SetStyle, std::optional<TPenStyle>(psSolid));
  f.Int("Width", &TBVFrame::Width, &TBVFrame::SetWidth, 1);
}

void RegisterBands() {
  // Frame is published as a nested object of the base panel, so its own properties registered
  // above follow it.
  TClassInfo& panel = TBVBasePanel::StaticClassInfo();
  panel.Object("Frame", &TBVBasePanel::Frame);

  // These properties belong to every band kind; only the concrete classes below are registered as
  // classes by name.
  TClassInfo& b = TBVCustomBand::StaticClassInfo();
  b.Event("AfterPrint", &TBVCustomBand::SetAfterPrint);
  b.Bool("AlignToBottom", &TBVCustomBand::AlignToBottom, &TBVCustomBand::SetAlignToBottom, false);
  b.Event("BeforePrint", &TBVCustomBand::SetBeforePrint);
  b.Int("Color", &TControl::Color, &TControl::SetColor, clWhite, &ColorIdents());
  b.Bool("TransparentBand", &TBVCustomBand::TransparentBand, &TBVCustomBand::SetTransparentBand, false);
  b.Bool("ForceNewColumn", &TBVCustomBand::ForceNewColumn, &TBVCustomBand::SetForceNewColumn, false);
  b.Bool("ForceNewPage", &TBVCustomBand::ForceNewPage, &TBVCustomBand::SetForceNewPage, false);
  // HasChild is published but not stored.
  b.Bool("HasChild", &TBVCustomBand::HasChild, &TBVCustomBand::SetHasChild, false).Stored = never;
  b.Ref("LinkBand", &TBVCustomBand::LinkBand, &TBVCustomBand::SetLinkBand);
  b.Str("OutlineText", &TBVCustomBand::OutlineText, &TBVCustomBand::SetOutlineText);
  b.Object("Size", &TBVCustomBand::Size);
  // The property name is registered as spelled here; it must match the name in stored reports.
  b.Bool("PreCaluculateBandHeight", &TBVCustomBand::PreCaluculateBandHeight,
         &TBVCustomBand::SetPreCaluculateBandHeight, false);
  b.Bool("KeepOnOnePage", &TBVCustomBand::KeepOnOnePage, &TBVCustomBand::SetKeepOnOnePage, false);

  TClassInfo& band = TBVBand::StaticClassInfo();
  // BandType is published only for TBVBand; groups and child bands set their type in their
  // constructors.
  band.Enum("BandType", BandTypeNames(), &TBVBand::BandType, &TBVBand::SetBandType);
  RegisterClass(band);

  TClassInfo& group = TBVGroup::StaticClassInfo();
  group.Str("Expression", &TBVGroup::Expression, &TBVGroup::SetExpression);
  group.Ref("FooterBand", &TBVGroup::FooterBand, &TBVGroup::SetFooterBand);
  // The Master property goes through SetMaster, so a reference that is not a report or controller
  // band is ignored on load.
  group.Ref("Master", &TBVGroup::Master, &TBVGroup::SetMaster);
  // ReprintOnNewPage defaults to false, so by default a group header is not repeated on the next
  // page.
  group.Bool("ReprintOnNewPage", &TBVGroup::ReprintOnNewPage, &TBVGroup::SetReprintOnNewPage, false);
  RegisterClass(group);

  TClassInfo& child = TBVChildBand::StaticClassInfo();
  // ParentBand goes through SetParentBand, so a circular link read at design time raises an error.
  child.Ref("ParentBand", &TBVChildBand::ParentBand, &TBVChildBand::SetParentBand);
  RegisterClass(child);

  TClassInfo& cb = TBVControllerBand::StaticClassInfo();
  cb.Ref("Master", &TBVControllerBand::Master, &TBVControllerBand::SetMaster);

  TClassInfo& sb = TBVSubDetailGroupBands::StaticClassInfo();
  // The sub-detail's header and footer flags are published but not stored.
  sb.Bool("HasHeader", &TBVSubDetailGroupBands::HasHeader, &TBVSubDetailGroupBands::SetHasHeader, false).Stored =
      never;
  sb.Bool("HasFooter", &TBVSubDetailGroupBands::HasFooter, &TBVSubDetailGroupBands::SetHasFooter, false).Stored =
      never;

  TClassInfo& sub = TBVSubDetail::StaticClassInfo();
  // The band list itself is not stored; only the header and footer references below are.
  sub.Object("Bands", &TBVSubDetail::Bands).Stored = never;
  sub.Ref("DataSet", &TBVSubDetail::DataSet, &TBVSubDetail::SetDataSet);
  sub.Ref("FooterBand", &TBVSubDetail::FooterBand, &TBVSubDetail::SetFooterBand);
  sub.Ref("HeaderBand", &TBVSubDetail::HeaderBand, &TBVSubDetail::SetHeaderBand);
  sub.Event("OnNeedData", &TBVSubDetail::SetOnNeedData);
  sub.Bool("PrintBefore", &TBVSubDetail::PrintBefore, &TBVSubDetail::SetPrintBefore, false);
  // PrintIfEmpty defaults to true here and on the report.
  sub.Bool("PrintIfEmpty", &TBVSubDetail::PrintIfEmpty, &TBVSubDetail::SetPrintIfEmpty, true);
  RegisterClass(sub);
}

void RegisterPrintable() {
  TClassInfo& p = TBVPrintable::StaticClassInfo();
  // The default clWhite matches the colour set in the printable control's constructor.
  p.Int("Color", &TControl::Color, &TControl::SetColor, clWhite, &ColorIdents());
  p.Object("Frame", &TBVPrintable::Frame);
  p.Object("Size", &TBVPrintable::Size);
}

// TCustomBrevia carries the shared report properties; only TBrevia, which adds DataSet, is
// registered as a class by name.
void RegisterReport() {
  TClassInfo& r = TCustomBrevia::StaticClassInfo();
  r.Event("AfterPrint", &TCustomBrevia::SetAfterPrint);
  r.Event("AfterPreview", &TCustomBrevia::SetAfterPreview);
  r.Str("BackImageControl", &TCustomBrevia::BackImageControl, &TCustomBrevia::SetBackImageControl);
  r.Object("Bands", &TCustomBrevia::Bands).Stored = never;
  r.Event("BeforePrint", &TCustomBrevia::SetBeforePrint);
  r.Int("Color", &TControl::Color, &TControl::SetColor, clWhite, &ColorIdents());
  r.Object("Description", &TCustomBrevia::Description);
  r.Object("Functions", &TCustomBrevia::Functions);
  r.Event("OnEndPage", &TCustomBrevia::SetOnEndPage);
  r.Event("OnNeedData", &TCustomBrevia::SetOnNeedData);
  r.Event("OnPreview", &TCustomBrevia::SetOnPreview);
  r.Event("OnStartPage", &TCustomBrevia::SetOnStartPage);
  // Options defaults to the FirstPageHeader and LastPageFooter bits together.
  r.Set("Options", BreviaOptionNames(), &TCustomBrevia::Options, &TCustomBrevia::SetOptions,
        OptionBit(FirstPageHeader) | OptionBit(LastPageFooter));
  r.Object("Page", &TCustomBrevia::Page);
  r.Object("PrinterSettings", &TCustomBrevia::PrinterSettings);
  r.Bool("PrintIfEmpty", &TCustomBrevia::PrintIfEmpty, &TCustomBrevia::SetPrintIfEmpty, true);
  r.Str("ReportTitle", &TCustomBrevia::ReportTitle, &TCustomBrevia::SetReportTitle);
  r.Bool("ShowProgress", &TCustomBrevia::ShowProgress, &TCustomBrevia::SetShowProgress, true);
  r.Bool("SnapToGrid", &TCustomBrevia::SnapToGrid, &TCustomBrevia::SetSnapToGrid, true);
  r.Enum("Units", UnitNames(), &TCustomBrevia::Units, &TCustomBrevia::SetUnits);
  r.Int("Zoom", &TCustomBrevia::Zoom, &TCustomBrevia::SetZoom, 100);
  r.Event("OnGetPrinterSettings", &TCustomBrevia::SetOnGetPrinterSettings);
  r.Event("OnApplyPrinterSettings", &TCustomBrevia::SetOnApplyPrinterSettings);
  r.Enum("PrevFormStyle", FormStyleNames(), &TCustomBrevia::PrevFormStyle, &TCustomBrevia::SetPrevFormStyle,
         std::optional<TFormStyle>(fsNormal));
  r.Enum("PreviewInitialState", WindowStateNames(), &TCustomBrevia::PreviewInitialState,
         &TCustomBrevia::SetPreviewInitialState, std::optional<TWindowState>(wsNormal));
  // The preview window defaults to 500 by 500.
  r.Int("PreviewWidth", &TCustomBrevia::PreviewWidth, &TCustomBrevia::SetPreviewWidth, 500);
  r.Int("PreviewHeight", &TCustomBrevia::PreviewHeight, &TCustomBrevia::SetPreviewHeight, 500);
  r.Bool("PrevShowThumbs", &TCustomBrevia::PrevShowThumbs, &TCustomBrevia::SetPrevShowThumbs, true);
  r.Bool("PrevShowSearch", &TCustomBrevia::PrevShowSearch, &TCustomBrevia::SetPrevShowSearch, true);
  r.Enum("PrevInitialZoom", ZoomStateNames(), &TCustomBrevia::PrevInitialZoom, &TCustomBrevia::SetPrevInitialZoom,
         std::optional<TBVZoomState>(bvZoomToFit));

  TClassInfo& b = TBrevia::StaticClassInfo();
  b.Ref("DataSet", &TBrevia::DataSet, &TBrevia::SetDataSet);
  RegisterClass(b);
}
}  // namespace

// Library classes (components, graphics, data, printer settings) register first, then this
// engine's sizes, frame, printable, bands and report.
void RegisterCoreClasses() {
  // The static flag makes every call after the first return at once.
  static bool done = false;
  if (done) return;
  done = true;
  RegisterComponentClasses();
  RegisterGraphicsClasses();
  RegisterDataClasses();
  RegisterPrinterSettingsClasses();
  RegisterSizes();
  RegisterFrame();
  RegisterPrintable();
  RegisterBands();
  RegisterReport();
}
