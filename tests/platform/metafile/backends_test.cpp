// A picture plays the same on screen and in a PDF. The player keeps the
// picture's clip in a saved state of the canvas and restores it when the
// clip changes: text after that comes in the colour the picture set, on
// every back end.
#include <gtest/gtest.h>

#include "platform/metafile/emfplayer.h"
#include "tests/platform/graphics/backends.h"
#include "tests/platform/metafile/emf_builder.h"

namespace {

using namespace backends;

class PlayerBackEnds : public testing::TestWithParam<TNamedBackEnd> {};

TEST_P(PlayerBackEnds, TextAfterAClipChangeKeepsItsColour) {
  constexpr uint32_t kRgnCopy = 5, kRed = 0x0000FF, kBlack = 0;
  const std::vector<uint8_t> emf = TEmfBuilder(kWidth, kHeight)
                                       .Add(EMR_SETBKMODE, {TRANSPARENT})
                                       .Add(EMR_INTERSECTCLIPRECT, {0, 0, kWidth, kHeight})
                                       .Add(EMR_SETTEXTCOLOR, {kRed})
                                       .AddRaw(EMR_EXTTEXTOUTW, TextPayload(10, 5, u"HHHH"))
                                       .Add(EMR_EXTSELECTCLIPRGN, {0, kRgnCopy})
                                       .Add(EMR_SETTEXTCOLOR, {kBlack})
                                       .AddRaw(EMR_EXTTEXTOUTW, TextPayload(10, 45, u"HHHH"))
                                       .Finish();
  std::string damage = "not played";
  const QImage img = GetParam().Draw([&](TCanvas& c) {
    damage = PlayEnhMetafile(emf.data(), emf.size(), c, TRect{0, 0, kWidth, kHeight});
  });
  if (img.isNull()) GTEST_SKIP() << "poppler-utils is not installed";
  EXPECT_EQ(damage, "");
  EXPECT_GT(InkBelow(img.copy(0, 0, kWidth, 40), 0).Red, 20);
  const TInk after = InkBelow(img, 40);
  EXPECT_GT(after.Dark, 20);
  EXPECT_EQ(after.Red, 0);
}

INSTANTIATE_TEST_SUITE_P(Devices, PlayerBackEnds, BackEnds(), BackEndName);

}  // namespace
