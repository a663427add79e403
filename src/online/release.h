#pragma once
// A release of the program as the online service describes it.
#include <string>

namespace skryer {

struct Release {
  std::string version;
  std::string url;     // download address of the setup program
  std::string sha256;  // hexadecimal digest of the setup program
  std::string notes;
};

}  // namespace skryer
