/*
 * Looks in the developer folder on each call when one is set, and falls back to the embedded copy
 * if the read fails.
 */
#include "http/pages.h"

#include "util/embedded.h"
#include "util/files.h"

namespace skryer::http {

std::optional<std::string> load_page(const Server& server, std::string_view name) {
  if (server.dev_dir) {
    if (auto copy = read_file(*server.dev_dir / std::string(name))) return copy;
  }
  if (auto built_in = embedded_file(name)) return std::string(*built_in);
  return std::nullopt;
}

}  // namespace skryer::http
