/*
 * Reports the kernel release and the interface language, reading the system and the environment
 * afresh at each call.
 */
#include <sys/utsname.h>

#include <cstdlib>

#include "platform/linux/linux_platform.h"
#include "util/text.h"

namespace skryer::platform {

std::string LinuxHost::os_version() {
  utsname u{};
  if (::uname(&u) != 0 || u.release[0] == '\0') return "Linux ?";
  return std::string("Linux ") + u.release;
}

std::string locale_language(std::string_view value) {
  value = value.substr(0, value.find(':'));  // LANGUAGE holds a list; the first entry leads
  // With no separator, end is npos and the whole entry stays; "C.UTF-8" gives "c".
  size_t end = value.find_first_of("_.@-");
  return ascii_lower(value.substr(0, end));
}

std::string LinuxHost::ui_language() {
  // The first non-empty variable decides, even if its language comes out empty, as for ":uk".
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) return locale_language(v);
  }
  return "";
}

}  // namespace skryer::platform
