// Switching the launcher to another game directory: use a folder as it is, or
// copy or move the current one into an empty folder first. The settings file
// and the process-wide override change only once the files are in place.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/app.h"
#include "core/json.h"
#include "core/progress.h"
#include "core/result.h"

namespace ostrel {

// Called between the steps of a copy or move with the step's name ("renamed":
// the folder is at the target, the settings not yet written; "copied": every
// file is at the target); false stops the change there, as a kill would.
using GameDirStep = std::function<bool(std::string_view step)>;

// mode "use", "copy" or "move" (exactly). Answers {path, defaultPath, isDefault}
// of the new state; blocking work. A copy to the same place that a killed
// launcher left unfinished is removed and made again.
Result<OrderedJson> change_game_dir_blocking(App& app, std::string_view path, std::string_view mode,
                                             const GameDirStep& step = {});

// Regular files below the folder; links are neither counted nor followed.
uint64_t count_tree_files(const std::filesystem::path& dir);

// Copies folders and regular files; links and special files are skipped. The
// error is the system's text.
Status copy_tree_with_progress(const std::filesystem::path& from, const std::filesystem::path& to,
                               ProgressReporter& reporter, uint64_t& copied, uint64_t total);
Status copy_game_dir_tree(const std::filesystem::path& from, const std::filesystem::path& to,
                          ProgressReporter& reporter);

// Every regular file of the source has its copy of the same size in the target.
Status verify_tree_copy(const std::filesystem::path& from, const std::filesystem::path& to);

// A failed copy: removes what was written at the target and answers
// "Не удалось скопировать: {}".
Status finish_copy_or_cleanup(Status copy, const std::filesystem::path& target);
// Removes a copy written at the target: the folder, or what lies in a linked
// one (the link is the user's); anything else at the path stays.
void remove_copy_at(const std::filesystem::path& target);

// The path's metadata can be read (a link counts when it leads somewhere).
bool path_exists(const std::filesystem::path& p);

}  // namespace ostrel
