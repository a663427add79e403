#pragma once
// The settings page's side of the shell.
namespace skryer {
namespace platform {
class App;
}

// Pushes the settings-page state into the settings window. Any thread.
void push_settings_page_state(platform::App& app);

}  // namespace skryer
