#pragma once
// The proxy the desktop is set to use for every program.
#include <optional>
#include <string>

namespace skryer::platform {

class SystemProxy {
 public:
  virtual ~SystemProxy() = default;
  // The proxy list when the desktop's proxy is switched on by hand: one
  // address ("host:port") or addresses per scheme ("https=h:p;http=h:p;
  // socks=h:p"). Nothing when it is off, automatic or unknown.
  virtual std::optional<std::string> proxy_server() = 0;
};

}  // namespace skryer::platform
