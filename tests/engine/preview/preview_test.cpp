/*
 * Tests the preview in three layers: the pure arithmetic of previewlogic (zoom values, image size,
 * centring, reading the go-to prompt, progress text, thumbnail layout), DrawPagePicture painting
 * into a QImage through TQtCanvas, and the TBVPreview control bound to a TBVPrinter filled by
 * DrawNumberedPages. The control fixture shows the widget before any test runs, and tests call
 * PumpAll wherever the printer's news reaches the preview as posted events rather than direct
 * calls. The lifetime tests destroy each side first in turn: a dying preview must release its
 * printer, and a dying printer must leave the preview empty.
 */
#include <brevia/preview/preview.h>

#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <climits>

#include <brevia/preview/previewlogic.h>
#include "platform/graphics/qtcanvas.h"
#include "tests/engine/preview/previewfixture.h"

namespace {

// --- plain arithmetic -------------------------------------------------------

TEST(PreviewLogic, ZoomAndImageSizeOnA4) {
  TBVPrinter p(nullptr);
  DrawNumberedPages(p, 1);
  ASSERT_EQ(p.PaperWidth(), 2100);
  // At zoom 100 the image is the page in pixels plus 4, for example 794 + 4 and 1123 + 4, the same
  // 4 the letter case adds.
  EXPECT_EQ(BVPreviewImageSize(&p, 100), (TSize{798, 1127}));
  EXPECT_EQ(BVZoomToFitValue(&p, 628, 522), 44);   // min(75, 44)
  EXPECT_EQ(BVZoomToFitValue(&p, 628, 5220), 75);  // the width decides
  EXPECT_EQ(BVZoomToWidthValue(&p, 628), 71);      // round(628 / 794 * 90)
}

TEST(PreviewLogic, LetterStandsInWithoutPrinter) {
  EXPECT_EQ(BVPreviewImageSize(nullptr, 100), (TSize{220, 283}));  // round(215.9) + 4, round(279.4) + 4
  EXPECT_EQ(BVPreviewImageSize(nullptr, 50), (TSize{112, 144}));
  EXPECT_EQ(BVZoomToFitValue(nullptr, 628, 522), 177);  // min(276, 177): millimetres taken as pixels
  EXPECT_EQ(BVZoomToWidthValue(nullptr, 628), 276);     // factor 95 without a printer
}

TEST(PreviewLogic, CentringOnlyWhenSmaller) {
  // The image is centred as (628 - 300) / 2 = 164. A width equal to or above the space gives 0
  // instead of a negative offset.
  EXPECT_EQ(BVCentredPosition(628, 300), 164);
  EXPECT_EQ(BVCentredPosition(628, 301), 163);  // div truncates
  EXPECT_EQ(BVCentredPosition(628, 628), 0);
  EXPECT_EQ(BVCentredPosition(628, 900), 0);
}

struct TReadCase {
  const char* Text;
  int64_t Value;
  // The page the go-to prompt picks when the report has five pages.
  int Target;  // of 5 pages
};

TEST(PreviewLogic, GoToPromptReadsLikeVal) {
  // Values inside 1..5 are kept as the target. Every value outside that range gives page 1, as 0,
  // 9, -3, $A read as 10, and the INT_MAX clamp of the overlong number show.
  const TReadCase cases[] = {
      {"abc", 0, 1}, {"0", 0, 1},     {"9", 9, 1},      {"2x", 2, 2},   {" 3", 3, 3},
      {"+4", 4, 4},  {"-3", -3, 1},   {"$A", 10, 1},    {"0x3", 3, 3},  {"x5", 5, 5},
      {"", 0, 1},    {"4.9", 4, 4},   {"99999999999", INT_MAX, 1},
  };
  for (const TReadCase& c : cases) {
    EXPECT_EQ(BVReadPageNumber(c.Text), c.Value) << c.Text;
    EXPECT_EQ(BVGoToPageTarget(c.Text, 5), c.Target) << c.Text;
  }
}

TEST(PreviewLogic, ProgressPanelShowsStepsOfFive) {
  TBVProgressPanel panel;
  // The shown text changes only once the value is at least five above the last one shown. So 13
  // keeps "9%" while 14 replaces it, values below that point stay blank, and 100 clears the text.
  const std::pair<int, const char*> steps[] = {{3, ""}, {4, ""}, {9, "9%"}, {13, "9%"}, {14, "14%"}, {100, ""}};
  for (const auto& [value, text] : steps) {
    panel.Update(value);
    EXPECT_EQ(panel.Text, text) << value;
  }
}

TEST(PreviewLogic, ThumbnailLayout) {
  const TBVThumbLayout portrait = BVThumbLayout(150, 16, 2100, 2970, poPortrait);
  EXPECT_EQ(portrait.ColumnWidth, 146);
  EXPECT_EQ(portrait.ThumbWidth, 126);
  EXPECT_EQ(portrait.ThumbHeight, 162);  // round(126 / 2100 * 2970 - 16)
  // The offset centres the 126-wide thumbnail in its 146-wide column: (146 - 126) / 2 = 10.
  EXPECT_EQ(portrait.HorzOffset, 10);
  EXPECT_EQ(BVThumbLayout(150, 16, 2100, 2970, poLandscape).ThumbHeight, 73);  // round(126 / 2970 * 2100 - 16)
  EXPECT_EQ(BVThumbPageRect(portrait, TRect{0, 162, 146, 324}), (TRect{10, 172, 116, 314}));
}

// --- DrawPagePicture ---------------------------------------------------------

QImage Drawn(const TMetafile* picture, bool alwaysFrame, TRect rect) {
  QImage img(120, 170, QImage::Format_RGB32);
  // A green background tells untouched pixels apart from the white paper and the black frame and
  // shadow.
  img.fill(QColor(0, 128, 0));
  QPainter painter(&img);
  TQtCanvas canvas(painter);
  DrawPagePicture(picture, canvas, rect, alwaysFrame);
  return img;
}

TEST(DrawPagePicture, WhitePageBlackOutlineAndShadow) {
  const QImage img = Drawn(nullptr, true, TRect{10, 10, 110, 160});  // W 100, H 150
  const QRgb green = qRgb(0, 128, 0), white = qRgb(255, 255, 255), black = qRgb(0, 0, 0);
  EXPECT_EQ(img.pixel(10, 10), black);    // outline corner
  EXPECT_EQ(img.pixel(10, 100), black);   // left edge
  EXPECT_EQ(img.pixel(107, 100), black);  // right edge at L + W - 3
  EXPECT_EQ(img.pixel(60, 157), black);   // bottom edge at T + H - 3
  EXPECT_EQ(img.pixel(60, 80), white);    // the paper
  EXPECT_EQ(img.pixel(109, 100), black);  // shadow along the right
  // The shadow lies on the last column and row of the rectangle, L + W - 1 = 109 and T + H - 1 =
  // 159, just outside the outline at L + W - 3 and T + H - 3.
  EXPECT_EQ(img.pixel(60, 159), black);   // shadow along the bottom
  EXPECT_EQ(img.pixel(109, 10), green);   // the shadow starts 2 pixels down
  EXPECT_EQ(img.pixel(10, 159), green);   // and 2 pixels in
  EXPECT_EQ(img.pixel(5, 5), green);
}

TEST(DrawPagePicture, NothingWithoutPictureOrFrame) {
  const QImage img = Drawn(nullptr, false, TRect{10, 10, 110, 160});
  // Sampling every seventh pixel is enough to catch any frame, paper or shadow drawn.
  for (int y = 0; y < img.height(); y += 7)
    for (int x = 0; x < img.width(); x += 7) ASSERT_EQ(img.pixel(x, y), qRgb(0, 128, 0));
}

TEST(DrawPagePicture, PictureIsStretchedOverThePage) {
  TBVPrinter p(nullptr);
  p.BeginDoc();
  p.NewPage();
  p.Canvas()->Brush().SetColor(clRed);
  // The page is filled red edge to edge, so any point inside the drawn rectangle shows red only if
  // the picture was stretched over it.
  p.Canvas()->FillRect(TRect{0, 0, 794, 1123});
  p.EndDoc();
  std::unique_ptr<TMetafile> page = p.GetPage(1);
  ASSERT_TRUE(page);
  const QImage img = Drawn(page.get(), false, TRect{10, 10, 110, 160});
  EXPECT_EQ(img.pixel(60, 80), qRgb(255, 0, 0));
  EXPECT_EQ(img.pixel(10, 10), qRgb(0, 0, 0));  // the outline goes over the picture
}

// --- the control ---------------------------------------------------------------

class PreviewControl : public ::testing::Test {
 protected:
  PreviewControl() {
    Application->Initialize();
    fPreview.resize(628, 522);
    // The size 628 x 522 is the viewport every worked number below assumes.
    fPreview.show();  // resize events reach shown widgets only
  }
  // fPrinter is declared before fPreview, so the preview is destroyed first and can still release
  // a printer that exists.
  TBVPrinter fPrinter{nullptr};
  TBVPreview fPreview;
};

TEST_F(PreviewControl, ZoomLimits) {
  DrawNumberedPages(fPrinter, 1);
  fPreview.SetReportPrinter(&fPrinter);
  fPreview.SetZoom(100);
  // Zoom values outside 2..2000 are refused and leave the zoom at 100; both ends of that range are
  // accepted below.
  for (int refused : {1, 2001, 0, -5}) {
    fPreview.SetZoom(refused);
    EXPECT_EQ(fPreview.Zoom(), 100) << refused;
  }
  fPreview.SetZoom(2);
  EXPECT_EQ(fPreview.Zoom(), 2);
  // At zoom 2 the width is the printer's pixels for 2100 * 2 / 100 = 42 units, plus the same 4.
  EXPECT_EQ(fPreview.Image()->width(), fPrinter.XSize(2100 / 100.0L * 2) + 4);  // resized at once
  fPreview.SetZoom(2000);
  EXPECT_EQ(fPreview.Zoom(), 2000);
  // An explicit zoom, even an extreme one, leaves the state at bvZoomOther.
  EXPECT_EQ(fPreview.ZoomState(), bvZoomOther);
}

TEST_F(PreviewControl, ImageSizeAndCentringOnA4) {
  DrawNumberedPages(fPrinter, 1);
  fPreview.SetReportPrinter(&fPrinter);
  fPreview.SetZoom(100);
  EXPECT_EQ(fPreview.Image()->width(), 798);
  EXPECT_EQ(fPreview.Image()->height(), 1127);
  EXPECT_EQ(fPreview.ImageLeft(), 0);  // wider than the preview
  fPreview.SetZoom(50);
  // At 50 percent the image is narrower than 628, so it is centred horizontally. Its height is
  // still under 522, yet the top stays at 0.
  EXPECT_EQ(fPreview.ImageLeft(), (628 - fPreview.Image()->width()) / 2);
  EXPECT_EQ(fPreview.ImageTop(), 0);
}

TEST_F(PreviewControl, ZoomToFitAndWidthFollowResizes) {
  DrawNumberedPages(fPrinter, 1);
  fPreview.SetReportPrinter(&fPrinter);
  fPreview.ZoomToFit();
  // This matches BVZoomToFitValue for 628 x 522. The fit state makes later resizes recompute the
  // zoom: at 1044 high the width limit of 75 decides, and zoom to width at 794 wide gives
  // round(794 / 794 * 90) = 90.
  EXPECT_EQ(fPreview.Zoom(), 44);
  EXPECT_EQ(fPreview.ZoomState(), bvZoomToFit);
  fPreview.resize(628, 1044);  // the width decides now
  EXPECT_EQ(fPreview.Zoom(), 75);
  fPreview.ZoomToWidth();
  EXPECT_EQ(fPreview.ZoomState(), bvZoomToWidth);
  fPreview.resize(794, 300);
  EXPECT_EQ(fPreview.Zoom(), 90);
}

TEST_F(PreviewControl, LetterStandInWithoutPrinter) {
  fPreview.SetZoom(100);
  EXPECT_EQ(fPreview.Image()->width(), 220);
  EXPECT_EQ(fPreview.Image()->height(), 283);
  EXPECT_EQ(fPreview.ImageLeft(), (628 - 220) / 2);
  fPreview.ShowPageNumber(1);  // no printer: nothing to show
  EXPECT_FALSE(fPreview.Image()->HasPage());
}

TEST_F(PreviewControl, PageNumbersOutsideTheDocumentAreIgnored) {
  DrawNumberedPages(fPrinter, 3);
  fPreview.SetReportPrinter(&fPrinter);
  fPreview.ShowPageNumber(2);
  ASSERT_EQ(fPreview.PageNumber(), 2);
  // In a three-page report, 0, -1, 4 and 100 are all ignored, and both the control and its image
  // stay on page 2.
  for (int n : {0, -1, 4, 100}) {
    fPreview.ShowPageNumber(n);
    EXPECT_EQ(fPreview.PageNumber(), 2) << n;
    EXPECT_EQ(fPreview.Image()->PageNumber(), 2) << n;
  }
}

TEST_F(PreviewControl, AttachingShowsPageOneAtTheTop) {
  DrawNumberedPages(fPrinter, 3);
  fPreview.SetReportPrinter(&fPrinter);
  fPreview.SetZoom(200);
  fPreview.ShowPageNumber(3);
  fPreview.SetVertPosition(300);
  fPreview.SetHorzPosition(100);
  ASSERT_EQ(fPreview.VertPosition(), 300);
  TBVPrinter other(nullptr);
  DrawNumberedPages(other, 2);
  // Attaching another printer resets page and scroll. It hands the preview's handle to the new
  // printer as its notify target and clears the old printer's target and preview flag.
  fPreview.SetReportPrinter(&other);
  EXPECT_EQ(fPreview.PageNumber(), 1);
  EXPECT_TRUE(fPreview.Image()->HasPage());
  EXPECT_EQ(fPreview.VertPosition(), 0);
  EXPECT_EQ(fPreview.HorzPosition(), 0);
  EXPECT_EQ(other.NotifyTarget(), fPreview.Handle());
  EXPECT_TRUE(other.ShowingPreview());
  EXPECT_EQ(fPrinter.NotifyTarget(), 0u);  // the first one was let go
  EXPECT_FALSE(fPrinter.ShowingPreview());
}

TEST_F(PreviewControl, PagesLoadAsTheyBecomeAvailable) {
  std::vector<int> announced;
  fPreview.OnPageAvailable = [&](TObject*, int n) { announced.push_back(n); };
  fPrinter.BeginDoc();
  // Page 1 is still being drawn, so it is not available to show yet.
  fPrinter.NewPage();  // page 1 is being drawn
  fPreview.SetReportPrinter(&fPrinter);
  EXPECT_FALSE(fPreview.Image()->HasPage());
  fPrinter.NewPage();  // page 1 finished
  // Page 1 only counts as finished once page 2 is started. The preview learns of this through
  // posted events, so PumpAll is needed before the image has a page. EndDoc then announces page 2.
  PumpAll();
  EXPECT_TRUE(fPreview.Image()->HasPage());
  fPrinter.EndDoc();
  PumpAll();
  EXPECT_EQ(announced, (std::vector<int>{1, 2}));
}

TEST_F(PreviewControl, ProgressMessagesReachTheEvent) {
  std::vector<int> seen;
  fPreview.OnProgressUpdate = [&](TObject* sender, int p) {
    EXPECT_EQ(sender, static_cast<TObject*>(&fPreview));
    seen.push_back(p);
  };
  fPreview.SetReportPrinter(&fPrinter);
  // Progress values arrive as posted events, so nothing is seen until PumpAll runs. They then
  // arrive in order, with the preview as sender.
  fPrinter.SetProgress(17);
  fPrinter.SetProgress(33);
  PumpAll();
  EXPECT_EQ(seen, (std::vector<int>{17, 33}));
}

TEST(PreviewLifetime, DestroyingThePreviewLetsThePrinterGo) {
  Application->Initialize();
  TBVPrinter printer(nullptr);
  DrawNumberedPages(printer, 1);
  int afterPreview = 0;
  printer.AfterPreview = [&](TObject*) { ++afterPreview; };
  {
    // The preview's destructor clears the printer's preview flag and notify target and fires
    // AfterPreview exactly once.
    TBVPreview preview;
    preview.SetReportPrinter(&printer);
    EXPECT_TRUE(printer.ShowingPreview());
  }
  EXPECT_FALSE(printer.ShowingPreview());
  EXPECT_EQ(printer.NotifyTarget(), 0u);
  EXPECT_EQ(afterPreview, 1);
}

TEST(PreviewLifetime, APrinterThatGoesFirstLeavesAnEmptyPreview) {
  Application->Initialize();
  TBVPreview preview;
  {
    TBVPrinter printer(nullptr);
    DrawNumberedPages(printer, 2);
    preview.SetReportPrinter(&printer);
  }
  EXPECT_EQ(preview.ReportPrinter(), nullptr);
  preview.ShowPageNumber(2);  // must not touch the freed printer
  preview.SetZoom(80);
  EXPECT_EQ(preview.PageNumber(), 1);
}

}  // namespace
