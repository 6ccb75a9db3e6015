/*
 * Backs the game tests with an in-memory file store: served content goes into a mutex-guarded map,
 * and one GET route answers from that map by path or with a 404. Serving also hands back the URL,
 * size and SHA-1 that a library entry is built from. Small helpers write JSON and fake java
 * scripts to disk.
 */
#include "install_fixtures.h"

#include <stdexcept>

#include "core/digest.h"
#include "support/temp_dir.h"

namespace ostrel::test {

FileServer::FileServer()
    : env_(server_, {Service::MojangMeta, Service::MojangData, Service::MojangLauncher, Service::MojangLauncherMeta,
                     Service::Libraries, Service::Resources, Service::FabricMaven}) {
  // The handler holds its own shared pointers, not `this`: members die in reverse order, so files_
  // and mu_ go before server_, which may still be answering.
  auto mu = mu_;
  auto files = files_;
  server_.route("GET", "/.*", [mu, files](const Request& r) {
    std::lock_guard lk(*mu);
    auto it = files->find(r.path);
    if (it == files->end()) return Reply::text("not found", 404);
    Reply rep;
    rep.body = it->second;
    return rep;
  });
}

Served FileServer::serve(const std::string& path, const std::string& content) {
  {
    std::lock_guard lk(*mu_);
    (*files_)[path] = content;
  }
  return Served{path, url(path), content, sha1_hex(content), content.size()};
}

void FileServer::remove(const std::string& path) {
  std::lock_guard lk(*mu_);
  files_->erase(path);
}

HttpClient NetFixture::must_client() {
  auto c = http_client();
  if (!c) throw std::runtime_error(c.error());
  return std::move(c).value();
}

std::string bytes_of(size_t n, unsigned seed) {
  std::string s(n, '\0');
  // Unsigned wrap-around keeps this repeatable. Seed 0 starts at x = 1; the first step gives
  // 0x41C67EA6, so the first byte is 0xC6.
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

Json artifact_library(const std::string& name, const std::string& path, const Served& file) {
  return Json{{"name", name},
              {"downloads", {{"artifact", {{"path", path}, {"url", file.url}, {"sha1", file.sha1}, {"size", file.size}}}}}};
}

void write_json(const std::filesystem::path& p, const Json& j) { write_file(p, dump_compact(j)); }

void write_fake_java(const std::filesystem::path& p, const std::string& version_text) {
  write_file(p, "#!/bin/sh\necho 'openjdk version \"" + version_text + "\" 2024-01-16' >&2\n");
  std::filesystem::permissions(p, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
}

}  // namespace ostrel::test
