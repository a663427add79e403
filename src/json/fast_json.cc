#include "json/fast_json.h"

#include <locale.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace skryer::json {
namespace {

using Object = Json::object_t;
using Array = Json::array_t;

// The end of the run of bytes that a string holds and writes as they are:
// printable ASCII other than the quote and the backslash.
inline const unsigned char* plain_run_end(const unsigned char* p, const unsigned char* end) {
#ifdef __SSE2__
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Signed: bytes from 0x80 up compare below the space, as control bytes do.
    __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                _mm_cmplt_epi8(v, space));
    int mask = _mm_movemask_epi8(stop);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\') ++p;
  return p;
}

// Length of the well-formed UTF-8 sequence at p (lead byte 0x80 or above),
// 0 when it is not one: no overlong forms, no surrogates, nothing above
// U+10FFFF.
size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end) {
  auto in = [](unsigned char c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; };
  size_t left = static_cast<size_t>(end - p);
  unsigned char c = p[0];
  if (in(c, 0xC2, 0xDF)) return left >= 2 && in(p[1], 0x80, 0xBF) ? 2 : 0;
  if (in(c, 0xE0, 0xEF)) {
    if (left < 3) return 0;
    unsigned lo = c == 0xE0 ? 0xA0 : 0x80;
    unsigned hi = c == 0xED ? 0x9F : 0xBF;
    return in(p[1], lo, hi) && in(p[2], 0x80, 0xBF) ? 3 : 0;
  }
  if (in(c, 0xF0, 0xF4)) {
    if (left < 4) return 0;
    unsigned lo = c == 0xF0 ? 0x90 : 0x80;
    unsigned hi = c == 0xF4 ? 0x8F : 0xBF;
    return in(p[1], lo, hi) && in(p[2], 0x80, 0xBF) && in(p[3], 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

// Emptied nodes of trees nobody needs any more, kept with their buffers for
// the next packet's reader: one packet is much like the one before, so its
// strings and containers fit the buffers of the last one's, and reading it
// allocates almost nothing. Each kind is stacked so that the next reader
// takes the nodes in the order the last one made them.
struct Spares {
  std::vector<Json> strings;
  std::vector<Json> objects;
  std::vector<Json> arrays;
  size_t bytes = 0;  // buffer bytes held by the nodes above
};

constexpr size_t kMaxSpareBytes = 128 << 10;  // per thread: about one packet's worth
constexpr size_t kMaxSpareCapacity = 1024;  // bigger buffers go back to the allocator

size_t buffer_bytes(const Json& node) {
  if (node.is_object()) return node.get_ref<const Json::object_t&>().capacity() * sizeof(Json::object_t::value_type);
  if (node.is_array()) return node.get_ref<const Json::array_t&>().capacity() * sizeof(Json);
  if (node.is_string()) return node.get_ref<const std::string&>().capacity();
  return 0;
}

// Per thread, so that readers never wait for each other: the thread that
// stores a packet takes the one before it apart, and reads its next packet
// into those nodes. Nothing is kept once the thread's own storage is gone
// (a tree freed while the program exits).
thread_local Spares* thread_spares = nullptr;
thread_local bool thread_spares_gone = false;

struct SparesOwner {
  ~SparesOwner() {
    delete thread_spares;
    thread_spares = nullptr;
    thread_spares_gone = true;
  }
};

Spares* spares() {
  if (thread_spares_gone) return nullptr;
  if (!thread_spares) {
    static thread_local SparesOwner owner;
    thread_spares = new Spares;
  }
  return thread_spares;
}

Json spare_or_new(Spares& spares, std::vector<Json>& kind_spares, Json::value_t kind) {
  if (kind_spares.empty()) return Json(kind);
  Json node = std::move(kind_spares.back());
  kind_spares.pop_back();
  spares.bytes -= std::min(spares.bytes, buffer_bytes(node));
  return node;
}

struct Frame {
  bool object;
  size_t base;  // where this container's entries begin on its stack
};

// The reader's working stacks, kept per thread so their buffers last.
struct Scratch {
  std::vector<Frame> frames;
  std::vector<std::pair<std::string, Json>> members;
  std::vector<uint64_t> key_hashes;  // beside members
  std::vector<uint64_t> sorted;
  std::vector<Json> elements;
  std::unordered_map<std::string_view, size_t> seen;
};

class Reader {
 public:
  explicit Reader(std::string_view text)
      : p_(reinterpret_cast<const unsigned char*>(text.data())),
        end_(p_ + text.size()),
        spares_(spares() ? *spares() : own_spares_),
        frames_(scratch().frames),
        members_(scratch().members),
        key_hashes_(scratch().key_hashes),
        sorted_(scratch().sorted),
        elements_(scratch().elements),
        seen_(scratch().seen) {
    frames_.clear();
    members_.clear();
    key_hashes_.clear();
    elements_.clear();
  }
  ~Reader() {
    frames_.clear();
    members_.clear();
    elements_.clear();
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  std::optional<Json> read() {
    // A byte order mark is skipped; a partial one is an error.
    if (p_ < end_ && *p_ == 0xEF) {
      if (end_ - p_ < 3 || p_[1] != 0xBB || p_[2] != 0xBF) return std::nullopt;
      p_ += 3;
    }
    Json value;
    if (!read_document(value)) return std::nullopt;
    skip_space();
    // Like the library's reader, a NUL byte ends the input.
    if (p_ != end_ && *p_ != '\0') return std::nullopt;
    return value;
  }

 private:
  static Scratch& scratch() {
    thread_local Scratch s;
    return s;
  }

  void skip_space() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  bool take(char c) {
    skip_space();
    if (p_ < end_ && *p_ == static_cast<unsigned char>(c)) {
      ++p_;
      return true;
    }
    return false;
  }

  bool literal(std::string_view word) {
    if (static_cast<size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) return false;
    p_ += word.size();
    return true;
  }

  // Containers are read with explicit stacks, so nesting costs no native
  // stack; members and elements wait there until their container closes and
  // is built at its final size.
  bool read_document(Json& value) {
    for (;;) {
      skip_space();
      if (p_ == end_) return false;
      switch (*p_) {
        case '{':
          ++p_;
          if (frames_.size() >= kMaxParseDepth) return false;
          if (take('}')) {
            value = spare_or_new(spares_, spares_.objects, Json::value_t::object);
            break;
          }
          frames_.push_back({true, members_.size()});
          if (!read_key()) return false;
          continue;
        case '[':
          ++p_;
          if (frames_.size() >= kMaxParseDepth) return false;
          if (take(']')) {
            value = spare_or_new(spares_, spares_.arrays, Json::value_t::array);
            break;
          }
          frames_.push_back({false, elements_.size()});
          continue;
        case '"': {
          ++p_;
          value = spare_or_new(spares_, spares_.strings, Json::value_t::string);
          if (!read_string(value.get_ref<std::string&>())) return false;
          break;
        }
        case 't':
          if (!literal("true")) return false;
          value = true;
          break;
        case 'f':
          if (!literal("false")) return false;
          value = false;
          break;
        case 'n':
          if (!literal("null")) return false;
          value = nullptr;
          break;
        default:
          if (!read_number(value)) return false;
          break;
      }
      // A value is complete: hand it to its container, closing every
      // container that ends right after it.
      for (;;) {
        if (frames_.empty()) return true;
        Frame& top = frames_.back();
        if (top.object) {
          members_.back().second = std::move(value);
          if (take(',')) {
            if (!read_key()) return false;
            break;
          }
          if (!take('}')) return false;
          value = close_object(top.base);
        } else {
          elements_.push_back(std::move(value));
          if (take(',')) break;
          if (!take(']')) return false;
          value = close_array(top.base);
        }
        frames_.pop_back();
      }
    }
  }

  static uint64_t key_hash(const std::string& key) {
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : key) h = (h ^ c) * 1099511628211ull;
    return h;
  }

  bool read_key() {
    if (!take('"')) return false;
    members_.emplace_back();
    if (!read_string(members_.back().first)) return false;
    key_hashes_.push_back(key_hash(members_.back().first));
    return take(':');
  }

  // A repeated key keeps its first place and takes the last value.
  Json close_object(size_t base) {
    size_t n = members_.size() - base;
    Json out = spare_or_new(spares_, spares_.objects, Json::value_t::object);
    Object& object = out.get_ref<Object&>();
    object.reserve(n);
    auto* first = members_.data() + base;
    // Keys are compared by their hashes first; only equal hashes are
    // compared as text.
    const uint64_t* hashes = key_hashes_.data() + base;
    bool repeats = false;
    if (n <= 32) {
      for (size_t i = 1; i < n && !repeats; ++i)
        for (size_t j = 0; j < i; ++j)
          if (hashes[i] == hashes[j] && first[i].first == first[j].first) {
            repeats = true;
            break;
          }
    } else {
      sorted_.assign(hashes, hashes + n);
      std::sort(sorted_.begin(), sorted_.end());
      if (std::adjacent_find(sorted_.begin(), sorted_.end()) != sorted_.end()) {
        seen_.clear();
        for (size_t i = 0; i < n && !repeats; ++i) repeats = !seen_.emplace(first[i].first, i).second;
      }
    }
    if (!repeats) {
      for (size_t i = 0; i < n; ++i) object.emplace_back(std::move(first[i].first), std::move(first[i].second));
    } else {
      std::unordered_map<std::string_view, size_t> place;
      for (size_t i = 0; i < n; ++i) {
        auto [it, fresh] = place.emplace(first[i].first, object.size());
        if (fresh) {
          object.emplace_back(first[i].first, std::move(first[i].second));
        } else {
          (object.begin() + static_cast<std::ptrdiff_t>(it->second))->second = std::move(first[i].second);
        }
      }
    }
    members_.resize(base);
    key_hashes_.resize(base);
    return out;
  }

  Json close_array(size_t base) {
    Json out = spare_or_new(spares_, spares_.arrays, Json::value_t::array);
    Array& array = out.get_ref<Array&>();
    array.reserve(elements_.size() - base);
    for (size_t i = base; i < elements_.size(); ++i) array.push_back(std::move(elements_[i]));
    elements_.resize(base);
    return out;
  }

  static int hex_digit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Four hex digits after "\u"; -1 when they are not there.
  int read_hex4() {
    if (end_ - p_ < 4) return -1;
    int value = 0;
    for (int i = 0; i < 4; ++i) {
      int d = hex_digit(p_[i]);
      if (d < 0) return -1;
      value = value * 16 + d;
    }
    p_ += 4;
    return value;
  }

  static void append_utf8(std::string& out, int cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  // After the opening quote; leaves p_ after the closing one.
  bool read_string(std::string& out) {
    for (;;) {
      const unsigned char* run = p_;
      p_ = plain_run_end(p_, end_);
      out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p_ - run));
      if (p_ == end_) return false;
      unsigned char c = *p_;
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        size_t n = utf8_sequence_length(p_, end_);
        if (n == 0) return false;
        out.append(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        continue;
      }
      // A backslash.
      if (++p_ == end_) return false;
      switch (*p_++) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          int cp = read_hex4();
          if (cp < 0) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A high surrogate must be followed by an escaped low one.
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            int low = read_hex4();
            if (low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
          }
          append_utf8(out, cp);
          break;
        }
        default:
          return false;
      }
    }
  }

  static bool digit(unsigned char c) { return c >= '0' && c <= '9'; }

  // The JSON number grammar; integers that fit 64 bits stay integers
  // (unsigned when not negative), everything else is a finite double.
  bool read_number(Json& value) {
    const unsigned char* start = p_;
    bool negative = p_ < end_ && *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_ || !digit(*p_)) return false;
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ < end_ && digit(*p_)) ++p_;
    }
    const unsigned char* int_end = p_;
    bool integer = true;
    if (p_ < end_ && *p_ == '.') {
      integer = false;
      ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ < end_ && digit(*p_)) ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      integer = false;
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ < end_ && digit(*p_)) ++p_;
    }
    if (integer) {
      uint64_t magnitude = 0;
      bool fits = true;
      for (const unsigned char* d = start + (negative ? 1 : 0); d < int_end; ++d) {
        unsigned v = *d - '0';
        if (magnitude > (std::numeric_limits<uint64_t>::max() - v) / 10) {
          fits = false;
          break;
        }
        magnitude = magnitude * 10 + v;
      }
      if (fits && !negative) {
        value = magnitude;
        return true;
      }
      constexpr uint64_t kMinMagnitude = uint64_t{1} << 63;
      if (fits && magnitude <= kMinMagnitude) {
        value = magnitude == kMinMagnitude ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
        return true;
      }
    }
    double d = 0;
    auto [ptr, ec] = std::from_chars(reinterpret_cast<const char*>(start), reinterpret_cast<const char*>(p_), d);
    if (ec == std::errc::result_out_of_range) {
      // Underflow gives the nearest double (zero or a subnormal), overflow
      // infinity, as strtod does; the latter is refused below.
      static locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
      std::string copy(reinterpret_cast<const char*>(start), static_cast<size_t>(p_ - start));
      d = ::strtod_l(copy.c_str(), nullptr, c_locale);
    } else if (ec != std::errc() || ptr != reinterpret_cast<const char*>(p_)) {
      return false;
    }
    if (!std::isfinite(d)) return false;
    value = d;
    return true;
  }

  const unsigned char* p_;
  const unsigned char* end_;
  Spares own_spares_;
  Spares& spares_;
  std::vector<Frame>& frames_;
  std::vector<std::pair<std::string, Json>>& members_;
  std::vector<uint64_t>& key_hashes_;
  std::vector<uint64_t>& sorted_;
  std::vector<Json>& elements_;
  std::unordered_map<std::string_view, size_t>& seen_;
};

