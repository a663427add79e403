#include <libsecret/secret.h>

#include "platform/linux/linux_platform.h"

namespace skryer::platform {
namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {"local.skryer",
                                 SECRET_SCHEMA_NONE,
                                 {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return &s;
}

// Any failure to reach the keyring counts as no keyring: the caller then keeps
// the secret in memory only.
Error unavailable(GError* error) {
  if (error) g_error_free(error);
  return make_error(std::string(kCredentialsUnavailable));
}

}  // namespace

// Only items that are unlocked are read: a locked keyring would ask the person
// to unlock it, and a read at start waits for nobody. A token behind a lock
// counts as a store that cannot be used now.
Result<std::optional<std::string>> SecretServiceStore::read(std::string_view name) {
  std::string key(name);
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (!service) return unavailable(error);
  GHashTable* attributes = secret_attributes_build(schema(), "name", key.c_str(), nullptr);
  GList* items = secret_service_search_sync(
      service, schema(), attributes, static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
      nullptr, &error);
  g_hash_table_unref(attributes);
  g_object_unref(service);
  if (error) {
    g_list_free_full(items, g_object_unref);
    return unavailable(error);
  }
  std::optional<std::string> found;
  bool locked = false;
  for (GList* at = items; at && !found; at = at->next) {
    auto* item = static_cast<SecretItem*>(at->data);
    if (secret_item_get_locked(item)) {
      locked = true;
      continue;
    }
    if (SecretValue* value = secret_item_get_secret(item)) {
      if (const gchar* text = secret_value_get_text(value)) found = std::string(text);
      secret_value_unref(value);
    }
  }
  g_list_free_full(items, g_object_unref);
  if (!found && locked) return make_error(std::string(kCredentialsLocked));
  return found;
}

Result<void> SecretServiceStore::write(std::string_view name, std::string_view secret) {
  std::string key(name);
  std::string value(secret);
  GError* error = nullptr;
  gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Skryer online account", value.c_str(),
                                           nullptr, &error, "name", key.c_str(), nullptr);
  if (error || !ok) return unavailable(error);
  return {};
}

Result<void> SecretServiceStore::remove(std::string_view name) {
  std::string key(name);
  GError* error = nullptr;
  secret_password_clear_sync(schema(), nullptr, &error, "name", key.c_str(), nullptr);
  if (error) return unavailable(error);
  return {};
}

}  // namespace skryer::platform
