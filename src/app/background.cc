#include "app/background.h"

#include <memory>

#include "platform/app.h"

namespace skryer {

ThreadGroup& background_threads(platform::App& app) {
  if (auto group = app.managed<ThreadGroup>()) return *group;
  // Two first callers may race here; the application keeps the first group.
  app.manage(std::make_shared<ThreadGroup>());
  return *app.managed<ThreadGroup>();
}

}  // namespace skryer
