// Errors of ours that stand alone and need no enum: a category holding
// exactly one error, with the text that reaches the log.
#pragma once

#include <optional>
#include <string>

#include <boost/system/errc.hpp>
#include <boost/system/error_category.hpp>
#include <boost/system/error_code.hpp>

namespace quorvan {

class SingleErrorCategory final : public boost::system::error_category {
 public:
  // `equivalent`: the generic condition the error compares equal to, if any.
  SingleErrorCategory(const char* name, const char* text,
                      std::optional<boost::system::errc::errc_t> equivalent = std::nullopt)
      : name_(name), text_(text), equivalent_(equivalent) {}

  const char* name() const noexcept override { return name_; }
  std::string message(int) const override { return text_; }
  boost::system::error_condition default_error_condition(int value) const noexcept override {
    if (equivalent_) return boost::system::errc::make_error_condition(*equivalent_);
    return error_category::default_error_condition(value);
  }

  // The category's one error.
  boost::system::error_code Error() const { return {1, *this}; }

 private:
  const char* name_;
  const char* text_;
  std::optional<boost::system::errc::errc_t> equivalent_;
};

}  // namespace quorvan
