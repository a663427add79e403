#include "json/fast_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "json/text_scan.h"

namespace skryer::json {
namespace {

using Object = Json::object_t;
using Array = Json::array_t;

// Writes into a string kept larger than its text, so that every token is a
// bounds check and a copy; the string is cut to the text at the end.
template <typename Out>
class Writer {
 public:
  explicit Writer(Out& out) : out_(out), len_(out.size()) {}
  ~Writer() { out_.resize(len_); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  [[gnu::always_inline]] void put(char c) {
    room(1);
    out_.data()[len_++] = c;
  }
  [[gnu::always_inline]] void put(const char* bytes, size_t n) {
    room(n);
    std::memcpy(out_.data() + len_, bytes, n);
    len_ += n;
  }
  [[gnu::always_inline]] void put(std::string_view text) { put(text.data(), text.size()); }

  // Escapes as the library's writer does without ensure_ascii: the two-letter
  // escapes, other control characters as \u00xx, everything else as it is. A
  // text that is not valid UTF-8 goes to the library's writer, which
  // replaces the bad bytes.
  void string(const std::string& s) {
#ifdef __SSE2__
    // Most keys and many values are short and plain. A string's buffer
    // always holds at least 16 bytes (its capacity is at least 15, and the
    // terminator follows), so one load tests the whole text.
    if (s.size() < 16) {
      unsigned mask =
          scan::run_stops(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data()))) & ((1u << s.size()) - 1);
      if (mask == 0) {
        quoted(s);
        return;
      }
    }
#endif
    escaped(s);
  }

  // A text known to need no escapes.
  [[gnu::always_inline]] void quoted(std::string_view s) {
    room(s.size() + 2);
    char* at = out_.data() + len_;
    at[0] = '"';
    std::memcpy(at + 1, s.data(), s.size());
    at[s.size() + 1] = '"';
    len_ += s.size() + 2;
  }

  void escaped(std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    size_t mark = len_;
    put('"');
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
      const unsigned char* run = p;
      p = scan::plain_run_end(p, end);
      put(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
      if (p == end) break;
      unsigned char c = *p;
      if (c >= 0x80) {
        size_t n = scan::utf8_sequence_length(p, end);
        if (n == 0) {
          len_ = mark;
          put(json::compact(Json(std::string(s))));
          return;
        }
        put(reinterpret_cast<const char*>(p), n);
        p += n;
        continue;
      }
      ++p;
      switch (c) {
        case '"':
          put("\\\"", 2);
          break;
        case '\\':
          put("\\\\", 2);
          break;
        case '\b':
          put("\\b", 2);
          break;
        case '\f':
          put("\\f", 2);
          break;
        case '\n':
          put("\\n", 2);
          break;
        case '\r':
          put("\\r", 2);
          break;
        case '\t':
          put("\\t", 2);
          break;
        default: {
          char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
          put(escape, 6);
        }
      }
    }
    put('"');
  }

  void value(const Json& v) {
    switch (v.type()) {
      case Json::value_t::string:
        string(v.get_ref<const std::string&>());
        return;
      case Json::value_t::array: {
        const auto& array = v.get_ref<const Array&>();
        put('[');
        for (size_t i = 0; i < array.size(); ++i) {
          if (i != 0) put(',');
          value(array[i]);
        }
        put(']');
        return;
      }
      case Json::value_t::object: {
        put('{');
        bool first = true;
        for (const auto& [key, member] : v.get_ref<const Object&>()) {
          if (!first) put(',');
          first = false;
          string(key);
          put(':');
          value(member);
        }
        put('}');
        return;
      }
      case Json::value_t::null:
      case Json::value_t::boolean:
      case Json::value_t::number_integer:
      case Json::value_t::number_unsigned:
      case Json::value_t::number_float:
        scalar(v);
        return;
      default:
        put(json::compact(v));
        return;
    }
  }

  // A document's value: its texts are valid UTF-8, and those read without
  // escapes need none. A document's texts are followed by at least 16
  // readable bytes (its storage guarantees that), so a short one is copied
  // with one fixed-size move.
  [[gnu::always_inline]] void value(const Value& v) {
    if (v.is_structured()) {
      container(v);
    } else {
      leaf(v);
    }
  }

