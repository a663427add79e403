#pragma once
// The user's credential store: secrets kept by the desktop, never in our files.
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace skryer::platform {

// The error text when no credential store answers.
inline constexpr std::string_view kCredentialsUnavailable = "unavailable";
// The error text of a read that found the secret behind a lock it would have
// to ask the person to open.
inline constexpr std::string_view kCredentialsLocked = "locked";

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The secret stored under `name`; nothing when there is none.
  virtual Result<std::optional<std::string>> read(std::string_view name) = 0;
  virtual Result<void> write(std::string_view name, std::string_view secret) = 0;
  // Removing a secret that is not there succeeds.
  virtual Result<void> remove(std::string_view name) = 0;
};

}  // namespace skryer::platform
