// The category of one error enum: its name and the text of each value, which
// is the text that reaches the log.
#pragma once

#include <string>

#include <boost/system/error_category.hpp>
#include <boost/system/error_code.hpp>

namespace quorvan {

template <typename Enum>
class EnumErrorCategory final : public boost::system::error_category {
 public:
  // `describe` returns nullptr for a value the enum does not name.
  using Describe = const char* (*)(Enum);

  EnumErrorCategory(const char* name, Describe describe, const char* unknown_text)
      : name_(name), describe_(describe), unknown_text_(unknown_text) {}

  const char* name() const noexcept override { return name_; }
  std::string message(int value) const override {
    const char* text = describe_(static_cast<Enum>(value));
    return text != nullptr ? text : unknown_text_;
  }

  boost::system::error_code Make(Enum value) const { return {static_cast<int>(value), *this}; }

 private:
  const char* name_;
  Describe describe_;
  const char* unknown_text_;
};

}  // namespace quorvan
