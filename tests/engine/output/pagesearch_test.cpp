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
