#pragma once
// Edit mode takes the mouse, and Escape whatever window has the keyboard;
// when it ends, the keyboard goes back to the window that had it before, so
// the player's keys reach the game at once.
#include <cstdint>

#include "platform/desktop.h"

namespace skryer {
namespace platform {
class App;
}

// The bare Escape key, held while edit mode is on.
inline const platform::KeyCombo kEditEscape{false, false, false, "Escape"};

// The poller saw `window` come to the front; `ours` when it is one of this
// program's windows. Any thread.
void note_window_in_front(platform::App& app, uint64_t window, bool ours);

// Edit mode began or ended. Main thread.
void begin_edit_focus(platform::App& app);
void end_edit_focus(platform::App& app);

// The Escape press while edit mode is on: ends it. True when the combination
// was the Escape key. Main thread.
bool on_edit_escape(platform::App& app, const platform::KeyCombo& combo);

}  // namespace skryer
