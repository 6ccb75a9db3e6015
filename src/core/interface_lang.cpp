/*
 * Stores the interface language as a one-key JSON object and reads it back. The same test guards
 * both directions: saving refuses an unlisted code before touching the disk, and loading turns a
 * missing folder, an unreadable file or an unfit value into "ru", so its callers have no error to
 * handle.
 */
#include "core/interface_lang.h"

#include "core/fs_util.h"
#include "core/json.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace ostrel {
namespace {

constexpr const char* kFile = "language.json";

bool known(std::string_view lang) { return lang == "en" || lang == "ru"; }

}  // namespace

Status save_interface_lang(const std::optional<fs::path>& config_dir, std::string_view lang) {
  if (!known(lang)) return fail("Неизвестный язык интерфейса: " + std::string(lang));
  if (!config_dir) return fail("Нет папки данных приложения");
  std::error_code ec;
  fs::create_directories(*config_dir, ec);
  if (ec) return fail(platform::os_error_text(ec));
  Json j = Json::object();
  j["lang"] = std::string(lang);
  return write_file_atomic(*config_dir / kFile, dump_compact(j));
}

std::string saved_interface_lang(const std::optional<fs::path>& config_dir) {
  if (!config_dir) return "ru";
  auto bytes = read_file(*config_dir / kFile, 1 << 12);
  if (!bytes) return "ru";
  auto j = parse_json(*bytes);
  if (!j || !j->is_object()) return "ru";
  auto it = j->find("lang");
  // The type test must precede get, which throws for a value that is not a string.
  if (it == j->end() || !it->is_string() || !known(it->get<std::string>())) return "ru";
  return it->get<std::string>();
}

}  // namespace ostrel
