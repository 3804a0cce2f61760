// Preview without a window, with a custom preview that closes through the
// report's messages, and a preview closed during the run.

#include <gtest/gtest.h>

#include "core_test_util.h"
#include <brevia/output/printer.h>
#include <brevia/app/application.h>

namespace {

class PreviewTest : public ::testing::Test {
 protected:
  TReportBuilder b;
  TBrevia& r = b.Report();
};

TEST_F(PreviewTest, WithoutAWindowPreviewKeepsThePagesAndRunsAgainFromPageOne) {
  b.Band(rbDetail, 1500);
  b.Rows(2);
  int after = 0;
  r.SetAfterPreview([&](TObject* sender) {
    EXPECT_EQ(sender, &r);
    ++after;
  });
  r.Preview();
  ASSERT_TRUE(r.BVPrinter());
  EXPECT_EQ(r.BVPrinter()->PageTotal(), 2);
  EXPECT_TRUE(r.BVPrinter()->KeepStoredPages());
  EXPECT_EQ(after, 1);
  b.Rows(2);
  r.Preview();
  EXPECT_EQ(r.BVPrinter()->PageTotal(), 2);
  EXPECT_EQ(after, 2);
}

TEST_F(PreviewTest, CustomPreviewShowsUntilClosedAndBlocksASecondPreview) {
  b.Band(rbDetail, 100);
  b.Rows(1);
  int previews = 0;
  r.SetOnPreview([&](TObject* sender) {
    ++previews;
    static_cast<TBVPrinter*>(sender)->SetShowingPreview(true);
  });
  bool closing = false;
  r.SetAfterPreview([&](TObject*) {
    if (closing) return;
    closing = true;
    r.Preview();  // the first preview still shows: nothing happens
    PostMessage(r.Handle(), WM_BVPREVIEWCLOSED, 0, 0);
  });
  r.Preview();
  EXPECT_EQ(previews, 1);
  EXPECT_EQ(r.BVPrinter(), nullptr);  // the idle report freed it when the preview closed
  EXPECT_TRUE(r.Idle());
}

TEST_F(PreviewTest, ClosingThePreviewDuringTheRunCancelsIt) {
  b.Band(rbDetail, 1500);
  int rows = 0;
  r.SetOnNeedData([&](TObject*, bool& more) {
    more = true;
    if (++rows == 2) SendMessage(r.Handle(), WM_BVPREVIEWCLOSED, 0, 0);
  });
  r.Preview();
  EXPECT_TRUE(r.CancelRequested());
  EXPECT_EQ(r.BVPrinter(), nullptr);
  EXPECT_EQ(rows, 2);
  EXPECT_TRUE(r.Idle());
}

}  // namespace
