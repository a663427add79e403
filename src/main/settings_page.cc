#include "main/settings_page.h"

namespace skryer {

// The settings-page state is not built yet; the page keeps what it shows.
void push_settings_page_state(platform::App&) {}

}  // namespace skryer
