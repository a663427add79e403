// Reading settings.json: object or array form per record, with repeated
// fields and wrong types making the whole file invalid.
#include <fmt/format.h>

#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "app/settings.h"

namespace skryer {
namespace {

// Lists and objects nest at most this deep inside the file's own record, as
// in the other readers: no settings file holds more, and the library's copies
// and writers of the tree read afterwards recurse once per level.
constexpr size_t kMaxNesting = 1000;

// The DOM keeps only the last of two equal keys, so a SAX pass notes every
// repeated key with the path of the object it repeats in. Only the file's
// record and the records in it can repeat a field, so keys and paths are kept
// for the first two levels alone; deeper levels are only counted, which keeps
// the pass linear in the file's size.
class RepeatFinder : public nlohmann::json_sax<Json> {
 public:
  std::set<std::pair<std::string, std::string>> repeats;  // (object path, key)

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override { return open(false); }
  bool start_array(std::size_t) override { return open(true); }
  bool key(string_t& k) override {
    if (depth_ > kKeptLevels) return true;
    Frame& f = frames_.back();
    if (!f.keys.insert(k).second) repeats.emplace(f.path, k);
    f.segment = k;
    return true;
  }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  static constexpr size_t kKeptLevels = 2;

  struct Frame {
    bool array = false;
    size_t next = 0;
    std::string segment;  // the key, or the index, of the value being read
    std::string path;     // this container's own path
    std::set<std::string> keys;
  };

  // Counts the value that starts now in an array whose elements' paths are kept.
  void advance() {
    Frame& f = frames_.back();
    if (f.array) f.segment = std::to_string(f.next++);
  }
  // The path of a container that opens now in one of the kept levels.
  std::string here() {
    if (frames_.empty()) return "";
    advance();
    // Segments are joined by '\0'; the record paths ("", "\0hotkeys", "\08"...) stay unambiguous.
    return frames_.back().path + '\0' + frames_.back().segment;
  }
  bool value() {
    if (depth_ > 0 && depth_ < kKeptLevels) advance();
    return true;
  }
  bool open(bool array) {
    if (depth_ > kMaxNesting) return false;  // the record itself is the one level not counted
    if (depth_ < kKeptLevels) {
      std::string path = here();
      frames_.push_back(Frame{array, 0, {}, std::move(path), {}});
    }
    ++depth_;
    return true;
  }
  bool close() {
    if (depth_ <= kKeptLevels) frames_.pop_back();
    --depth_;
    return true;
  }

  size_t depth_ = 0;           // containers open
  std::vector<Frame> frames_;  // the first kKeptLevels of them
};

std::string type_name(const Json& v) { return v.is_null() ? "null" : v.type_name(); }

Error wrong_type(const Json& v, std::string_view expected) {
  return make_error(fmt::format("invalid type: {}, expected {}", type_name(v), expected));
}

class Reader {
 public:
  explicit Reader(const std::set<std::pair<std::string, std::string>>* repeats) : repeats_(repeats) {}

  Result<void> text(const Json& v, std::string& out) {
    if (!v.is_string()) return wrong_type(v, "a string");
    out = v.get<std::string>();
    return {};
  }
  Result<void> number(const Json& v, double& out) {
    if (!v.is_number()) return wrong_type(v, "f64");
    out = v.get<double>();
    return {};
  }
  Result<void> flag(const Json& v, bool& out) {
    if (!v.is_boolean()) return wrong_type(v, "a boolean");
    out = v.get<bool>();
    return {};
  }
  Result<void> texts(const Json& v, std::vector<std::string>& out) {
    if (!v.is_array()) return wrong_type(v, "a sequence");
    std::vector<std::string> list;
    for (const Json& e : v) {
      if (!e.is_string()) return wrong_type(e, "a string");
      list.push_back(e.get<std::string>());
    }
    out = std::move(list);
    return {};
  }

  // A record's fields as (name, reader of one value) in field order.
  using FieldFn = std::function<Result<void>(const Json&, const std::string&)>;
  struct Field {
    std::string_view name;
    FieldFn read;
  };

