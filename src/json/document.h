#pragma once
// A JSON document read once and then only read from: the game's packets.
//
// The packet road stores every packet (about 50 KB, several a second) and
// serves it to the match model, the views and the event stream. Read into the
// library's tree, a packet is over a thousand separately allocated nodes that
// are built, copied into their containers and freed again one by one, which
// cost more than everything else the road does. A Document holds the same
// values in one or two blocks instead, which the next packets reuse: texts
// without escapes point into the document's copy of the text, and every
// container's entries sit side by side.
//
// It reads exactly what json::parse reads and gives the very same values:
// key order, duplicate keys (the last value at the first key's place),
// non-negative integers unsigned and negative ones signed, integers beyond
// 64 bits as floats, the same compact text. A Value's accessors are named as
// the library's, so readers of a packet read like readers of a Json.
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"

namespace skryer::json {

// Deeper nesting than this is refused: the writers and copies recurse once
// per level, and a packet nested a few million levels deep would end the
// process on the stack.
inline constexpr size_t kMaxParseDepth = 1000;

struct Member;
class DocumentBuilder;
class PooledText;

// One value inside a Document; valid as long as its Document is. At least
// 16 readable bytes follow each of its texts and keys in memory.
class Value {
 public:
  using value_t = Json::value_t;

  Value() : int_(0) {}

  value_t type() const { return kind_; }
  bool is_null() const { return kind_ == value_t::null; }
  bool is_boolean() const { return kind_ == value_t::boolean; }
  bool is_number() const { return is_number_integer() || kind_ == value_t::number_float; }
  bool is_number_integer() const { return kind_ == value_t::number_integer || kind_ == value_t::number_unsigned; }
  bool is_number_unsigned() const { return kind_ == value_t::number_unsigned; }
  bool is_number_float() const { return kind_ == value_t::number_float; }
  bool is_string() const { return kind_ == value_t::string; }
  bool is_array() const { return kind_ == value_t::array; }
  bool is_object() const { return kind_ == value_t::object; }
  bool is_structured() const { return is_array() || is_object(); }

  // As the library counts: null 0, containers their entries, anything else 1.
  size_t size() const { return is_structured() ? size_ : is_null() ? 0 : 1; }
  bool empty() const { return size() == 0; }

  // A string's bytes (UTF-8); empty for any other kind.
  std::string_view text() const { return is_string() ? std::string_view(chars_, size_) : std::string_view(); }
  // A string that is written as it is, without escapes.
  bool plain_text() const { return plain_; }
  // A string's length in bytes; 0 for any other kind.
  size_t size_bytes() const { return is_string() ? size_ : 0; }

  // Numbers convert as the library's get does (an integer read as a double,
  // a double cut to an integer); bool of a boolean; a string's copy. Any
  // other pairing gives the type's zero.
  template <typename T>
  T get() const;

  // The member under `key`, or null when this is no object or lacks it.
  const Value* find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  // The members of an object, or the elements of an array, in order.
  const Member* members() const { return is_object() ? members_ : nullptr; }
  const Value* elements() const { return is_array() ? elements_ : nullptr; }

  // Walks an object's member values or an array's elements; a null value has
  // none and any other value is its one element, as with the library.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Value;
    using difference_type = std::ptrdiff_t;
    using pointer = const Value*;
    using reference = const Value&;

    const_iterator() = default;
    const Value& operator*() const { return value(); }
    const Value* operator->() const { return &value(); }
    const Value& value() const;
    // The member's key; empty when walking anything but an object.
    std::string_view key() const;
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++index_;
      return before;
    }
    bool operator==(const const_iterator& other) const { return owner_ == other.owner_ && index_ == other.index_; }

   private:
    friend class Value;
    const_iterator(const Value* owner, size_t index) : owner_(owner), index_(index) {}
    const Value* owner_ = nullptr;
    size_t index_ = 0;
  };
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }

 private:
  friend class DocumentBuilder;
  friend class Document;

  union {
    const char* chars_;
    const Member* members_;
    const Value* elements_;
    int64_t int_;
    uint64_t uint_;
    double float_;
    bool bool_;
  };
  uint32_t size_ = 0;  // bytes of a string, entries of a container
  value_t kind_ = value_t::null;
  bool plain_ = false;
};

