#include "json/json.h"

#include <set>
#include <vector>

#include "json/document.h"

namespace skryer::json {

std::string pretty(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

std::string compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::optional<Json> parse(std::string_view text) {
  Json out = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (out.is_discarded()) return std::nullopt;
  return out;
}

namespace {

// SAX pass that only looks at the shape: it stops at a container nested
// deeper than kMaxParseDepth and, when asked, at a key repeated in one object.
// The library's SAX reader keeps its own stack, so any depth is safe here.
class ShapeCheck : public nlohmann::json_sax<Json> {
 public:
  explicit ShapeCheck(bool unique_keys) : unique_keys_(unique_keys) {}
  bool refused = false;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    if (unique_keys_) keys_.emplace_back();
    return enter();
  }
  bool key(string_t& k) override {
    if (unique_keys_ && !keys_.back().insert(k).second) {
      refused = true;
      return false;
    }
    return true;
  }
  bool end_object() override {
    if (unique_keys_) keys_.pop_back();
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool enter() {
    if (++depth_ <= kMaxParseDepth) return true;
    refused = true;
    return false;
  }

  bool unique_keys_;
  size_t depth_ = 0;
  std::vector<std::set<std::string>> keys_;
};

std::optional<Json> parse_checked(std::string_view text, bool unique_keys) {
  ShapeCheck check(unique_keys);
  bool ok = Json::sax_parse(text.begin(), text.end(), &check, nlohmann::detail::input_format_t::json,
                            /*strict=*/true, /*ignore_comments=*/false);
  if (!ok || check.refused) return std::nullopt;
  return parse(text);
}

}  // namespace

std::optional<Json> parse_bounded(std::string_view text) { return parse_checked(text, false); }

std::optional<Json> parse_unique(std::string_view text) { return parse_checked(text, true); }

bool equal(const Json& a, const Json& b) {
  using T = Json::value_t;
  auto is_int = [](const Json& v) { return v.is_number_integer(); };
  if (is_int(a) && is_int(b)) {
    if (a.type() == b.type()) return a == b;
    // One signed, one unsigned: equal only when the signed one is not negative.
    const Json& s = a.type() == T::number_integer ? a : b;
    const Json& u = a.type() == T::number_integer ? b : a;
    int64_t sv = s.get<int64_t>();
    return sv >= 0 && static_cast<uint64_t>(sv) == u.get<uint64_t>();
  }
  if (a.is_number_float() || b.is_number_float()) {
    return a.is_number_float() && b.is_number_float() && a.get<double>() == b.get<double>();
  }
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!equal(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    auto ia = a.begin();
    auto ib = b.begin();
    for (; ia != a.end(); ++ia, ++ib) {
      if (ia.key() != ib.key() || !equal(ia.value(), ib.value())) return false;
    }
    return true;
  }
  return a == b;
}

bool remove_key(Json& object, std::string_view key) {
  if (!object.is_object()) return false;
  auto& members = object.get_ref<Json::object_t&>();
  size_t n = members.size();
  size_t index = n;
  auto at = [&](size_t i) -> Json::object_t::value_type& {
    return *(members.begin() + static_cast<std::ptrdiff_t>(i));
  };
  for (size_t i = 0; i < n; ++i) {
    if (at(i).first == key) {
      index = i;
      break;
    }
  }
  if (index == n) return false;
  if (index == n - 1) {
    members.erase(members.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
  }
  // The object's members are pairs with a const key, so rebuild it in the new
  // order rather than assigning in place.
  Json::object_t rebuilt;
  // Growing would copy every member made so far (the keys are const).
  rebuilt.reserve(n - 1);
  for (size_t i = 0; i + 1 < n; ++i) {
    auto& from = i == index ? at(n - 1) : at(i);
    rebuilt.emplace(from.first, std::move(from.second));
  }
  members = std::move(rebuilt);
  return true;
}

const Json* member(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  if (it == value.end()) return nullptr;
  return &*it;
}

}  // namespace skryer::json
