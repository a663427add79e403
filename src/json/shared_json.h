#pragma once
// A JSON value that nobody changes once it is stored, so that several holders
// can keep it without copying: a copy of a SharedJson shares the value.
#include <memory>
#include <utility>

#include "json/json.h"

namespace skryer {

class SharedJson {
 public:
  SharedJson() : value_(null_value()) {}
  SharedJson(Json value) : value_(std::make_shared<const Json>(std::move(value))) {}
  SharedJson(const SharedJson&) = default;
  SharedJson& operator=(const SharedJson&) = default;
  // A value moved from reads as null, never as a missing value.
  SharedJson(SharedJson&& other) noexcept : value_(std::exchange(other.value_, null_value())) {}
  SharedJson& operator=(SharedJson&& other) noexcept {
    if (this != &other) {
      value_.swap(other.value_);
      other.value_ = null_value();
    }
    return *this;
  }

  SharedJson& operator=(Json value) {
    value_ = std::make_shared<const Json>(std::move(value));
    return *this;
  }

  const Json& get() const { return *value_; }
  operator const Json&() const { return *value_; }
  const Json& operator*() const { return *value_; }
  const Json* operator->() const { return value_.get(); }

  // Both hold the very same value.
  bool shares(const SharedJson& other) const { return value_ == other.value_; }

 private:
  static const std::shared_ptr<const Json>& null_value() {
    static const std::shared_ptr<const Json> null = std::make_shared<const Json>();
    return null;
  }

  std::shared_ptr<const Json> value_;
};

}  // namespace skryer
