#include "json/json.h"

#include <set>
#include <vector>

namespace skryer::json {

std::string pretty(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

std::string compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::optional<Json> parse(std::string_view text) {
  Json out = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (out.is_discarded()) return std::nullopt;
  return out;
}

namespace {

// SAX pass that only looks for a repeated key inside one object.
class DuplicateFinder : public nlohmann::json_sax<Json> {
 public:
  bool found = false;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    keys_.emplace_back();
    return true;
  }
  bool key(string_t& k) override {
    if (!keys_.back().insert(k).second) {
      found = true;
      return false;
    }
    return true;
  }
  bool end_object() override {
    keys_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  std::vector<std::set<std::string>> keys_;
};

}  // namespace

std::optional<Json> parse_unique(std::string_view text) {
  DuplicateFinder finder;
  bool ok = Json::sax_parse(text.begin(), text.end(), &finder, nlohmann::detail::input_format_t::json,
                            /*strict=*/true, /*ignore_comments=*/false);
  if (!ok || finder.found) return std::nullopt;
  return parse(text);
}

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
