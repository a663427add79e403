// Stand-in until the curl runner is built: nothing is started, every run
// fails as if the network were not there.
#include "net/curl.h"

namespace skryer {

Result<CurlOutput> run_curl(const std::vector<std::string>&, bool, const std::optional<std::string>&) {
  return make_error("curl: не подключён");
}

Result<CurlReply> curl_request(const std::vector<std::string>&, const std::optional<std::string>&) {
  return make_error("curl: не подключён");
}

}  // namespace skryer