 private:
  [[gnu::always_inline]] void leaf(const Value& v) {
    switch (v.type()) {
      case Json::value_t::string:
        if (v.plain_text()) {
          commit(plain(reserve(v.size_bytes() + 2 + 16), v.text()));
        } else {
          escaped(v.text());
        }
        return;
      case Json::value_t::number_unsigned: {
        char* at = reserve(24);
        commit(std::to_chars(at, at + 24, v.get<uint64_t>()).ptr);
        return;
      }
      case Json::value_t::number_integer: {
        char* at = reserve(24);
        commit(std::to_chars(at, at + 24, v.get<int64_t>()).ptr);
        return;
      }
      default:
        scalar(v);
        return;
    }
  }

  void container(const Value& v) {
    switch (v.type()) {
      case Json::value_t::array: {
        const Value* elements = v.elements();
        put('[');
        for (size_t i = 0; i < v.size(); ++i) {
          if (i != 0) put(',');
          value(elements[i]);
        }
        put(']');
        return;
      }
      case Json::value_t::object: {
        const Member* members = v.members();
        put('{');
        for (size_t i = 0; i < v.size(); ++i) {
          const Member& m = members[i];
          if (m.key_plain) {
            char* at = reserve(m.key_size + 4 + 16);
            if (i != 0) *at++ = ',';
            at = plain(at, m.key());
            *at++ = ':';
            commit(at);
          } else {
            if (i != 0) put(',');
            escaped(m.key());
            put(':');
          }
          value(m.value);
        }
        put('}');
        return;
      }
      default:
        return;
    }
  }

  // Room for n more bytes: where they go.
  [[gnu::always_inline]] char* reserve(size_t n) {
    room(n);
    return out_.data() + len_;
  }
  [[gnu::always_inline]] void commit(char* end) { len_ = static_cast<size_t>(end - out_.data()); }

  // A document's text that needs no escapes, quoted; `at` has room for it,
  // its quotes and 16 bytes more.
  [[gnu::always_inline]] static char* plain(char* at, std::string_view s) {
    *at++ = '"';
    if (s.size() <= 16) {
      std::memcpy(at, s.data(), 16);
    } else {
      std::memcpy(at, s.data(), s.size());
    }
    at += s.size();
    *at++ = '"';
    return at;
  }

  template <typename V>
  void scalar(const V& v) {
    char buffer[64];
    switch (v.type()) {
      case Json::value_t::boolean:
        if (v.template get<bool>()) {
          put("true", 4);
        } else {
          put("false", 5);
        }
        return;
      case Json::value_t::number_integer: {
        auto r = std::to_chars(buffer, buffer + sizeof buffer, v.template get<int64_t>());
        put(buffer, static_cast<size_t>(r.ptr - buffer));
        return;
      }
      case Json::value_t::number_unsigned: {
        auto r = std::to_chars(buffer, buffer + sizeof buffer, v.template get<uint64_t>());
        put(buffer, static_cast<size_t>(r.ptr - buffer));
        return;
      }
      case Json::value_t::number_float: {
        double x = v.template get<double>();
        if (!std::isfinite(x)) {
          put("null", 4);
          return;
        }
        // The library's own shortest form, with its ".0" for whole numbers.
        char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, x);
        put(buffer, static_cast<size_t>(end - buffer));
        return;
      }
      default:
        put("null", 4);
        return;
    }
  }

  [[gnu::always_inline]] void room(size_t n) {
    if (len_ + n > out_.size()) grow(n);
  }
  [[gnu::noinline]] void grow(size_t n) { out_.resize(std::max(out_.size() * 2, len_ + n + 4096)); }

  Out& out_;
  size_t len_;
};

}  // namespace

void append_compact(const Json& value, std::string& out) { Writer<std::string>(out).value(value); }

std::string compact_fast(const Json& value) {
  std::string out;
  Writer<std::string>(out).value(value);
  return out;
}

void append_compact(const Value& value, std::string& out) { Writer<std::string>(out).value(value); }

void append_compact(const Value& value, PooledText& out) { Writer<PooledText>(out).value(value); }

}  // namespace skryer::json