  Result<void> record(const Json& v, const std::string& path, std::string_view what, const std::vector<Field>& fields) {
    if (v.is_array()) {
      if (v.size() > fields.size())
        return make_error(
            fmt::format("invalid length {}, expected {} with {} elements", v.size(), what, fields.size()));
      for (size_t i = 0; i < v.size(); ++i) {
        if (auto r = fields[i].read(v[i], path + '\0' + std::to_string(i)); !r) return r;
      }
      return {};
    }
    if (!v.is_object()) return wrong_type(v, what);
    if (repeats_) {
      for (const Field& f : fields) {
        if (repeats_->count({path, std::string(f.name)}))
          return make_error(fmt::format("duplicate field `{}`", f.name));
      }
    }
    for (auto it = v.begin(); it != v.end(); ++it) {
      for (const Field& f : fields) {
        if (it.key() != f.name) continue;
        if (auto r = f.read(it.value(), path + '\0' + it.key()); !r) return r;
        break;
      }
    }
    return {};
  }

  Result<void> hotkeys(const Json& v, const std::string& path, Hotkeys& h) {
    auto t = [this](std::string& out) {
      return [this, &out](const Json& j, const std::string&) { return text(j, out); };
    };
    return record(v, path, "struct Hotkeys",
                  {{"show", t(h.show)},
                   {"size_up", t(h.size_up)},
                   {"size_down", t(h.size_down)},
                   {"off_up", t(h.off_up)},
                   {"off_down", t(h.off_down)},
                   {"interactive", t(h.interactive)},
                   {"quit", t(h.quit)},
                   {"disabled", [this, &h](const Json& j, const std::string&) { return texts(j, h.disabled); }}});
  }

  Result<void> online(const Json& v, const std::string& path, OnlineCfg& o) {
    auto t = [this](std::string& out) {
      return [this, &out](const Json& j, const std::string&) { return text(j, out); };
    };
    return record(v, path, "struct OnlineCfg",
                  {{"server", t(o.server)},
                   {"token", t(o.token)},
                   {"name", t(o.name)},
                   {"admin", [this, &o](const Json& j, const std::string&) { return flag(j, o.admin); }}});
  }

  Result<void> settings(const Json& v, Settings& s) {
    auto t = [this](std::string& out) {
      return [this, &out](const Json& j, const std::string&) { return text(j, out); };
    };
    auto n = [this](double& out) { return [this, &out](const Json& j, const std::string&) { return number(j, out); }; };
    auto b = [this](bool& out) { return [this, &out](const Json& j, const std::string&) { return flag(j, out); }; };
    return record(v, "", "struct Settings",
                  {{"side", t(s.side)},
                   {"scale", n(s.scale)},
                   {"top", n(s.top)},
                   {"sound", b(s.sound)},
                   {"volume", n(s.volume)},
                   {"peek", b(s.peek)},
                   {"peek_radius", n(s.peek_radius)},
                   {"only_in_game", b(s.only_in_game)},
                   {"hotkeys", [this, &s](const Json& j, const std::string& p) { return hotkeys(j, p, s.hotkeys); }},
                   {"online", [this, &s](const Json& j, const std::string& p) { return online(j, p, s.online); }},
                   {"lang", t(s.lang)},
                   {"editor", b(s.editor)}});
  }

 private:
  const std::set<std::pair<std::string, std::string>>* repeats_;
};

}  // namespace

Result<Settings> parse_settings(std::string_view text) {
  RepeatFinder finder;
  bool ok = Json::sax_parse(text.begin(), text.end(), &finder, nlohmann::detail::input_format_t::json,
                            /*strict=*/true, /*ignore_comments=*/false);
  if (!ok) return make_error("settings.json is not one JSON value");
  auto doc = json::parse(text);
  if (!doc) return make_error("settings.json is not one JSON value");
  Settings s = default_settings();
  Reader reader(&finder.repeats);
  if (auto r = reader.settings(*doc, s); !r) return make_error(r.error());
  return s;
}

Result<Hotkeys> deserialize_hotkeys(const Json& value) {
  Hotkeys h = default_hotkeys();
  Reader reader(nullptr);
  if (auto r = reader.hotkeys(value, "", h); !r) return make_error(r.error());
  return h;
}

Result<OnlineCfg> deserialize_online_cfg(const Json& value) {
  OnlineCfg o;
  Reader reader(nullptr);
  if (auto r = reader.online(value, "", o); !r) return make_error(r.error());
  return o;
}

}  // namespace skryer
