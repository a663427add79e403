#pragma once
// What the program tells the overlay page about its own state, by running
// short scripts in the overlay window, and the two flag changes that push.
#include <string>

#include "app/settings.h"

namespace skryer {
namespace platform {
class App;
}

// Runs a script in the overlay window's page; without that window nothing
// happens. Scripts reach the page in call order. Any thread.
void eval_in_overlay(platform::App& app, std::string script);

// Language and settings, then every flag below.
void push_overlay_settings(platform::App& app);
void push_app_off(platform::App& app);
void push_edit_mode(platform::App& app);
void push_missing(platform::App& app);
// Whether the settings window is open.
void push_preview(platform::App& app, bool open);

void toggle_overlay_shown(platform::App& app);
void set_click_through(platform::App& app, bool on);

// The settings as the overlay page receives them: compact JSON in the field
// order of settings.json, the token empty.
std::string overlay_settings_json(const Settings& settings);

}  // namespace skryer
