// instance.json: one JSON object per instance, handled as a generic object so
// that keys this program does not know survive every rewrite. Writes are atomic
// and the read-patch-write of one file is serialised within the process.
// Also the small file and time helpers every module uses.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/instance_paths.h"
#include "core/json.h"
#include "core/result.h"

namespace ostrel {

// Any JSON value. "Не удалось прочитать {path}: {system}" when the file cannot be
// read or is not UTF-8; "Повреждён файл {path}: {reader}" when it is not JSON.
Result<Json> read_json_file(const std::filesystem::path& path);

// Creates or replaces the file with the text, through a temporary file in the
// same folder and a rename. The error is "{path}: {system}".
Status write_text_file(const std::filesystem::path& path, std::string_view text);

// Success stays success; a failure becomes "{path}: {system}".
Status io_error_with_path(const std::error_code& ec, const std::filesystem::path& path);

// Unix time in milliseconds; 0 for a clock before 1970.
uint64_t now_ms();
uint64_t unix_ms(std::chrono::system_clock::time_point t);

// The object in the file; a missing, unreadable, broken or non-object file is {}.
Json read_instance_object(const std::filesystem::path& json_path);

// A name for a new instance that the other instances in `instances_dir` do not
// show already: `name` itself while it is free, else "name (2)", "name (3)", …
// Names are compared as a player reads them, letter case aside; an instance
// without a name shows its folder's. `own_dir`, the new instance's folder, is
// passed over.
std::string name_apart(const std::filesystem::path& instances_dir, std::string_view name,
                       const std::filesystem::path& own_dir);

// Reads the file (see read_instance_object), adds `created` = now_ms when it is
// missing, lets `patch` set or remove its keys and writes the whole object back
// compact with keys in byte order. Calls for one file never interleave within
// the process. A file that exists but is no readable JSON object is left as it
// is: the error is read_json_file's (or "Повреждён файл {path}: это не объект
// JSON") with " — файл оставлен как есть"; else write_text_file's.
inline constexpr std::string_view kKeptAsIs = " — файл оставлен как есть";
Status update_instance_json(const std::filesystem::path& json_path,
                            const std::function<void(Json&)>& patch);

// Creates the instance folder, then updates its instance.json with the id,
// `name` and `version`; an unreadable file is first moved aside as
// "instance.json.broken-{ms}". The folder error is "{folder}: {system}".
Status ensure_instance_json(const InstanceFolder& where, std::string_view name, std::string_view version);

}  // namespace ostrel
