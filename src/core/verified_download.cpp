#include "core/verified_download.h"

#include "core/download_engine.h"
#include "core/fs_util.h"
#include "core/http.h"
#include "core/services.h"
#include "core/text.h"

namespace fs = std::filesystem;

namespace ostrel {

Status download_verified(const HttpClient& client, std::string_view url, const fs::path& target,
                         std::string_view sha1, std::optional<uint64_t> size, std::optional<std::string> sha512,
                         const UrlCheck& allow) {
  DownloadEngine::BatchOptions opts;
  opts.allow = allow;
  opts.failure_text = [](const DownloadJob&, const Error& cause) {
    // Whatever differs, size or digest, the body is not the published file.
    return "не скачался (" + (cause.kind == ErrorKind::Integrity ? std::string(kDigestMismatch) : cause.message) + ")";
  };
  return download_one(client, DownloadJob{size, std::string(url), target, std::string(sha1), std::move(sha512)},
                      std::move(opts));
}

Status download_catalogue_file(const HttpClient& client, std::string_view url, const fs::path& target,
                               std::string_view sha1, std::optional<uint64_t> size, std::optional<std::string> sha512) {
  if (!allowed_download_url(url))
    return fail(ErrorKind::Refused,
                clipped(path_text(target.filename()), kQuotedArgumentBytes) + " скачивается с недопустимого сайта");
  return download_verified(client, url, target, sha1, size, std::move(sha512), allowed_download_hop);
}

}  // namespace ostrel
