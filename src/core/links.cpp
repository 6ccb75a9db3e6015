#include "core/links.h"

#include <filesystem>

#include "core/game_dir.h"
#include "core/instance_paths.h"
#include "core/services.h"
#include "core/text.h"
#include "platform/open.h"

namespace fs = std::filesystem;

namespace ostrel {

std::vector<std::string> allowed_link_hosts() {
  static constexpr Service kLinkServices[] = {
      Service::MinecraftWeb,  Service::MinecraftWebBare,  Service::MinecraftFeedback,
      Service::MinecraftHelp, Service::ModrinthWeb,       Service::CurseForgeWeb,
      Service::CurseForgeWebBare, Service::CurseForgeConsole,
  };
  std::vector<std::string> out;
  for (auto s : kLinkServices) out.push_back(service_host(s));
  return out;
}

bool is_allowed_link(std::string_view url) {
  if (url.size() < 8) return false;
  std::string host = https_host(url);
  // An overridden service that is not https has no host; it must not let "https://" pass.
  if (host.empty()) return false;
  for (const auto& allowed : allowed_link_hosts())
    if (host == allowed) return true;
  return false;
}

Status open_link(const std::string& url) {
  if (!is_allowed_link(url)) return fail("Эту ссылку лаунчер не открывает");
  auto st = platform::open_detached(url);
  if (!st) return st.prefixed("Не удалось открыть браузер: ");
  return {};
}

namespace {

// Inside by whole components, both as written after removing "." and ".." and
// after resolving links, so neither "..", nor a link inside the game directory
// that points elsewhere, lets a folder be created outside it.
bool inside_game_dir(const fs::path& p, const fs::path& gd) {
  if (!p.is_absolute()) return false;
  if (!path_starts_with(p.lexically_normal(), gd.lexically_normal())) return false;
  std::error_code e1, e2;
  auto cp = fs::weakly_canonical(p, e1);
  auto cg = fs::weakly_canonical(gd, e2);
  if (e1 || e2) return false;
  return path_starts_with(cp, cg);
}

// Files that the desktop opens for viewing only.
bool is_inert_file(const fs::path& p) {
  std::string ext = lower_ascii(p.extension().string());
  for (const char* e : {".png", ".jpg", ".jpeg", ".webp", ".txt", ".log"})
    if (ext == e) return true;
  return false;
}

}  // namespace

Status open_folder(const fs::path& game, std::string_view text) {
  fs::path p = expand_env_vars(trim_unicode(text), game);
  std::error_code ec;
  // Only a folder is made where none is yet: a missing report or log named by
  // its file must be said to be missing, not turned into an empty folder.
  if (!fs::exists(p, ec) && !is_inert_file(p) && inside_game_dir(p, game)) fs::create_directories(p, ec);
  if (!fs::exists(p, ec)) return fail("Не найдено: " + path_text(p));
  // A file that is not inert is shown in its folder, never started: game
  // folders hold scripts and programs too.
  if (!fs::is_directory(p, ec) && !is_inert_file(p)) {
    if (platform::show_in_file_manager(p)) return {};
    p = p.parent_path();
  }
  auto st = platform::open_detached(p.string());
  if (!st) return st.prefixed("Не удалось открыть " + path_text(p) + ": ");
  return {};
}

}  // namespace ostrel
