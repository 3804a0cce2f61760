#include "engine/output/compress.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

TBVCompress::TBVCompress(std::vector<uint8_t>* output, std::span<const uint8_t> input)
    : fOutput(output), fInput(input) {
  for (int i = 1; i <= 512; ++i) fUp[i] = static_cast<uint16_t>((i - 1) / 2);
  fUp[0] = 0;
  for (int i = 0; i < 256; ++i) {
    fChild[2 * i] = static_cast<uint16_t>(2 * i + 1);
    fChild[2 * i + 1] = static_cast<uint16_t>(2 * i + 2);
  }
}

TBVCompress TBVCompress::Coder(std::vector<uint8_t>& output) { return TBVCompress(&output, {}); }

TBVCompress TBVCompress::Decoder(std::span<const uint8_t> input) { return TBVCompress(nullptr, input); }

TBVCompress::~TBVCompress() { Flush(); }

void TBVCompress::Flush() {
  if (!fOutput) return;
  if (fBitCount > 0) fOutput->push_back(static_cast<uint8_t>(fBits));  // fewer than 8 bits are ever left
  fBits = 0;
  fBitCount = 0;
}

// Semi-splaying: each step puts node a in place of its parent c's sibling and
// returns the grandparent, where the next step starts; this halves the depth
// of the path. The choices are computed as indices rather than branched on,
// since they are as unpredictable as the data.
inline int TBVCompress::SplayStep(int a, int c) {
  int d = fUp[c];
  int sibling = 2 * d + (fChild[2 * d] == c);  // d's other child
  int e = fChild[sibling];
  fChild[sibling] = static_cast<uint16_t>(a);
  fChild[2 * c + (fChild[2 * c + 1] == a)] = static_cast<uint16_t>(e);
  fUp[a] = static_cast<uint16_t>(d);
  fUp[e] = static_cast<uint16_t>(c);
  return d;
}

// Appends `count` (at most 64) bits, least significant first.
void TBVCompress::PutBits(uint64_t bits, int count) {
  if (count > 32) {
    PutBits(bits & 0xFFFFFFFFu, 32);
    bits >>= 32;
    count -= 32;
  }
  fBits |= bits << fBitCount;  // fBitCount < 8 here, so nothing is lost
  fBitCount += count;
  while (fBitCount >= 8) {
    fOutput->push_back(static_cast<uint8_t>(fBits));
    fBits >>= 8;
    fBitCount -= 8;
  }
}

// The code of b is its path from the root; the splay that follows climbs
// that same path from the leaf, reading each node's side before it changes
// anything above, so both are done in one climb.
//
// The climb gives the bits leaf end first; shifting each in at the bottom
// leaves the root-end bit lowest, which is the order they go out in. A path
// can in principle be 256 bits long, so every 64 bits move to `full`, which
// goes out after `code`, newest first.
void TBVCompress::Encode(uint8_t b) {
  uint64_t code = 0;
  int length = 0;
  uint64_t full[4];
  int fullCount = 0;
  auto push = [&](bool right) {
    if (length == 64) {
      full[fullCount++] = code;
      code = 0;
      length = 0;
    }
    code = (code << 1) | static_cast<uint64_t>(right);
    ++length;
  };
  // Splay(b) with the bits taken on the way.
  int a = kLeafBase + b;
  do {
    int c = fUp[a];
    push(fChild[2 * c + 1] == a);
    if (c != 0) {
      push(fChild[2 * fUp[c] + 1] == c);
      a = SplayStep(a, c);
    } else {
      a = 0;
    }
  } while (a != 0);
  PutBits(code, length);
  while (fullCount > 0) PutBits(full[--fullCount], 64);
}

void TBVCompress::Encode(std::span<const uint8_t> bytes) {
  for (uint8_t b : bytes) Encode(b);
}

uint8_t TBVCompress::Decode() {
  uint8_t b = 0;
  Decode(std::span<uint8_t>(&b, 1));
  return b;
}

namespace {

// Tops `bits` up to 56 bits or more (63 at most, so that shifting by the
// count stays defined), or to what is left of the input.
inline void Refill(uint64_t& bits, int& count, const uint8_t* in, size_t& pos, size_t size) {
  if (size - pos >= 8) {
    uint64_t word;
    std::memcpy(&word, in + pos, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    bits |= word << count;  // the bits above count are zero
    const int take = (63 - count) >> 3;
    pos += static_cast<size_t>(take);
    count += 8 * take;
  } else {
    while (count < 56 && pos < size) {
      bits |= static_cast<uint64_t>(in[pos++]) << count;
      count += 8;
    }
  }
}

}  // namespace

// The walk down remembers each child slot it took (node * 2 + bit), and the
// splay is then a swap of two of those slots per step: a semi-splay step
// puts the node in place of its parent's sibling and that sibling in its
// place, and neither the path above nor its slots change. So the decoder
// needs no parent links and compares nothing on the way up. The bit state
// lives in locals, up to 63 bits at a time.
bool TBVCompress::Decode(std::span<uint8_t> out) {
  if (fFailed) return out.empty();
  uint64_t bits = fBits;
  int count = fBitCount;
  size_t pos = fInputPos;
  const uint8_t* in = fInput.data();
  const size_t size = fInput.size();
  uint16_t* child = fChild;
  uint16_t slots[kLeafBase];  // a path passes each internal node once
  bool ok = true;
  for (uint8_t& result : out) {
    if (count < 56) Refill(bits, count, in, pos, size);
    int a = 0;
    int depth = 0;
    int taken = 0;  // of `bits`, counted off after the walk
    do {
      if (taken == count) {  // a path longer than the bits at hand
        bits = 0;
        count = 0;
        taken = 0;
        Refill(bits, count, in, pos, size);
        if (count == 0) {
          ok = false;
          break;
        }
      }
      const int slot = 2 * a + static_cast<int>((bits >> taken++) & 1u);
      slots[depth++] = static_cast<uint16_t>(slot);
      a = child[slot];
    } while (a < kLeafBase);
    if (!ok || a == kUnusedLeaf) {
      ok = false;
      break;
    }
    bits >>= taken;
    count -= taken;
    result = static_cast<uint8_t>(a - kLeafBase);
    // The node at depth i hangs in slots[i - 1]; its grandparent's other
    // child in slots[i - 2] ^ 1.
    for (int i = depth; i >= 2; i -= 2) std::swap(child[slots[i - 1]], child[slots[i - 2] ^ 1]);
  }
  fBits = bits;
  fBitCount = count;
  fInputPos = pos;
  if (!ok) {
    fFailed = true;
    std::fill(out.begin(), out.end(), uint8_t{0});
  }
  return ok;
}

std::vector<uint8_t> TBVCompress::EncodeAll(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> out;
  out.reserve(bytes.size() / 2 + 16);
  {
    TBVCompress coder = Coder(out);
    coder.Encode(bytes);
  }
  return out;
}

bool TBVCompress::DecodeAll(std::span<const uint8_t> coded, size_t count, std::vector<uint8_t>& out) {
  out.resize(count);
  TBVCompress decoder = Decoder(coded);
  return decoder.Decode(std::span<uint8_t>(out));
}
