// The desktop proxy from GNOME's settings (org.gnome.system.proxy). Schemas
// are looked up first: g_settings_new aborts the process on a missing one.
#include <gio/gio.h>

#include <memory>

#include "platform/linux/linux_platform.h"

namespace skryer::platform {
namespace {

struct SchemaUnref {
  void operator()(GSettingsSchema* s) const { g_settings_schema_unref(s); }
};
struct ObjectUnref {
  void operator()(GSettings* s) const { g_object_unref(s); }
};
using SchemaPtr = std::unique_ptr<GSettingsSchema, SchemaUnref>;
using SettingsPtr = std::unique_ptr<GSettings, ObjectUnref>;

// The settings of one schema, when it is installed and has every key asked for.
SettingsPtr open_settings(const char* id, std::initializer_list<const char*> keys) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return nullptr;
  SchemaPtr schema(g_settings_schema_source_lookup(source, id, TRUE));
  if (!schema) return nullptr;
  for (const char* key : keys) {
    if (!g_settings_schema_has_key(schema.get(), key)) return nullptr;
  }
  return SettingsPtr(g_settings_new_full(schema.get(), nullptr, nullptr));
}

// Reads a key only when its stored type is the one expected, so a schema of
// another shape cannot trip GLib's type checks.
std::optional<std::string> string_key(GSettings* settings, const char* key) {
  GVariant* v = g_settings_get_value(settings, key);
  std::optional<std::string> text;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) text = g_variant_get_string(v, nullptr);
  g_variant_unref(v);
  return text;
}

std::optional<int> int_key(GSettings* settings, const char* key) {
  GVariant* v = g_settings_get_value(settings, key);
  std::optional<int> n;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32)) n = g_variant_get_int32(v);
  g_variant_unref(v);
  return n;
}

}  // namespace

std::optional<std::string> gnome_proxy_text(std::string_view mode, const std::vector<GnomeProxyEntry>& entries) {
  if (mode != "manual") return std::nullopt;
  std::string text;
  for (const GnomeProxyEntry& e : entries) {
    if (e.host.empty() || e.port <= 0) continue;
    bool ipv6 = e.host.find(':') != std::string::npos && e.host.front() != '[';
    if (!text.empty()) text += ';';
    text += e.scheme + "=" + (ipv6 ? "[" + e.host + "]" : e.host) + ":" + std::to_string(e.port);
  }
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> GnomeSystemProxy::proxy_server() {
  SettingsPtr proxy = open_settings("org.gnome.system.proxy", {"mode"});
  if (!proxy) return std::nullopt;
  std::optional<std::string> mode = string_key(proxy.get(), "mode");
  if (!mode || *mode != "manual") return std::nullopt;
  std::vector<GnomeProxyEntry> entries;
  for (const char* scheme : {"https", "http", "socks"}) {
    std::string id = std::string("org.gnome.system.proxy.") + scheme;
    SettingsPtr child = open_settings(id.c_str(), {"host", "port"});
    if (!child) continue;
    std::optional<std::string> host = string_key(child.get(), "host");
    std::optional<int> port = int_key(child.get(), "port");
    if (host && port) entries.push_back({scheme, *host, *port});
  }
  return gnome_proxy_text(*mode, entries);
}

}  // namespace skryer::platform
