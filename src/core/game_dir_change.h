// Switching the launcher to another game directory: use a folder as it is, or
// copy or move the current one into an empty folder first. The settings file
// and the process-wide override change only once the files are in place.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/app.h"
#include "core/json.h"
#include "core/progress.h"
#include "core/result.h"

namespace ostrel {

// mode "use", "copy" or "move" (exactly). Answers {path, defaultPath, isDefault}
// of the new state; blocking work.
Result<OrderedJson> change_game_dir_blocking(App& app, std::string_view path, std::string_view mode);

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

// The path's metadata can be read (a link counts when it leads somewhere).
bool path_exists(const std::filesystem::path& p);

}  // namespace ostrel
