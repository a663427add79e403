#include "json/document.h"

#include <locale.h>
#include <stdint.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "json/fast_json.h"
#include "json/text_scan.h"

namespace skryer::json {

namespace {

// Blocks of freed documents, kept for the next ones. A packet's storage is a
// block of a hundred-odd kilobytes, made and freed several times a second on
// whichever thread handles it; handed back to the allocator, each free trims
// the heap (a madvise, a TLB shoot-down on every core) and the next packet
// faults the same pages in again.
class BlockPool {
 public:
  static BlockPool& instance() {
    // Never destroyed: documents may be freed while the process exits.
    static BlockPool* pool = new BlockPool;
    return *pool;
  }

  // A block of at least `size` bytes; `size` is set to its real size.
  char* take(size_t& size) {
    {
      std::lock_guard lock(mutex_);
      auto best = kept_.end();
      for (auto it = kept_.begin(); it != kept_.end(); ++it)
        if (it->size >= size && (best == kept_.end() || it->size < best->size)) best = it;
      if (best != kept_.end()) {
        char* block = best->block;
        size = best->size;
        bytes_ -= best->size;
        kept_.erase(best);
        return block;
      }
    }
    // Rounded up, so that the next packet, a little larger, fits this block.
    size = (size + kRounding - 1) / kRounding * kRounding;
    char* block = static_cast<char*>(std::malloc(size));
    if (!block) throw std::bad_alloc();
    return block;
  }

  void give(char* block, size_t size) {
    {
      std::lock_guard lock(mutex_);
      if (kept_.size() < kMaxKept && bytes_ + size <= kMaxBytes) {
        kept_.push_back({block, size});
        bytes_ += size;
        return;
      }
    }
    std::free(block);
  }

 private:
  static constexpr size_t kRounding = 32 << 10;
  static constexpr size_t kMaxKept = 8;
  static constexpr size_t kMaxBytes = 2 << 20;