// Writes into a string kept larger than its text, so that every token is a
// bounds check and a copy; the string is cut to the text at the end.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out), len_(out.size()) {}
  ~Writer() { out_.resize(len_); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  [[gnu::always_inline]] void put(char c) {
    room(1);
    out_[len_++] = c;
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
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data()));
      __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                                  _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
      unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stop)) & ((1u << s.size()) - 1);
      if (mask == 0) {
        room(s.size() + 2);
        char* at = out_.data() + len_;
        at[0] = '"';
        std::memcpy(at + 1, s.data(), s.size());
        at[s.size() + 1] = '"';
        len_ += s.size() + 2;
        return;
      }
    }
#endif
    static constexpr char kHex[] = "0123456789abcdef";
    size_t mark = len_;
    put('"');
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
      const unsigned char* run = p;
      p = plain_run_end(p, end);
      put(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
      if (p == end) break;
      unsigned char c = *p;
      if (c >= 0x80) {
        size_t n = utf8_sequence_length(p, end);
        if (n == 0) {
          len_ = mark;
          put(compact(Json(s)));
          return;
        }
        put(reinterpret_cast<const char*>(p), n);
        p += n;
        continue;
      }
      ++p;
      switch (c) {
        case '"': put("\\\"", 2); break;
        case '\\': put("\\\\", 2); break;
        case '\b': put("\\b", 2); break;
        case '\f': put("\\f", 2); break;
        case '\n': put("\\n", 2); break;
        case '\r': put("\\r", 2); break;
        case '\t': put("\\t", 2); break;
        default: {
          char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
          put(escape, 6);
        }
      }
    }
    put('"');
  }

  void value(const Json& v) {
    char buffer[64];
    switch (v.type()) {
      case Json::value_t::null: put("null", 4); return;
      case Json::value_t::boolean:
        if (v.get_ref<const bool&>()) {
          put("true", 4);
        } else {
          put("false", 5);
        }
        return;
      case Json::value_t::number_integer: {
        auto r = std::to_chars(buffer, buffer + sizeof buffer, v.get_ref<const int64_t&>());
        put(buffer, static_cast<size_t>(r.ptr - buffer));
        return;
      }
      case Json::value_t::number_unsigned: {
        auto r = std::to_chars(buffer, buffer + sizeof buffer, v.get_ref<const uint64_t&>());
        put(buffer, static_cast<size_t>(r.ptr - buffer));
        return;
      }
      case Json::value_t::number_float: {
        double x = v.get_ref<const double&>();
        if (!std::isfinite(x)) {
          put("null", 4);
          return;
        }
        // The library's own shortest form, with its ".0" for whole numbers.
        char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, x);
        put(buffer, static_cast<size_t>(end - buffer));
        return;
      }
      case Json::value_t::string: string(v.get_ref<const std::string&>()); return;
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
      default: put(compact(v)); return;
    }
  }

 private:
  [[gnu::always_inline]] void room(size_t n) {
    if (len_ + n > out_.size()) grow(n);
  }
  [[gnu::noinline]] void grow(size_t n) { out_.resize(std::max(out_.size() * 2, len_ + n + 4096)); }

  std::string& out_;
  size_t len_;
};

