// In-memory Asio streams for the stream-reading targets: a read stream that
// hands out the input in chunks whose sizes the input names, and a write
// stream that collects what is written.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/error_code.hpp>

#include "fuzz_input.h"

namespace quorvan::fuzz {

inline constexpr std::size_t kMaxChunk = 600;

// The input is a sequence of chunks, each a two-byte size (taken modulo
// kMaxChunk, plus one) and up to that many bytes. A read returns at most the
// rest of the current chunk; after the last one every read fails with `end`.
class ChunkedReadStream {
 public:
  using executor_type = boost::asio::any_io_executor;

  ChunkedReadStream(executor_type executor, FuzzInput& input, boost::system::error_code end)
      : executor_(std::move(executor)), end_(end) {
    while (!input.Empty()) {
      std::size_t size = 1 + input.Uint16() % kMaxChunk;
      auto chunk = input.Take(size);
      if (chunk.empty()) break;
      chunks_.push_back(chunk);
      delivered_.insert(delivered_.end(), chunk.begin(), chunk.end());
    }
  }

  executor_type get_executor() const { return executor_; }

  // Every byte the stream will hand out, in order.
  std::span<const std::uint8_t> Delivered() const { return delivered_; }

  template <typename MutableBuffers, typename Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this, buffers](auto handler) {
          boost::system::error_code error;
          std::size_t count = 0;
          if (next_ == chunks_.size()) {
            error = end_;
          } else {
            auto& chunk = chunks_[next_];
            count = boost::asio::buffer_copy(buffers, boost::asio::buffer(chunk.data(), chunk.size()));
            chunk = chunk.subspan(count);
            if (chunk.empty()) ++next_;
          }
          boost::asio::post(
              executor_, [handler = std::move(handler), error, count]() mutable { std::move(handler)(error, count); });
        },
        token);
  }

 private:
  executor_type executor_;
  boost::system::error_code end_;
  std::vector<std::span<const std::uint8_t>> chunks_;
  std::vector<std::uint8_t> delivered_;
  std::size_t next_ = 0;
};

// Takes every write whole.
class CollectingWriteStream {
 public:
  using executor_type = boost::asio::any_io_executor;

  explicit CollectingWriteStream(executor_type executor) : executor_(std::move(executor)) {}

  executor_type get_executor() const { return executor_; }
  const std::string& Written() const { return written_; }

  template <typename ConstBuffers, typename Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this, buffers](auto handler) {
          std::size_t count = boost::asio::buffer_size(buffers);
          std::size_t old_size = written_.size();
          written_.resize(old_size + count);
          boost::asio::buffer_copy(boost::asio::buffer(written_.data() + old_size, count), buffers);
          boost::asio::post(executor_, [handler = std::move(handler), count]() mutable {
            std::move(handler)(boost::system::error_code{}, count);
          });
        },
        token);
  }

 private:
  executor_type executor_;
  std::string written_;
};

}  // namespace quorvan::fuzz