struct Member {
  std::string_view key() const { return std::string_view(key_data, key_size); }

  const char* key_data = nullptr;
  uint32_t key_size = 0;
  bool key_plain = false;  // written as it is, without escapes
  Value value;
};

template <>
inline bool Value::get<bool>() const {
  return is_boolean() && bool_;
}

template <>
inline double Value::get<double>() const {
  switch (kind_) {
    case value_t::number_integer:
      return static_cast<double>(int_);
    case value_t::number_unsigned:
      return static_cast<double>(uint_);
    case value_t::number_float:
      return float_;
    default:
      return 0.0;
  }
}

template <>
inline int64_t Value::get<int64_t>() const {
  switch (kind_) {
    case value_t::number_integer:
      return int_;
    case value_t::number_unsigned:
      return static_cast<int64_t>(uint_);
    case value_t::number_float:
      return static_cast<int64_t>(float_);
    default:
      return 0;
  }
}

template <>
inline uint64_t Value::get<uint64_t>() const {
  switch (kind_) {
    case value_t::number_integer:
      return static_cast<uint64_t>(int_);
    case value_t::number_unsigned:
      return uint_;
    case value_t::number_float:
      return static_cast<uint64_t>(float_);
    default:
      return 0;
  }
}

template <>
inline std::string Value::get<std::string>() const {
  return std::string(text());
}

class Document {
 public:
  // A document that holds null.
  Document();
  ~Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Reads `text` (the document keeps a copy); nothing when it is not one
  // JSON value with white space around it at most (as json::parse), or when
  // it nests deeper than kMaxParseDepth.
  static std::optional<Document> parse(std::string_view text);
  // As parse, for a text that `write` puts straight into the document's
  // storage: it gets room for `size` bytes and says whether it wrote them
  // all. `written` tells a text that was not written from one that was
  // refused.
  static std::optional<Document> parse_written(size_t size, const std::function<bool(char*)>& write, bool& written);
  // The same value as a document (through its compact text).
  static Document from_json(const Json& value);

  const Value& root() const { return root_; }
  // Bytes of the text it was read from: about the size of its compact text.
  size_t text_size() const;
  operator const Value&() const { return root_; }

  // As json::remove_key on the root object: the last member moves into the
  // removed member's place.
  bool remove_key(std::string_view key);

  // The compact text (what append_compact writes for the root) as the
  // reader kept it while reading: in the document itself, or put together
  // in `out` when root members were removed from between others. Nothing
  // when the reader could not keep it and the writer must write it. The
  // text lasts as long as the document and `out`, and until the next
  // remove_key.
  std::optional<std::string_view> kept_compact(PooledText& out) const;

 private:
  friend class DocumentBuilder;
  struct Storage;
  std::unique_ptr<Storage> storage_;
  Value root_;
};

// Bytes in blocks of the documents' pool, grown without being cleared first:
// the stored packet's compact text is about as large as the packet and
// written as often.
class PooledText {
 public:
  PooledText() = default;
  ~PooledText();
  PooledText(PooledText&& other) noexcept;
  PooledText& operator=(PooledText&& other) noexcept;
  PooledText(const PooledText&) = delete;
  PooledText& operator=(const PooledText&) = delete;

  void reserve(size_t n);
  // Bytes past the old size are left as they were.
  void resize(size_t n);
  char* data() { return data_; }
  size_t size() const { return size_; }
  std::string_view view() const { return std::string_view(data_, size_); }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Lookup that never throws: null when `value` is no object or lacks the key.
inline const Value* member(const Value& value, std::string_view key) { return value.find(key); }

// A string's bytes; for the library's tree as for a document.
inline std::string_view text(const Value& value) { return value.text(); }
inline std::string_view text(const Json& value) {
  return value.is_string() ? std::string_view(value.get_ref<const std::string&>()) : std::string_view();
}

// The library's tree of the same value.
Json to_json(const Value& value);

// The compact text: byte for byte what compact gives for to_json(value).
std::string compact(const Value& value);
void append_compact(const Value& value, std::string& out);
void append_compact(const Value& value, PooledText& out);

// json::equal against a value of the library's tree.
bool equal(const Value& a, const Json& b);

}  // namespace skryer::json