  struct Kept {
    char* block;
    size_t size;
  };
  std::mutex mutex_;
  std::vector<Kept> kept_;
  size_t bytes_ = 0;
};

}  // namespace

PooledText::~PooledText() {
  if (data_) BlockPool::instance().give(data_, capacity_);
}

PooledText::PooledText(PooledText&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

PooledText& PooledText::operator=(PooledText&& other) noexcept {
  if (this != &other) {
    if (data_) BlockPool::instance().give(data_, capacity_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

void PooledText::reserve(size_t n) {
  if (n <= capacity_) return;
  size_t capacity = std::max(n, capacity_ * 2);
  char* data = BlockPool::instance().take(capacity);
  if (size_ != 0) std::memcpy(data, data_, size_);
  if (data_) BlockPool::instance().give(data_, capacity_);
  data_ = data;
  capacity_ = capacity;
}

void PooledText::resize(size_t n) {
  reserve(n);
  size_ = n;
}

struct CompactSpan {
  uint32_t begin;
  uint32_t end;
};

// The document's text and values, in blocks of the pool: the first holds a
// copy of the text and, in most documents, every value as well.
struct Document::Storage {
  // Zero bytes after the copy of the text: the reader's scans load 16 bytes
  // at a time, and every scan stops at a zero byte.
  static constexpr size_t kSlack = 32;

  // Room for a text of `text_size` bytes at the start of the first block,
  // then room for its compact text, which is never longer (see
  // DocumentBuilder), with 16 bytes to spare for whole 16-byte moves.
  explicit Storage(size_t text_size) {
    // A packet's values take about as many bytes as its text.
    size_t room = text_size + kSlack;
    size_t size = 2 * room + text_size + 4096;
    char* block = BlockPool::instance().take(size);
    blocks.push_back({block, size});
    std::memset(block + text_size, 0, kSlack);
    text = std::string_view(block, text_size);
    compact = block + room;
    next = compact + room;
    left = size - 2 * room;
  }
  char* text_room() { return blocks.front().block; }
  ~Storage() {
    for (const auto& b : blocks) BlockPool::instance().give(b.block, b.size);
  }
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;

  void* allocate(size_t bytes) {
    // Values hold pointers and 64-bit numbers.
    size_t pad = (8 - reinterpret_cast<uintptr_t>(next) % 8) % 8;
    if (bytes + pad > left) {
      size_t size = std::max(bytes, blocks.back().size * 2);
      char* block = BlockPool::instance().take(size);
      blocks.push_back({block, size});
      next = block;
      left = size;
      pad = 0;
    }
    void* at = next + pad;
    next += pad + bytes;
    left -= pad + bytes;
    return at;
  }

  struct Block {
    char* block;
    size_t size;
  };
  std::string_view text;
  // The compact text, written while the text is read. When `compact_kept`
  // is false it is incomplete and the writer makes it instead. The root
  // object's members each have their span in it ("key":value), in the
  // members' order, so that removing a member keeps it usable.
  char* compact = nullptr;
  size_t compact_size = 0;
  bool compact_kept = false;
  CompactSpan* root_spans = nullptr;
  std::vector<Block> blocks;
  char* next = nullptr;
  size_t left = 0;
};

namespace {

struct OpenContainer {
  bool object;
  size_t base;  // where this container's entries begin on its stack
};

// A stack of plain records whose push is a bounds check and a store; the
// reader pushes one for every member and element.
template <typename T>
class Stack {
 public:
  Stack() = default;
  Stack(const Stack&) = delete;
  Stack& operator=(const Stack&) = delete;
  ~Stack() { std::free(data_); }

  template <typename... Args>
  [[gnu::always_inline]] T& emplace_back(Args&&... args) {
    if (size_ == capacity_) grow();
    return *new (data_ + size_++) T{std::forward<Args>(args)...};
  }
  T& back() { return data_[size_ - 1]; }
  T* data() { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void pop_back() { --size_; }
  void resize(size_t n) { size_ = n; }  // never larger
  void clear() { size_ = 0; }

 private:
  [[gnu::noinline]] void grow() {
    size_t capacity = capacity_ ? capacity_ * 2 : 256;
    T* data = static_cast<T*>(std::realloc(static_cast<void*>(data_), capacity * sizeof(T)));
    if (!data) throw std::bad_alloc();
    data_ = data;
    capacity_ = capacity;
  }

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// The reader's working stacks, kept per thread so their buffers last.
struct Scratch {
  Stack<OpenContainer> frames;
  Stack<Member> members;
  Stack<uint64_t> key_hashes;  // beside members
  std::vector<uint32_t> key_table;
  std::vector<uint64_t> sorted;
  Stack<Value> elements;
  Stack<CompactSpan> root_spans;
  std::string decoded;
  std::unordered_map<std::string_view, size_t> seen;
};

Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

// Tells keys apart by their length and their first and last bytes; keys
// with equal hashes are compared as texts.
[[gnu::always_inline]] inline uint64_t key_hash(const char* key, size_t n) {
  uint64_t a = 0, b = 0;
  if (n >= 8) {
    std::memcpy(&a, key, 8);
    std::memcpy(&b, key + n - 8, 8);
  } else if (n >= 4) {
    uint32_t x, y;
    std::memcpy(&x, key, 4);
    std::memcpy(&y, key + n - 4, 4);
    a = x;
    b = y;
  } else if (n > 0) {
    a = static_cast<unsigned char>(key[0]) | static_cast<unsigned char>(key[n / 2]) << 8 |
        static_cast<unsigned char>(key[n - 1]) << 16;
  }
  uint64_t h = (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full) ^ n;
  return h ^ (h >> 29);
}

int hex_digit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, int cp) {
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

bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Reads a text into a document's storage. Containers are read with explicit
// stacks, so nesting costs no native stack; entries wait there until their
// container closes and are then copied side by side into the storage. Each
// value is written straight into the place it waits in (its slot), field by
// field: a value built aside and copied in whole would be read back wider
// than it was written, which stalls the processor on every member.
//
// While it reads, it also writes the document's compact text, token by
// token, as the compact writer would: texts and whole numbers as they were
// written (a text with escapes in the writer's escapes), fractions in the
// writer's form. Every token but a fraction comes out no longer than it came
// in, so the compact text never outgrows the text read so far; a fraction
// that would, or a repeated key (whose object the writer writes otherwise),
// leaves the compact text to the writer.
class DocumentBuilder {
 public:
  explicit DocumentBuilder(Document::Storage& storage)
      : storage_(storage),
        p_(reinterpret_cast<const unsigned char*>(storage.text.data())),
        end_(p_ + storage.text.size()),
        s_(scratch()),
        out_(storage.compact) {
    s_.frames.clear();
    s_.members.clear();
    s_.key_hashes.clear();
    s_.elements.clear();
    s_.root_spans.clear();
  }

  bool read(Value& root) {
    // Sizes are kept in 32 bits.
    if (storage_.text.size() >= std::numeric_limits<uint32_t>::max() / 2) return false;
    // A byte order mark is skipped; a partial one is an error.
    if (p_ < end_ && *p_ == 0xEF) {
      if (end_ - p_ < 3 || p_[1] != 0xBB || p_[2] != 0xBF) return false;
      p_ += 3;
    }
    if (!read_document(root)) return false;
    skip_space();
    // Like the library's reader, a NUL byte ends the input.
    if (p_ != end_ && *p_ != '\0') return false;
    keep_compact(root);
    return true;
  }

 private:
  void keep_compact(const Value& root) {
    storage_.compact_size = static_cast<size_t>(out_ - storage_.compact);
    if (!compact_kept_) return;
    if (root.is_object()) {
      // One span per member: a repeated key, which would merge two, has
      // left the text to the writer already.
      size_t n = s_.root_spans.size();
      auto* spans = static_cast<CompactSpan*>(storage_.allocate(n * sizeof(CompactSpan)));
      if (n != 0) std::memcpy(static_cast<void*>(spans), s_.root_spans.data(), n * sizeof(CompactSpan));
      storage_.root_spans = spans;
    }
    storage_.compact_kept = true;
  }

  // ---- the compact text

  [[gnu::always_inline]] void out(char c) { *out_++ = c; }
  // A fixed token: "{}", "[]", true, false, null.
  template <size_t N>
  [[gnu::always_inline]] void out(const char (&token)[N]) {
    std::memcpy(out_, token, N - 1);
    out_ += N - 1;
  }
  // `n` bytes from `from`, which is followed by 16 readable bytes at least
  // (the text's own zero bytes at its end).
  [[gnu::always_inline]] void out_copy(const char* from, size_t n) {
    if (n <= 16) {
      std::memcpy(out_, from, 16);
    } else {
      std::memcpy(out_, from, n);
    }
    out_ += n;
  }
  // A text as the writer writes it: as read when it was plain, else in the
  // writer's escapes (never longer than the escapes it was read with).
  [[gnu::always_inline]] void out_text(const char* chars, size_t size, bool plain) {
    if (plain) {
      out_copy(chars - 1, size + 2);  // with its quotes
    } else {
      out_escaped(std::string_view(chars, size));
    }
  }
  [[gnu::noinline]] void out_escaped(std::string_view text) {
    std::string quoted;
    append_compact(Json(std::string(text)), quoted);
    std::memcpy(out_, quoted.data(), quoted.size());
    out_ += quoted.size();
  }
  uint32_t out_offset() const { return static_cast<uint32_t>(out_ - storage_.compact); }
  // The root object's current member begins or ends here.
  [[gnu::always_inline]] void root_member_begins() {
    if (s_.frames.size() == 1) s_.root_spans.emplace_back(out_offset(), 0u);
  }

  static void set(Value& v, Value::value_t kind, uint32_t size) {
    v.kind_ = kind;
    v.size_ = size;
  }

  void skip_space() {
    if (*p_ > ' ') return;
    // One space, as between a key and its value in an indented text.
    if (*p_ == ' ' && p_[1] > ' ') {
      ++p_;
      return;
    }
#ifdef __SSE2__
    // Runs of indentation, 16 bytes at a time; the zero bytes after the text
    // end every run.
    for (;;) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
      __m128i space =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))),
                       _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
      unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(space));
      if (mask != 0xFFFF) {
        p_ += __builtin_ctz(~mask);
        return;
      }
      p_ += 16;
    }
#else
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
#endif
  }

  // The end of a plain run (see scan::plain_run_end), 16 bytes at a time
  // to the end: the zero bytes after the text stop it there.
  const unsigned char* plain_run_end(const unsigned char* p) const {
#ifdef __SSE2__
    for (;;) {
      unsigned mask = scan::run_stops(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
      if (mask != 0) return p + __builtin_ctz(mask);
      p += 16;
    }
#else
    return scan::plain_run_end(p, end_);
#endif
  }

  bool take(char c) {
    skip_space();
    // The zero bytes after the text match no wanted byte.
    if (*p_ == static_cast<unsigned char>(c)) {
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

  // Where the next entry of the innermost open container goes.
  Value* next_slot(Value& root) {
    if (s_.frames.empty()) return &root;
    return s_.frames.back().object ? &s_.members.back().value : &s_.elements.back();
  }

  bool read_document(Value& root) {
    Value* slot = &root;
    for (;;) {
      skip_space();
      if (p_ == end_) return false;
      switch (*p_) {
        case '{':
          ++p_;
          if (s_.frames.size() >= kMaxParseDepth) return false;
          if (take('}')) {
            out("{}");
            slot->members_ = nullptr;
            set(*slot, Value::value_t::object, 0);
            break;
          }
          out('{');
          s_.frames.emplace_back(true, s_.members.size());
          root_member_begins();
          if (!read_key()) return false;
          slot = &s_.members.back().value;
          continue;
        case '[':
          ++p_;
          if (s_.frames.size() >= kMaxParseDepth) return false;
          if (take(']')) {
            out("[]");
            slot->elements_ = nullptr;
            set(*slot, Value::value_t::array, 0);
            break;
          }
          out('[');
          s_.frames.emplace_back(false, s_.elements.size());
          slot = &s_.elements.emplace_back();
          continue;
        case '"': {
          ++p_;
          const char* chars;
          size_t size;
          bool plain;
          if (!read_plain(chars, size)) {
            if (!read_string(chars, size, plain)) return false;
          } else {
            plain = true;
          }
          out_text(chars, size, plain);
          slot->chars_ = chars;
          set(*slot, Value::value_t::string, static_cast<uint32_t>(size));
          slot->plain_ = plain;
          break;
        }
        case 't':
          if (!literal("true")) return false;
          out("true");
          slot->bool_ = true;
          set(*slot, Value::value_t::boolean, 0);
          break;
        case 'f':
          if (!literal("false")) return false;
          out("false");
          slot->bool_ = false;
          set(*slot, Value::value_t::boolean, 0);
          break;
        case 'n':
          if (!literal("null")) return false;
          out("null");
          set(*slot, Value::value_t::null, 0);
          break;
        default:
          if (!read_number(*slot)) return false;
          break;
      }
      // A value is complete: go on in its container, closing every
      // container that ends right after it.
      for (;;) {
        if (s_.frames.empty()) return true;
        OpenContainer& top = s_.frames.back();
        size_t base = top.base;
        if (top.object) {
          if (s_.frames.size() == 1) s_.root_spans.back().end = out_offset();
          if (take(',')) {
            out(',');
            root_member_begins();
            if (!read_key()) return false;
            slot = &s_.members.back().value;
            break;
          }
          if (!take('}')) return false;
          out('}');
          s_.frames.pop_back();
          close_object(base, root);
        } else {
          if (take(',')) {
            out(',');
            slot = &s_.elements.emplace_back();
            break;
          }
          if (!take(']')) return false;
          out(']');
          s_.frames.pop_back();
          close_array(base, root);
        }
      }
    }
  }

  [[gnu::always_inline]] bool read_key() {
    if (!take('"')) return false;
    const char* chars;
    size_t size;
    bool plain;
    if (!read_plain(chars, size)) {
      if (!read_string(chars, size, plain)) return false;
    } else {
      plain = true;
    }
    s_.members.emplace_back(chars, static_cast<uint32_t>(size), plain, Value());
    s_.key_hashes.emplace_back(key_hash(chars, size));
    if (!take(':')) return false;
    out_text(chars, size, plain);
    out(':');
    return true;
  }

  // Whether the object's keys repeat. Keys are compared by their hashes
  // first; only equal hashes are compared as text.
  bool keys_repeat(const Member* first, const uint64_t* hashes, size_t n) {
    if (n <= 8) {
      for (size_t i = 1; i < n; ++i)
        for (size_t j = 0; j < i; ++j)
          if (hashes[i] == hashes[j] && first[i].key() == first[j].key()) return true;
      return false;
    }
    if (n <= 4096) {
      // An open-addressed table of member numbers, twice as large as the
      // object, probed by the hashes' low bits.
      size_t size = 16;
      while (size < 2 * n) size *= 2;
      std::vector<uint32_t>& table = s_.key_table;
      table.assign(size, 0);
      for (size_t i = 0; i < n; ++i) {
        for (size_t at = hashes[i] & (size - 1);; at = (at + 1) & (size - 1)) {
          uint32_t j = table[at];
          if (j == 0) {
            table[at] = static_cast<uint32_t>(i + 1);
            break;
          }
          if (hashes[j - 1] == hashes[i] && first[j - 1].key() == first[i].key()) return true;
        }
      }
      return false;
    }
    s_.sorted.assign(hashes, hashes + n);
    std::sort(s_.sorted.begin(), s_.sorted.end());
    if (std::adjacent_find(s_.sorted.begin(), s_.sorted.end()) == s_.sorted.end()) return false;
    s_.seen.clear();
    for (size_t i = 0; i < n; ++i)
      if (!s_.seen.emplace(first[i].key(), i).second) return true;
    return false;
  }

  // A repeated key keeps its first place and takes the last value. The
  // object goes into the slot its entries leave on top once they are off
  // the stack.
  void close_object(size_t base, Value& root) {
    size_t n = s_.members.size() - base;
    const Member* first = s_.members.data() + base;
    Member* out = static_cast<Member*>(storage_.allocate(n * sizeof(Member)));
    size_t count = n;
    if (!keys_repeat(first, s_.key_hashes.data() + base, n)) {
      std::memcpy(static_cast<void*>(out), first, n * sizeof(Member));
    } else {
      // The writer writes the merged object: the text read is not its form.
      compact_kept_ = false;
      std::unordered_map<std::string_view, size_t> place;
      count = 0;
      for (size_t i = 0; i < n; ++i) {
        auto [it, fresh] = place.emplace(first[i].key(), count);
        if (fresh) {
          out[count++] = first[i];
        } else {
          out[it->second].value = first[i].value;
        }
      }
    }
    s_.members.resize(base);
    s_.key_hashes.resize(base);
    Value& into = *next_slot(root);
    into.members_ = out;
    set(into, Value::value_t::object, static_cast<uint32_t>(count));
  }

  void close_array(size_t base, Value& root) {
    size_t n = s_.elements.size() - base;
    Value* out = static_cast<Value*>(storage_.allocate(n * sizeof(Value)));
    std::memcpy(static_cast<void*>(out), s_.elements.data() + base, n * sizeof(Value));
    s_.elements.resize(base);
    Value& into = *next_slot(root);
    into.elements_ = out;
    set(into, Value::value_t::array, static_cast<uint32_t>(n));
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

  // After the opening quote; leaves p_ after the closing one. A string
  // without escapes is a view of the text itself; one with escapes is
  // decoded into the storage.
  // Most texts hold nothing but printable ASCII: after the opening quote,
  // their end is the first byte that stops a plain run.
  [[gnu::always_inline]] bool read_plain(const char*& chars, size_t& size) {
    const unsigned char* stop = plain_run_end(p_);
    if (*stop != '"' || stop == end_) return false;
    chars = reinterpret_cast<const char*>(p_);
    size = static_cast<size_t>(stop - p_);
    p_ = stop + 1;
    return true;
  }

  [[gnu::noinline]] bool read_string(const char*& chars, size_t& size, bool& plain) {
    const unsigned char* start = p_;
    for (;;) {
      p_ = plain_run_end(p_);
      if (p_ == end_) return false;
      unsigned char c = *p_;
      if (c == '"') {
        chars = reinterpret_cast<const char*>(start);
        size = static_cast<size_t>(p_ - start);
        plain = true;
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') break;
      size_t n = scan::utf8_sequence_length(p_, end_);
      if (n == 0) return false;
      p_ += n;
    }
    std::string& decoded = s_.decoded;
    decoded.assign(reinterpret_cast<const char*>(start), static_cast<size_t>(p_ - start));
    if (!decode_rest(decoded)) return false;
    // Writers may read 16 bytes from the start of any text.
    char* copy = static_cast<char*>(storage_.allocate(decoded.size() + 16));
    std::memcpy(copy, decoded.data(), decoded.size());
    chars = copy;
    size = decoded.size();
    plain = false;
    return true;
  }

  // From a backslash to the closing quote.
  bool decode_rest(std::string& out) {
    for (;;) {
      const unsigned char* run = p_;
      p_ = plain_run_end(p_);
      out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p_ - run));
      if (p_ == end_) return false;
      unsigned char c = *p_;
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        size_t n = scan::utf8_sequence_length(p_, end_);
        if (n == 0) return false;
        out.append(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        continue;
      }
      // A backslash.
      if (++p_ == end_) return false;
      switch (*p_++) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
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

  // The JSON number grammar; integers that fit 64 bits stay integers
  // (unsigned when not negative), everything else is a finite double.
  bool read_number(Value& value) {
    // The zero bytes after the text end every run of digits.
    const unsigned char* start = p_;
    bool negative = *p_ == '-';
    if (negative) ++p_;
    if (!is_ascii_digit(*p_)) return false;
    uint64_t magnitude = 0;
    bool fits = true;
    if (*p_ == '0') {
      ++p_;
    } else {
      for (; is_ascii_digit(*p_); ++p_) {
        unsigned v = *p_ - '0';
        if (__builtin_mul_overflow(magnitude, 10, &magnitude) || __builtin_add_overflow(magnitude, v, &magnitude))
          fits = false;
      }
    }
    bool integer = true;
    if (*p_ == '.') {
      integer = false;
      ++p_;
      if (!is_ascii_digit(*p_)) return false;
      while (is_ascii_digit(*p_)) ++p_;
    }
    if (*p_ == 'e' || *p_ == 'E') {
      integer = false;
      ++p_;
      if (*p_ == '+' || *p_ == '-') ++p_;
      if (!is_ascii_digit(*p_)) return false;
      while (is_ascii_digit(*p_)) ++p_;
    }
    if (integer) {
      if (fits && !negative) {
        value.uint_ = magnitude;
        set(value, Value::value_t::number_unsigned, 0);
        out_whole(start);
        return true;
      }
      constexpr uint64_t kMinMagnitude = uint64_t{1} << 63;
      if (fits && magnitude <= kMinMagnitude) {
        value.int_ =
            magnitude == kMinMagnitude ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
        set(value, Value::value_t::number_integer, 0);
        if (magnitude == 0) {
          out('0');  // "-0" is written 0
        } else {
          out_whole(start);
        }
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
    value.float_ = d;
    set(value, Value::value_t::number_float, 0);
    out_fraction(d);
    return true;
  }

  // A whole number as it was written, from `start` to here: its digits are
  // the writer's (the grammar has no leading zeros or plus signs). At most
  // 21 bytes, so one 24-byte move; the text is followed by 32 zero bytes.
  [[gnu::always_inline]] void out_whole(const unsigned char* start) {
    size_t n = static_cast<size_t>(p_ - start);
    std::memcpy(out_, start, 24);
    out_ += n;
  }

  // A fraction in the writer's shortest form, when that is no longer than
  // the text read so far allows.
  void out_fraction(double d) {
    char buffer[64];
    char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, d);
    auto n = static_cast<size_t>(end - buffer);
    auto read = static_cast<size_t>(p_ - reinterpret_cast<const unsigned char*>(storage_.text.data()));
    if (out_offset() + n > read) {
      compact_kept_ = false;
      return;
    }
    std::memcpy(out_, buffer, n);
    out_ += n;
  }

  Document::Storage& storage_;
  const unsigned char* p_;
  const unsigned char* end_;
  Scratch& s_;
  char* out_;
  bool compact_kept_ = true;
};

// ---- Value

const Value& Value::const_iterator::value() const {
  if (owner_->is_object()) return owner_->members_[index_].value;
  if (owner_->is_array()) return owner_->elements_[index_];
  return *owner_;
}

std::string_view Value::const_iterator::key() const {
  return owner_->is_object() ? owner_->members_[index_].key() : std::string_view();
}

const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  for (uint32_t i = 0; i < size_; ++i)
    if (members_[i].key() == key) return &members_[i].value;
  return nullptr;
}

// ---- Document

Document::Document() = default;
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

std::optional<Document> Document::parse(std::string_view text) {
  bool written = false;
  return parse_written(
      text.size(),
      [&](char* room) {
        if (!text.empty()) std::memcpy(room, text.data(), text.size());
        return true;
      },
      written);
}

std::optional<Document> Document::parse_written(size_t size, const std::function<bool(char*)>& write, bool& written) {
  Document doc;
  doc.storage_ = std::make_unique<Storage>(size);
  written = write(doc.storage_->text_room());
  if (!written || !DocumentBuilder(*doc.storage_).read(doc.root_)) return std::nullopt;
  return doc;
}

Document Document::from_json(const Json& value) {
  // Non-finite floats are written as null, as the library writes them.
  auto doc = parse(json::compact(value));
  return doc ? std::move(*doc) : Document();
}

size_t Document::text_size() const { return storage_ ? storage_->text.size() : 0; }

bool Document::remove_key(std::string_view key) {
  if (!root_.is_object()) return false;
  // The members live in this document's own storage.
  Member* members = const_cast<Member*>(root_.members_);
  CompactSpan* spans = storage_->compact_kept ? storage_->root_spans : nullptr;
  uint32_t n = root_.size_;
  for (uint32_t i = 0; i < n; ++i) {
    if (members[i].key() != key) continue;
    members[i] = members[n - 1];
    if (spans) spans[i] = spans[n - 1];
    root_.size_ = n - 1;
    return true;
  }
  return false;
}

std::optional<std::string_view> Document::kept_compact(PooledText& out) const {
  if (!storage_ || !storage_->compact_kept) return std::nullopt;
  char* text = storage_->compact;
  if (!root_.is_object()) return std::string_view(text, storage_->compact_size);
  // Members still in the order they were read, with none removed between
  // them (the trim takes keys that come last): the text read up to the last
  // of them, closed where a comma or the brace was.
  const CompactSpan* spans = storage_->root_spans;
  uint32_t n = root_.size_;
  bool in_place = true;
  for (uint32_t i = 0; i < n && in_place; ++i) in_place = spans[i].begin == (i == 0 ? 1 : spans[i - 1].end + 1);
  if (in_place) {
    uint32_t end = n == 0 ? 1 : spans[n - 1].end;
    text[end] = '}';
    return std::string_view(text, end + 1);
  }
  // Otherwise the members' spans in their order now, between braces.
  size_t size = 2;
  for (uint32_t i = 0; i < n; ++i) size += spans[i].end - spans[i].begin + (i != 0);
  out.resize(size);
  char* at = out.data();
  *at++ = '{';
  for (uint32_t i = 0; i < n; ++i) {
    if (i != 0) *at++ = ',';
    size_t length = spans[i].end - spans[i].begin;
    std::memcpy(at, text + spans[i].begin, length);
    at += length;
  }
  *at = '}';
  return out.view();
}

// ---- conversions

Json to_json(const Value& value) {
  switch (value.type()) {
    case Value::value_t::null:
      return Json(nullptr);
    case Value::value_t::boolean:
      return Json(value.get<bool>());
    case Value::value_t::number_integer:
      return Json(value.get<int64_t>());
    case Value::value_t::number_unsigned:
      return Json(value.get<uint64_t>());
    case Value::value_t::number_float:
      return Json(value.get<double>());
    case Value::value_t::string:
      return Json(std::string(value.text()));
    case Value::value_t::array: {
      Json out = Json::array();
      auto& array = out.get_ref<Json::array_t&>();
      array.reserve(value.size());
      for (const Value& element : value) array.push_back(to_json(element));
      return out;
    }
    case Value::value_t::object: {
      Json out = Json::object();
      auto& object = out.get_ref<Json::object_t&>();
      // Reserved: members of an ordered object are copied when it grows.
      object.reserve(value.size());
      const Member* members = value.members();
      for (size_t i = 0; i < value.size(); ++i)
        object.emplace_back(std::string(members[i].key()), to_json(members[i].value));
      return out;
    }
    default:
      return Json(nullptr);
  }
}

bool equal(const Value& a, const Json& b) {
  // Scalars are compared without building anything.
  switch (a.type()) {
    case Value::value_t::null:
      return b.is_null();
    case Value::value_t::boolean:
      return b.is_boolean() && b.get<bool>() == a.get<bool>();
    case Value::value_t::string:
      return b.is_string() && b.get_ref<const std::string&>() == a.text();
    default:
      return json::equal(to_json(a), b);
  }
}

std::string compact(const Value& value) {
  std::string out;
  append_compact(value, out);
  return out;
}

}  // namespace skryer::json
