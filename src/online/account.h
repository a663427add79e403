#pragma once
// The online account's life: pairing with the site's code, the sign-in check
// and sign-out. The account lives in the settings and is copied into the
// server record, where the background jobs read it.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "online/online_cfg.h"

namespace skryer {
namespace platform {
class App;
}

// The code as sent: its ASCII letters and digits, letters in upper case.
std::string clean_pairing_code(std::string_view code);

// The one way every account change is saved: under the settings lock `change`
// edits the account (returning false leaves everything as it is), then the
// file and the token's credential are written; then the server's copy is
// replaced, a linked account's pending records go up, and the pages and the
// tray learn the change. Returns whether the change was made.
bool save_account_change(platform::App& app, const std::function<bool(OnlineCfg&)>& change);

// Thread body of the page command "pair": trades the code for a token at
// `base` (the service address in effect).
void pair_with_code(platform::App& app, std::string base, std::string code);
// Starts pair_with_code on a thread of its own.
void start_pairing(platform::App& app, std::string base, std::string code);

// Starts the sign-in check when an account is linked.
void start_online_check(platform::App& app);

// Thread body of the sign-in check of the account as it was when started.
void check_site_sign_in(platform::App& app, OnlineCfg account);

// Clears the account; nothing is sent to the service.
void sign_out_site(platform::App& app);

}  // namespace skryer
