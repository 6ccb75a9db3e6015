// A modpack from the Modrinth catalogue: one published version's `.mrpack` is
// downloaded into the game directory's `ostrel-cache`, imported as a new
// instance and deleted again, whatever the import answered.
#pragma once
#include <filesystem>
#include <string_view>

#include "core/app.h"
#include "core/result.h"
#include "mrpack/import.h"

namespace ostrel::exporter {

// "У сборки нет опубликованных версий", "у версии нет файла", "У этой сборки нет
// файла .mrpack", the Modrinth and download texts, or the import's text.
// The archive is cached, and the pack imported, under `game`.
Result<mrpack::ImportResult> install_modpack_project(App& app, const std::filesystem::path& game,
                                                     std::string_view project_id);

}  // namespace ostrel::exporter
