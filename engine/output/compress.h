#pragma once
// TBVCompress: the byte coder of compressed page pictures, an adaptive prefix
// code on a splay tree (D. W. Jones, "Application of splay trees to data
// compression", 1988). Coder and decoder start from the same tree and change it
// the same way after every byte, so the decoder needs no table.
//
// The coder works on memory: it appends coded bytes to a vector, and the
// decoder reads from a byte span that it never runs past (it turns failed
// instead), so a damaged page cannot make it read outside its record.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class TBVCompress {
 public:
  // A coder appending to `output`; destruction (or Flush) writes the partly
  // filled last byte. `output` must outlive the coder.
  static TBVCompress Coder(std::vector<uint8_t>& output);
  // A decoder reading `input`, which must outlive the decoder.
  static TBVCompress Decoder(std::span<const uint8_t> input);

  // Returned by value through guaranteed copy elision; never copied or moved.
  TBVCompress(const TBVCompress&) = delete;
  TBVCompress& operator=(const TBVCompress&) = delete;
  ~TBVCompress();

  void Encode(uint8_t b);
  void Encode(std::span<const uint8_t> bytes);
  // Writes the partly filled output byte, if any; further Encode calls are
  // not allowed after it.
  void Flush();

  // The next byte; 0 once the decoder has failed.
  uint8_t Decode();
  // Fills `out`; false when the input ran out first (the decoder then stays
  // failed).
  bool Decode(std::span<uint8_t> out);
  // True once a decoder needed a bit beyond its input or reached the tree's
  // unused leaf (neither happens with bytes the coder wrote).
  bool Failed() const { return fFailed; }

  // Whole-buffer helpers, each with a fresh tree.
  static std::vector<uint8_t> EncodeAll(std::span<const uint8_t> bytes);
  // False when `coded` does not hold `count` bytes.
  static bool DecodeAll(std::span<const uint8_t> coded, size_t count, std::vector<uint8_t>& out);

 private:
  // Internal nodes are 0 (the root) to 255, leaves 256 to 511 (leaf 256 + b
  // stands for byte b). The initial tree gives internal node 255 a second
  // child 512 that no byte owns: Up has 513 entries for that reason.
  static constexpr int kLeafBase = 256;
  static constexpr int kUnusedLeaf = 512;

  TBVCompress(std::vector<uint8_t>* output, std::span<const uint8_t> input);
  // Inlined: a call per tree level costs as much as the step itself.
  [[gnu::always_inline]] inline int SplayStep(int a, int c);
  void PutBits(uint64_t bits, int count);

  // fChild[2 * i] is the left, fChild[2 * i + 1] the right child of internal
  // node i, so that a bit indexes the child without a branch. Only the coder
  // keeps fUp, the parents, up to date: the decoder climbs the path it
  // remembered on the way down.
  uint16_t fUp[513];
  uint16_t fChild[512];

  // Bits are packed least significant first. Coding: fBits holds the
  // fBitCount bits not yet written; decoding: the fBitCount bits read from
  // the input and not yet taken.
  std::vector<uint8_t>* fOutput;
  uint64_t fBits = 0;
  int fBitCount = 0;

  std::span<const uint8_t> fInput;
  size_t fInputPos = 0;
  bool fFailed = false;
};
