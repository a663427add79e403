/*
 * Builds the configuration text once from fixed pairs, the section list and the server's token,
 * and compares a game folder's file with it byte for byte. A change to the text therefore makes
 * each file written earlier count as not current.
 */
#include "steam/gsi_config.h"

#include <fmt/format.h>

#include "http/routes.h"
#include "util/files.h"

namespace skryer {
namespace {

constexpr std::string_view kGsiSections[] = {
    "provider", "map",        "player", "hero",     "abilities",    "items",   "buildings", "draft",
    "events",   "allplayers", "roshan", "couriers", "neutralitems", "minimap", "wearables", "league",
};

// A key and its value, the value's quote at column 21 on the first level and
// 25 on the second.
std::string pair_line(int level, std::string_view key, std::string_view value) {
  // The quotes count towards the 16 columns: "uri" takes 5 and gets 11 spaces. A quoted key of 16
  // or more would touch its value.
  std::string quoted_key = fmt::format("\"{}\"", key);
  return fmt::format("{:{}}{:<{}}\"{}\"\n", "", 4 * level, quoted_key, 16, value);
}

std::string build_text() {
  std::string t = "\"Overlay GSI\"\n{\n";
  t += pair_line(1, "uri", "http://127.0.0.1:3939/gsi");
  t += pair_line(1, "timeout", "5.0");
  t += pair_line(1, "buffer", "0.05");
  t += pair_line(1, "throttle", "0.05");
  t += pair_line(1, "heartbeat", "10.0");
  t += "    \"data\"\n    {\n";
  for (std::string_view section : kGsiSections) t += pair_line(2, section, "1");
  t += "    }\n    \"auth\"\n    {\n";
  t += pair_line(2, "token", http::kGsiToken);
  t += "    }\n}\n";
  return t;
}

}  // namespace

const std::string& gsi_config_text() {
  // Built at the first call; initialisation of a local static is thread-safe, and the returned
  // reference stays valid.
  static const std::string text = build_text();
  return text;
}

std::filesystem::path gsi_config_path(const std::filesystem::path& dota_dir) {
  return dota_dir / kGsiConfigFolder / kGsiConfigName;
}

bool gsi_config_current(const std::filesystem::path& dota_dir) {
  auto bytes = read_file(gsi_config_path(dota_dir));
  return bytes && *bytes == gsi_config_text();
}

}  // namespace skryer
