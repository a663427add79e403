// The application of the Linux platform is the GTK one.
#include "platform/linux/gtk_app.h"
#include "platform/linux/linux_platform.h"

namespace skryer::platform {

Result<std::unique_ptr<App>> LinuxPlatform::make_app(const std::vector<std::string>&) { return make_gtk_app(); }

}  // namespace skryer::platform
