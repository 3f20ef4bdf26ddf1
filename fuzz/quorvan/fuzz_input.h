// What the targets share: reading fields off the fuzzer's input, and the
// abort that reports a broken property.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

namespace quorvan::fuzz {

// A property that must hold for every input; libFuzzer records the input
// that breaks it.
inline void Require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

// Takes fields off the front of the input; an exhausted input yields zeros
// and empty spans, so every input is usable.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : rest_(data, size) {}

  std::uint8_t Byte() {
    if (rest_.empty()) return 0;
    std::uint8_t value = rest_.front();
    rest_ = rest_.subspan(1);
    return value;
  }
  std::uint16_t Uint16() {
    std::uint16_t high = Byte();
    return static_cast<std::uint16_t>(high << 8 | Byte());
  }
  std::span<const std::uint8_t> Take(std::size_t count) {
    auto taken = rest_.first(std::min(count, rest_.size()));
    rest_ = rest_.subspan(taken.size());
    return taken;
  }
  std::span<const std::uint8_t> Rest() { return Take(rest_.size()); }
  std::string_view RestAsText() {
    auto rest = Rest();
    return {reinterpret_cast<const char*>(rest.data()), rest.size()};
  }
  bool Empty() const { return rest_.empty(); }

 private:
  std::span<const std::uint8_t> rest_;
};

}  // namespace quorvan::fuzz
