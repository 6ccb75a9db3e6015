// The launcher's self-update: the check that remembers a found update, the
// install that downloads, verifies and hands it to the system, and the info
// the interface shows.
#pragma once
#include "core/app.h"
#include "core/http.h"
#include "core/json.h"
#include "core/result.h"
#include "updater/update_state.h"

namespace ostrel::updater {

// {updatesConfigured, version}
Json vizovide_info(const App& app);

// UpdateCheck {configured, available, current, version, notes, date}.
Result<OrderedJson> check_vizovide_update(const App& app, UpdateState& state);

// Sends update-progress; on success the launcher restarts and this never returns.
// The package comes with `http`'s limits (the launcher's by default).
Status install_vizovide_update(App& app, UpdateState& state, const HttpOptions& http = HttpOptions{});

}  // namespace ostrel::updater
