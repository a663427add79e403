#pragma once
// A JSON value that nobody changes once it is stored, so that several holders
// can keep it without copying: a copy of a SharedJson shares the value. Its
// compact text is written at most once, when first asked for, and shared the
// same way: the event stream sends the stored packet in every snapshot.
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "json/fast_json.h"
#include "json/json.h"

namespace skryer {

class SharedJson {
 public:
  SharedJson() : held_(null_value()) {}
  SharedJson(Json value) : held_(std::make_shared<const Held>(std::move(value))) {}
  SharedJson(const SharedJson&) = default;
  SharedJson& operator=(const SharedJson&) = default;
  // A value moved from reads as null, never as a missing value.
  SharedJson(SharedJson&& other) noexcept : held_(std::exchange(other.held_, null_value())) {}
  SharedJson& operator=(SharedJson&& other) noexcept {
    if (this != &other) {
      held_.swap(other.held_);
      other.held_ = null_value();
    }
    return *this;
  }

  SharedJson& operator=(Json value) {
    held_ = std::make_shared<const Held>(std::move(value));
    return *this;
  }

  const Json& get() const { return held_->value; }
  operator const Json&() const { return held_->value; }
  const Json& operator*() const { return held_->value; }
  const Json* operator->() const { return &held_->value; }

  // json::compact of the value, written by the first caller.
  const std::string& compact_text() const {
    std::call_once(held_->once, [&] { held_->compact = json::compact_fast(held_->value); });
    return held_->compact;
  }

  // Both hold the very same value.
  bool shares(const SharedJson& other) const { return held_ == other.held_; }

 private:
  struct Held {
    explicit Held(Json v) : value(std::move(v)) {}
    ~Held() { json::dismantle(value); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Json value;
    mutable std::once_flag once;
    mutable std::string compact;
  };

  static const std::shared_ptr<const Held>& null_value() {
    static const std::shared_ptr<const Held> null = std::make_shared<const Held>(Json());
    return null;
  }

  std::shared_ptr<const Held> held_;
};

}  // namespace skryer
