// The launch routine: one LaunchRequest turned into a running game, step by step
// with its progress stages, every step skipping what is already in place.
#pragma once
#include <optional>

#include "core/app.h"
#include "core/result.h"
#include "game/launch_request.h"

namespace ostrel::launch {

Result<game::LaunchResult> launch_game(App& app, const game::LaunchRequest& req,
                                       const std::optional<game::LaunchAccount>& account);

// The whole command: the Microsoft account's tokens renewed when due, then the routine.
Result<game::LaunchResult> launch_minecraft(App& app, const game::LaunchRequest& req);

}  // namespace ostrel::launch
