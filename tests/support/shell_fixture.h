#pragma once
// An application on the fake platform and the fake desktop, with its state
// registered, for the desktop-shell tests.
#include <gtest/gtest.h>

#include <memory>

#include "app/app_state.h"
#include "app/background.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_desktop.h"
#include "platform/fake/fake_platform.h"
#include "shell/shell_notices.h"
#include "support/test_support.h"

namespace skryer::test {

class ShellTest : public ::testing::Test {
 protected:
  ShellTest() {
    fake.platform.host_fake.language = "en";
    app = std::move(*fake.platform.make_app({}));
    state = std::make_shared<AppState>(dir.path() / "settings.json", default_settings(), std::nullopt);
    app->manage(state);
    register_shell_notices(*app);
    screen.frame = {0, 0, 1920, 1080};
    screen.work_area = {0, 0, 1920, 1040};
    screen.scale = 1.0;
    desk().primary = screen;
    desk().window_screen = screen;
  }
  // Threads the code under test started end before the fakes they use.
  ~ShellTest() override { background_threads(*app).stop_and_join(); }
  platform::FakeDesktop& desk() { return shown.desktop; }
  platform::FakeApp& loop() { return *fake.platform.last_app; }

  platform::ScopedFakePlatform fake;
  platform::ScopedFakeDesktop shown;
  platform::ScopedFakeClock time;
  TempDir dir;
  std::unique_ptr<platform::App> app;
  std::shared_ptr<AppState> state;
  platform::Monitor screen;
};

}  // namespace skryer::test
