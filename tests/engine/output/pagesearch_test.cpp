// Searching a page's text is a pure function of its bytes: callers on
// several threads get their own answers, and nobody's message queue runs
// underneath them (a preview could be closed while its search pumps).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include <atomic>
#include <thread>

#include <brevia/output/pagesearch.h>
#include <brevia/output/pagestore.h>
#include <brevia/output/printer.h>
#include <brevia/metafile/metafile.h>
#include "engine/output/pagestream.h"
#include "tests/engine/output/emfpage.h"

namespace {

class TPostedCounter : public QObject {
 public:
  int Delivered = 0;
  bool event(QEvent* e) override {
    if (e->type() != QEvent::User) return QObject::event(e);
    ++Delivered;
    return true;
  }
};

}  // namespace

TEST(PageSearch, SearchesFromSeveralThreadsWithoutRunningTheMessageQueue) {
  const std::vector<uint8_t> page = emfpage::TextPage(4000, 7, "Needle");
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::thread other([&] {
    while (!stop) {
      if (PageContainsText("not on the page", page, false)) ++wrong;
      if (!PageContainsText("needle", page, false)) ++wrong;
    }
  });
  TPostedCounter counter;
  int pumped = 0;
  for (int i = 0; i < 300; ++i) {
    QCoreApplication::postEvent(&counter, new QEvent(QEvent::User));
    const int before = counter.Delivered;
    if (!PageContainsText("Needle", page, true) || PageContainsText("NEEDLE", page, true)) ++wrong;
    if (counter.Delivered != before) ++pumped;
    QCoreApplication::sendPostedEvents(&counter);
  }
  stop = true;
  other.join();
  EXPECT_EQ(pumped, 0);
  EXPECT_EQ(wrong, 0);
}

// Spread over the cores, the search finds what a scan page by page finds, in
// page order; a page that cannot be scanned stops it there, keeping the hits
// before it.
TEST(PageSearch, SearchingAllPagesFindsWhatAScanPageByPageFinds) {
  for (bool compression : {false, true}) {
    TBVPageList list;
    list.SetStream(std::make_unique<TBVStream>());
    list.SetCompression(compression);
    std::vector<int> expected;
    for (int n = 1; n <= 300; ++n) {
      const bool hit = n % 7 == 0 || n == 1 || n == 300;
      list.AddPage(emfpage::TextPage(40, static_cast<uint32_t>(n), hit ? "Needle here" : ""));
      if (hit) expected.push_back(n);
    }
    std::vector<int> scanned;
    for (int n = 1; n <= list.PageTotal(); ++n)
      if (PageContainsText("needle", *list.GetPage(n), false)) scanned.push_back(n);
    EXPECT_EQ(scanned, expected);
    TBVSearchHits hits = SearchPages(list, "needle", false);
    EXPECT_EQ(hits.Pages, expected) << compression;
    EXPECT_FALSE(hits.Error);
    EXPECT_TRUE(SearchPages(list, "NEEDLE", true).Pages.empty());

    list.AddPage(std::vector<uint8_t>(200, 0xAB));  // not a picture
    list.AddPage(emfpage::TextPage(40, 1, "Needle"));
    hits = SearchPages(list, "needle", false);
    EXPECT_EQ(hits.Pages, expected);
    ASSERT_TRUE(hits.Error);
    EXPECT_THROW(std::rethrow_exception(hits.Error), std::exception);
  }
}

// A hit's area is where its characters are drawn, whatever the record's
// alignment: left, right or centre of its reference point, top, baseline or
// bottom; one area for each time the text is in a record.
TEST(PageSearch, FindsTheAreaOfEachHitByTheRecordsAlignment) {
  const struct {
    uint32_t align;
    int x, y;
  } cases[] = {{TA_LEFT | TA_TOP, 100, 100}, {TA_RIGHT | TA_BASELINE, 500, 300}, {TA_CENTER | TA_BOTTOM, 300, 500}};
  TBVPrinter printer(nullptr);
  printer.BeginDoc();
  printer.NewPage();
  for (const auto& c : cases) {
    printer.Canvas()->SetTextAlign(c.align);
    printer.Canvas()->TextOut(c.x, c.y, "needle in hay, needle");
  }
  printer.EndDoc();
  const std::vector<uint8_t> page = printer.GetPage(1)->Bytes();
  const std::vector<TRect> areas = FindTextAreas("NEEDLE", page, false);
  ASSERT_EQ(areas.size(), 6u);
  EXPECT_TRUE(FindTextAreas("NEEDLE", page, true).empty());
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const TRect& first = areas[2 * i];
    const TRect& second = areas[2 * i + 1];
    // The whole run: from the first hit's left to the second's right.
    const int left = first.Left, right = second.Right, mid = (left + right) / 2;
    switch (cases[i].align & TA_HORZMASK) {
      case TA_LEFT: EXPECT_NEAR(left, cases[i].x, 1); break;
      case TA_RIGHT: EXPECT_NEAR(right, cases[i].x, 2); break;
      default: EXPECT_NEAR(mid, cases[i].x, 2); break;
    }
    switch (cases[i].align & TA_VERTMASK) {
      case TA_TOP: EXPECT_NEAR(first.Top, cases[i].y, 1); break;
      case TA_BOTTOM: EXPECT_NEAR(first.Bottom, cases[i].y, 1); break;
      default:
        EXPECT_LT(first.Top, cases[i].y);
        EXPECT_GT(first.Bottom, cases[i].y + 1);
        break;
    }
    EXPECT_NEAR(first.Width(), second.Width(), 1);
    EXPECT_GT(first.Width(), 20);
    EXPECT_GT(second.Left, first.Right + first.Width());
  }
}
