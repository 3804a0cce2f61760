// Every picture the EMF fuzzer keeps as a regression case, played onto a
// raster canvas and onto the PDF canvas in the plain build as well: each
// once crashed or took seconds (the fuzz runner's one-second limit is what
// catches a slow one again).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/fuzz/play_everywhere.h"

namespace {

TEST(FuzzCorpus, EveryPicturePlaysOntoBothCanvasesQuickly) {
  const std::filesystem::path dir = std::filesystem::path(BREVIA_SOURCE_DIR) / "tests/fuzz/corpus/fuzz_emf";
  int played = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(e.path(), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    PlayEverywhere(bytes.data(), bytes.size());
    ++played;
  }
  EXPECT_GT(played, 0);
}

}  // namespace
