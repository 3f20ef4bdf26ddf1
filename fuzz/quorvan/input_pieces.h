// The stream-reading targets read their input in pieces that the input
// itself names, so that the fuzzer also searches for the splits that matter.
#pragma once

#include <cstddef>

#include "fuzz_input.h"
#include "memory_streams.h"

namespace quorvan::fuzz {

inline constexpr std::size_t kMaxPiece = 600;

// The input is a sequence of pieces, each a two-byte size (taken modulo
// kMaxPiece, plus one) and up to that many bytes.
inline void AddInputPieces(FuzzInput& input, test::PiecewiseReadStream& stream) {
  while (!input.Empty()) {
    const auto piece = input.Take(1 + input.Uint16() % kMaxPiece);
    if (piece.empty()) break;
    stream.Add(piece);
  }
}

}  // namespace quorvan::fuzz
