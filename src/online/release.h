#pragma once
// A release of the program as the online service describes it.
#include <optional>
#include <string>
#include <string_view>

namespace skryer {

struct Release {
  std::string version;
  std::string url;     // download address of the setup program
  std::string sha256;  // hexadecimal digest of the setup program
  std::string notes;
};

// The service's answer as a release: one JSON value, either an object with
// the texts "version", "url", "sha256" and optional "notes" (other keys
// ignored, no key repeated) or an array of three or four texts in that order.
// Nothing when it reads otherwise.
std::optional<Release> read_release(std::string_view body);

}  // namespace skryer
