#pragma once
// The user's settings, their file form (settings.json) and the token's place
// in the credential store.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "online/online_cfg.h"
#include "util/result.h"

namespace skryer {
class CredentialKeeper;

struct Hotkeys {
  std::string show = "Ctrl+Shift+H";
  std::string size_up = "Ctrl+Shift+=";
  std::string size_down = "Ctrl+Shift+\u2212";
  std::string off_up = "Ctrl+Shift+\u2191";
  std::string off_down = "Ctrl+Shift+\u2193";
  std::string interactive = "Ctrl+Shift+F9";
  std::string quit = "Ctrl+Shift+Q";
  std::vector<std::string> disabled;  // action names whose shortcut is off
};

struct Settings {
  std::string side = "left";
  double scale = 1.0;
  double top = 185.0;
  bool sound = true;
  double volume = 50.0;
  bool peek = true;
  double peek_radius = 80.0;
  bool only_in_game = true;
  Hotkeys hotkeys;
  OnlineCfg online;
  std::string lang;  // "ru", "en", "zh"; anything else follows the system
  bool editor = false;
};

// The name of the account token in the credential store.
inline constexpr std::string_view kTokenCredential = "token";

Settings default_settings();
Hotkeys default_hotkeys();

// The file text: pretty JSON in field order, the token always empty, no final
// line feed.
std::string settings_to_json(const Settings& settings);

// Reads settings.json's text. Each record may be an object (members by key,
// unknown keys skipped, missing ones at their defaults) or an array (fields in
// order). A repeated field, a wrong type, too many elements or trailing text
// make the whole text invalid.
Result<Settings> parse_settings(std::string_view text);
Result<Hotkeys> deserialize_hotkeys(const Json& value);
// The hotkeys object as settings.json and the settings page both hold it.
Json hotkeys_to_json(const Hotkeys& hotkeys);
Result<OnlineCfg> deserialize_online_cfg(const Json& value);

// Limits and rounds the numbers every change goes through (halves away from
// zero): scale 0.5-2.5 to 0.01, top 0-1000, peek_radius 0-300, volume 0-100.
void normalize_settings(Settings& settings);

// The program writes a settings file of a few kilobytes; one past this bound
// is damaged, and it is not read at all (a huge one would hold the start).
inline constexpr size_t kSettingsFileMaxBytes = 1u << 20;

// The settings of the file at start: the defaults when it is missing,
// unreadable, invalid or larger than kSettingsFileMaxBytes. The token comes
// from the credential store (waited for no longer than its deadline), or,
// when an older file still holds one, moves there and the file is rewritten
// without it.
Settings load_settings(const std::filesystem::path& file, CredentialKeeper& credentials);

// Writes the file whole (folder created when missing) and asks for the
// token's credential to be written or removed, without waiting for the store.
// An error stops nobody: the record in memory stays as it is and the next
// save tries again; a failed write is logged with the system's reason.
// Callers hold the settings lock.
void save_settings(const std::filesystem::path& file, const Settings& settings, CredentialKeeper& credentials);

// Only the file; used when start-up fixes the language.
void write_settings_file(const std::filesystem::path& file, const Settings& settings);

}  // namespace skryer
