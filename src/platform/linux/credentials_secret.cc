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

Result<std::optional<std::string>> SecretServiceStore::read(std::string_view name) {
  std::string key(name);
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "name", key.c_str(), nullptr);
  if (error) return unavailable(error);
  if (!secret) return std::optional<std::string>();
  std::string out(secret);
  secret_password_free(secret);
  return std::optional<std::string>(std::move(out));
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
