#include "app/app_state.h"

#include <cstdio>
#include <cstdlib>

#include "app/language.h"
#include "platform/platform.h"

namespace skryer {

AppState::AppState(std::filesystem::path path, Settings first_settings, std::optional<std::string> from_version,
                   std::shared_ptr<CredentialKeeper> keeper)
    : settings_path(std::move(path)),
      credentials(keeper ? std::move(keeper) : std::make_shared<CredentialKeeper>(platform::current().credentials())),
      settings(std::move(first_settings)),
      updated_from(std::move(from_version)) {}

AppState& app_state(platform::App& app) {
  auto state = app.managed<AppState>();
  if (!state) {
    std::fputs("skryer: the application state is asked for before setup registered it\n", stderr);
    std::abort();
  }
  // Registered records live until the process ends.
  return *state;
}

std::string text_for_language(platform::App& app, std::string_view ru, std::string_view en, std::string_view zh) {
  std::string lang = app_state(app).settings.with([](Settings& s) { return s.lang; });
  std::string code = effective_language(lang);
  if (code == "en") return std::string(en);
  if (code == "zh") return std::string(zh);
  return std::string(ru);
}

void change_settings(AppState& state, const std::function<void(Settings&)>& change, Normalise normalise) {
  auto settings = state.settings.lock();
  change(*settings);
  if (normalise == Normalise::kYes) normalize_settings(*settings);
  // Written while the lock is held, so two changes never write at once; the
  // credential store is only asked, never waited for.
  save_settings(state.settings_path, *settings, *state.credentials);
}

}  // namespace skryer
