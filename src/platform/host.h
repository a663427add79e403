#pragma once
// Facts about the machine the program runs on.
#include <string>

namespace skryer::platform {

class Host {
 public:
  virtual ~Host() = default;
  // The system's name and version for the start line ("Linux 6.1.0-18-amd64"),
  // or the name followed by " ?" when the version cannot be read.
  virtual std::string os_version() = 0;
  // The primary language of the user's interface as a lower-case ISO 639 code
  // ("ru", "uk", "zh", "de"); empty when the system names none.
  virtual std::string ui_language() = 0;
};

}  // namespace skryer::platform
