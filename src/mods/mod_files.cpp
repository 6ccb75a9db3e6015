/*
 * Lists, switches and removes the files of an instance's mods folder. Whether a mod is on is
 * recorded only in its name: ".jar" is on, ".jar.disabled" is off. Switching and removing check
 * the file name and the instance id before a path is built from them. Nothing is cached, so a call
 * works on the folder as it is at that moment.
 */
#include "mods/mod_files.h"

#include <cerrno>

#include "core/instance_paths.h"
#include "core/json_record.h"
#include "instances/instance_ops.h"
#include "instances/listing.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace ostrel::mods {

namespace {

// list_mod_files spells this suffix out in its own literal; the two must stay alike.
constexpr std::string_view kDisabled = ".disabled";

// Every command refuses a path-like id before building anything from it.
Status check_instance_id(std::string_view id) {
  if (!instances::is_plain_name(id)) return fail("Установка не найдена");
  return {};
}

}  // namespace

fs::path mods_dir(const InstanceFolder& where) { return where.path() / "mods"; }

std::vector<ModFile> list_mod_files(const InstanceFolder& where) {
  std::vector<ModFile> out;
  // A refused id gives an empty list, since this function has no way to report an error.
  if (!check_instance_id(where.id)) return out;
  for (const auto& e : platform::folder_entries(mods_dir(where))) {
    std::string name = e.path().filename().string();
    // A name that is not valid UTF-8 cannot be written as JSON text, so it is left out.
    if (!is_valid_utf8(name)) continue;
    bool on = name.ends_with(".jar");
    if (!on && !name.ends_with(".jar.disabled")) continue;
    // A pipe or device under a jar's name would hang whatever hashes it next.
    std::error_code kind_ec;
    if (fs::is_other(e.status(kind_ec))) continue;
    out.push_back({std::move(name), instances::listed_size(e), on});
  }
  sort_by_lower_name(out, [](const ModFile& m) -> const std::string& { return m.file; });
  return out;
}

OrderedJson serialize_mod_files(const std::vector<ModFile>& list) {
  return json_list(list, [](const ModFile& m) {
    return json_record({
        {"file", m.file},
        {"size", m.size},
        {"enabled", m.enabled},
    });
  });
}

Status validate_mod_file_name(std::string_view file) {
  if (!instances::is_plain_name(file)) return fail("Некорректное имя файла мода");
  return {};
}

Status remove_file_if_exists(const fs::path& path) {
  std::error_code ec;
  // A path that is missing or no regular file counts as done, so a repeated removal succeeds.
  if (!fs::is_regular_file(path, ec)) return {};
  // remove answers false without an error when the file vanished after the check above; that case
  // is turned into "no such file" and reported.
  if (!fs::remove(path, ec) && !ec) ec = std::error_code(ENOENT, std::generic_category());
  if (ec) return fail("Не удалось удалить " + path_text(path) + ": " + platform::os_error_text(ec));
  return {};
}

Result<std::string> set_mod_enabled(const InstanceFolder& where, std::string_view file, bool enabled) {
  OSTREL_CHECK(validate_mod_file_name(file));
  OSTREL_CHECK(check_instance_id(where.id));
  fs::path dir = mods_dir(where);
  fs::path source = dir / file;
  std::error_code ec;
  if (!fs::is_regular_file(source, ec)) return fail("Файл " + std::string(file) + " не найден в папке mods");
  std::string base(file);
  // The suffix is stripped first, so both directions start from the same base: "a.jar.disabled"
  // switched on gives "a.jar", and switched off again keeps its name.
  if (base.ends_with(kDisabled)) base.resize(base.size() - kDisabled.size());
  std::string wanted = enabled ? base : base + std::string(kDisabled);
  // Must come before the test for a taken name, which would otherwise find the mod itself.
  if (wanted == file) return wanted;
  // rename could silently replace another file. symlink_status does not follow links, so a
  // dangling link also counts as taken.
  if (fs::exists(fs::symlink_status(dir / wanted, ec))) return fail("Уже есть файл " + wanted);
  fs::rename(source, dir / wanted, ec);
  if (ec) return fail("Не удалось переименовать " + std::string(file) + ": " + platform::os_error_text(ec));
  return wanted;
}

Status remove_mod(const InstanceFolder& where, std::string_view file) {
  OSTREL_CHECK(validate_mod_file_name(file));
  OSTREL_CHECK(check_instance_id(where.id));
  return remove_file_if_exists(mods_dir(where) / file);
}

}  // namespace ostrel::mods
