#pragma once
// A JSON document that nobody changes once it is stored, so that several
// holders can keep it without copying: a copy of a SharedJson shares the
// document. Its compact text is written at most once, when first asked for,
// and shared the same way: the event stream sends the stored packet in every
// snapshot.
#include <atomic>
#include <memory>
#include <string>
#include <utility>

#include "json/document.h"
#include "json/fast_json.h"
#include "json/json.h"

namespace skryer {

class SharedJson {
 public:
  SharedJson() : held_(null_value()) {}
  SharedJson(json::Document doc) : held_(std::make_shared<const Held>(std::move(doc))) {}
  // The library's tree, as a document of the same value.
  SharedJson(const Json& value) : SharedJson(json::Document::from_json(value)) {}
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

  const json::Value& get() const { return held_->doc.root(); }
  operator const json::Value&() const { return get(); }
  const json::Value& operator*() const { return get(); }
  const json::Value* operator->() const { return &get(); }

  // The library's tree of the value, a copy.
  Json to_json() const { return json::to_json(get()); }

  // json::compact of the value, written by the first caller; it lasts as
  // long as any copy of this SharedJson.
  std::string_view compact_text() const {
    const Held& held = *held_;
    if (held.once.load(std::memory_order_acquire) != kWritten) write_or_wait(held);
    return held.compact_view;
  }

  // Both hold the very same value.
  bool shares(const SharedJson& other) const { return held_ == other.held_; }

 private:
  // The compact text is written once, by the first thread that asks; others
  // that ask meanwhile wait for it. Unlike std::call_once (whose end always
  // costs a wake-up call into the kernel, once per packet), the writer wakes
  // anyone only when somebody waits.
  enum : int { kUnwritten, kWriting, kWaitedFor, kWritten };

  struct Held {
    explicit Held(json::Document d) : doc(std::move(d)) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    json::Document doc;
    mutable std::atomic<int> once{kUnwritten};
    mutable json::PooledText compact;
    mutable std::string_view compact_view;  // into compact or the document
  };

  static void write_compact(const Held& held) {
    try {
      if (auto kept = held.doc.kept_compact(held.compact)) {
        held.compact_view = *kept;
      } else {
        // Room for the whole text at once: grown step by step, it would be
        // copied several times over.
        held.compact.reserve(held.doc.text_size());
        json::append_compact(held.doc.root(), held.compact);
        held.compact_view = held.compact.view();
      }
    } catch (...) {
      // Out of memory: the next caller tries again.
      held.compact.resize(0);
      if (held.once.exchange(kUnwritten, std::memory_order_release) == kWaitedFor) held.once.notify_all();
      throw;
    }
    if (held.once.exchange(kWritten, std::memory_order_release) == kWaitedFor) held.once.notify_all();
  }

  // Writes the text when nobody has, else waits for the thread that does.
  static void write_or_wait(const Held& held) {
    for (;;) {
      int state = held.once.load(std::memory_order_acquire);
      if (state == kWritten) return;
      if (state == kUnwritten) {
        if (held.once.compare_exchange_strong(state, kWriting, std::memory_order_acquire)) {
          write_compact(held);
          return;
        }
        continue;
      }
      if (state == kWriting && !held.once.compare_exchange_strong(state, kWaitedFor, std::memory_order_relaxed))
        continue;
      held.once.wait(kWaitedFor, std::memory_order_acquire);
    }
  }

  static const std::shared_ptr<const Held>& null_value() {
    static const std::shared_ptr<const Held> null = std::make_shared<const Held>(json::Document());
    return null;
  }

  std::shared_ptr<const Held> held_;
};

}  // namespace skryer
