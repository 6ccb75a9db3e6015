#include "core/verified_download.h"

#include <mutex>

#include "core/digest.h"
#include "core/fs_util.h"
#include "core/http.h"
#include "core/path_lock.h"
#include "core/services.h"
#include "core/side_file.h"
#include "core/text.h"

namespace fs = std::filesystem;

namespace ostrel {

namespace {

bool target_holds(const fs::path& target, std::string_view sha1, const std::optional<std::string>& sha512) {
  auto have = sha1_file_hex(target);
  if (!have || *have != sha1) return false;
  if (!sha512) return true;
  auto have512 = sha512_file_hex(target);
  return have512 && *have512 == *sha512;
}

}  // namespace

Status download_verified(const HttpClient& client, std::string_view url, const fs::path& target,
                         std::string_view sha1, std::optional<uint64_t> size, std::optional<std::string> sha512,
                         const UrlCheck& allow) {
  auto lock = lock_for_path(target);
  std::lock_guard held(*lock);
  if (target_holds(target, sha1, sha512)) return {};

  if (target.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fail(io_error_text(target.parent_path(), ec));
  }
  remove_stale_side_files(target);

  std::string last;
  for (int attempt = 0; attempt < 3; ++attempt) {
    SideFile side(target);
    OSTREL_CHECK(side.open());
    DigestStream digest1(DigestStream::Kind::Sha1);
    DigestStream digest512(DigestStream::Kind::Sha512);
    // A body without a published size still ends somewhere: no pack file, mod
    // or pack archive comes near the cap.
    BodyBound bound(size, kMaxUnsizedDownload);
    bool write_failed = false;
    HttpRequest req{"GET", std::string(url), {}, std::nullopt};
    req.allow = allow;
    req.time_limit = TimeLimit::Stall;
    auto end = client.stream(req,
                             [&](std::string_view chunk, std::optional<uint64_t>) {
                               // Past the expected size the body cannot match: stop reading it.
                               if (!bound.admit(chunk.size())) return false;
                               if (!side.write(chunk)) {
                                 write_failed = true;
                                 return false;
                               }
                               digest1.update(chunk);
                               if (sha512) digest512.update(chunk);
                               return true;
                             });
    if (write_failed) return fail(side.failure());
    if (bound.over()) {
      last = size ? std::string(kDigestMismatch) : "файл больше " + std::to_string(bound.limit()) + " байт";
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
    if ((size && bound.received() != *size) || digest1.hex() != sha1 || (sha512 && digest512.hex() != *sha512)) {
      last = kDigestMismatch;
      continue;
    }
    return side.commit([&](const fs::path& p) { return target_holds(p, sha1, sha512); });
  }
  return fail("не скачался (" + last + ")");
}

Status download_catalogue_file(const HttpClient& client, std::string_view url, const fs::path& target,
                               std::string_view sha1, std::optional<uint64_t> size, std::optional<std::string> sha512) {
  if (!allowed_download_url(url))
    return fail(clipped(path_text(target.filename()), kQuotedArgumentBytes) + " скачивается с недопустимого сайта");
  return download_verified(client, url, target, sha1, size, std::move(sha512), allowed_download_hop);
}

}  // namespace ostrel
