#include "core/verified_download.h"

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "core/digest.h"
#include "core/fs_util.h"
#include "core/http.h"
#include "core/path_lock.h"

namespace fs = std::filesystem;

namespace ostrel {

namespace {

bool matches(std::string_view body, std::string_view sha1, const std::optional<std::string>& sha512) {
  if (sha1_hex(body) != sha1) return false;
  return !sha512 || sha512_hex(body) == *sha512;
}

bool target_holds(const fs::path& target, std::string_view sha1, const std::optional<std::string>& sha512) {
  auto have = sha1_file_hex(target);
  if (!have || *have != sha1) return false;
  if (!sha512) return true;
  auto have512 = sha512_file_hex(target);
  return have512 && *have512 == *sha512;
}

// The whole body into the part file; errno of the failure, 0 on success.
int write_part(const fs::path& part, std::string_view body) {
  std::FILE* f = std::fopen(part.c_str(), "wb");
  if (!f) return errno;
  int err = 0;
  if (!body.empty() && std::fwrite(body.data(), 1, body.size(), f) != body.size()) err = errno ? errno : EIO;
  if (std::fflush(f) != 0 && !err) err = errno ? errno : EIO;
  if (std::fclose(f) != 0 && !err) err = errno ? errno : EIO;
  return err;
}

}  // namespace

Status download_verified(const HttpClient& client, std::string_view url, const fs::path& target,
                         std::string_view sha1, std::optional<uint64_t> size, std::optional<std::string> sha512) {
  auto lock = lock_for_path(target);
  std::lock_guard held(*lock);
  if (target_holds(target, sha1, sha512)) return {};

  if (target.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fail(io_error_text(target.parent_path(), ec));
  }
  fs::path part = target;
  part += ".part";

  std::string last;
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string body;
    bool too_long = false;
    auto end = client.stream(HttpRequest{"GET", std::string(url), {}, std::nullopt},
                             [&](std::string_view chunk, std::optional<uint64_t>) {
                               // Past the expected size the body cannot match: stop reading it.
                               if (size && body.size() + chunk.size() > *size) {
                                 too_long = true;
                                 return false;
                               }
                               body.append(chunk);
                               return true;
                             });
    if (too_long) {
      last = kDigestMismatch;
      continue;
    }
    if (!end) {
      last = end.error();
      continue;
    }
    if (end->status < 200 || end->status > 299) {
      last = "HTTP " + std::to_string(end->status);
      continue;
    }
    if ((size && body.size() != *size) || !matches(body, sha1, sha512)) {
      last = kDigestMismatch;
      continue;
    }
    if (int err = write_part(part, body)) return fail(io_error_text(part, err));
    std::error_code ec;
    fs::rename(part, target, ec);
    if (ec) return fail(io_error_text(target, ec));
    return {};
  }
  return fail("не скачался (" + last + ")");
}

}  // namespace ostrel