// Moves the emptied nodes out in the order a reader makes them: children
// before their container.
void keep(Json& node, std::vector<Json>& kind_spares, Spares& into) {
  size_t bytes = buffer_bytes(node);
  if (bytes > kMaxSpareCapacity * sizeof(Json::object_t::value_type) || into.bytes + bytes > kMaxSpareBytes) return;
  into.bytes += bytes;
  kind_spares.push_back(std::move(node));
}

void dismantle_at(Json& value, size_t depth, Spares& into) {
  if (depth >= kMaxParseDepth) return;
  if (value.is_object()) {
    auto& object = value.get_ref<Object&>();
    for (auto& member : object) dismantle_at(member.second, depth + 1, into);
    object.clear();
    if (object.capacity() <= kMaxSpareCapacity) keep(value, into.objects, into);
  } else if (value.is_array()) {
    auto& array = value.get_ref<Array&>();
    for (Json& element : array) dismantle_at(element, depth + 1, into);
    array.clear();
    if (array.capacity() <= kMaxSpareCapacity) keep(value, into.arrays, into);
  } else if (value.is_string()) {
    auto& text = value.get_ref<std::string&>();
    text.clear();
    if (text.capacity() <= kMaxSpareCapacity) keep(value, into.strings, into);
  }
}

}  // namespace

void dismantle(Json& value) {
  Spares* kept = value.is_structured() || value.is_string() ? spares() : nullptr;
  if (!kept) {
    value = nullptr;
    return;
  }
  size_t strings = kept->strings.size(), objects = kept->objects.size(), arrays = kept->arrays.size();
  dismantle_at(value, 0, *kept);
  // Taken from the back: the first node made comes first.
  auto settle = [](std::vector<Json>& nodes, size_t from) {
    std::reverse(nodes.begin() + static_cast<std::ptrdiff_t>(from), nodes.end());
  };
  settle(kept->strings, strings);
  settle(kept->objects, objects);
  settle(kept->arrays, arrays);
  value = nullptr;
}

std::optional<Json> parse_fast(std::string_view text) { return Reader(text).read(); }

void append_compact(const Json& value, std::string& out) { Writer(out).value(value); }

std::string compact_fast(const Json& value) {
  std::string out;
  Writer(out).value(value);
  return out;
}

}  // namespace skryer::json
