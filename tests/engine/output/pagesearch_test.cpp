// Searching a page's text is a pure function of its bytes: callers on
// several threads get their own answers, and nobody's message queue runs
// underneath them (a preview could be closed while its search pumps).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include <atomic>
#include <thread>

#include <brevia/output/pagesearch.h>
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
