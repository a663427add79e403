#include "app/settings.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "app/credential_keeper.h"
#include "journal/journal.h"
#include "util/files.h"

namespace skryer {
namespace {

double limit_round(double value, double low, double high) { return std::round(std::clamp(value, low, high)); }

Json online_json(const OnlineCfg& o) {
  Json out = Json::object();
  out["server"] = o.server;
  out["token"] = "";  // the token lives in the credential store only
  out["name"] = o.name;
  out["admin"] = o.admin;
  return out;
}

}  // namespace

Json hotkeys_to_json(const Hotkeys& h) {
  Json out = Json::object();
  out["show"] = h.show;
  out["size_up"] = h.size_up;
  out["size_down"] = h.size_down;
  out["off_up"] = h.off_up;
  out["off_down"] = h.off_down;
  out["interactive"] = h.interactive;
  out["quit"] = h.quit;
  out["disabled"] = h.disabled;
  return out;
}

Settings default_settings() { return Settings{}; }
Hotkeys default_hotkeys() { return Hotkeys{}; }

std::string settings_to_json(const Settings& s) {
  Json out = Json::object();
  out["side"] = s.side;
  out["scale"] = s.scale;
  out["top"] = s.top;
  out["sound"] = s.sound;
  out["volume"] = s.volume;
  out["peek"] = s.peek;
  out["peek_radius"] = s.peek_radius;
  out["only_in_game"] = s.only_in_game;
  out["hotkeys"] = hotkeys_to_json(s.hotkeys);
  out["online"] = online_json(s.online);
  out["lang"] = s.lang;
  out["editor"] = s.editor;
  return json::pretty(out);
}

void normalize_settings(Settings& s) {
  s.scale = std::round(std::clamp(s.scale, 0.5, 2.5) * 100.0) / 100.0;
  s.top = limit_round(s.top, 0.0, 1000.0);
  s.peek_radius = limit_round(s.peek_radius, 0.0, 300.0);
  s.volume = limit_round(s.volume, 0.0, 100.0);
}

void write_settings_file(const std::filesystem::path& file, const Settings& settings) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  // Written beside and renamed over: a full disk or an end mid-write leaves
  // the old file, never a truncated one that the next start would reset.
  // The record in memory keeps the change and the next save tries again; the
  // line says why this one failed (the log's lock is taken under no other).
  if (auto written = replace_file(file, settings_to_json(settings)); !written)
    log_warn(fmt::format("settings could not be saved to a file: {}", written.error()));
}

void save_settings(const std::filesystem::path& file, const Settings& settings, CredentialKeeper& credentials) {
  write_settings_file(file, settings);
  credentials.keep_token(settings.online.token);
}

Settings load_settings(const std::filesystem::path& file, CredentialKeeper& credentials) {
  Settings settings = default_settings();
  if (auto text = read_file(file, kSettingsFileMaxBytes)) {
    if (auto parsed = parse_settings(*text)) settings = std::move(*parsed);
  }
  if (settings.online.token.empty()) {
    auto stored = credentials.read_token();
    if (stored.ok() && *stored) settings.online.token = **stored;
  } else {
    // A file from before the token moved to the credential store.
    save_settings(file, settings, credentials);
  }
  return settings;
}

}  // namespace skryer
