#pragma once
// The desktop shell's and the settings page's answers to the services'
// requests (app/notices.h).
namespace skryer {
namespace platform {
class App;
}

// Registers them with the application. Start-up does it right after the
// application state; so does every harness that stands in for start-up.
void register_shell_notices(platform::App& app);

}  // namespace skryer
