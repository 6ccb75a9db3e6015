// Files fetched through the download engine: a single file is a batch of one.
#include <filesystem>
#include <optional>
#include <string>

#include "core/download_engine.h"
#include "core/http.h"

namespace fs = std::filesystem;

namespace ostrel {

Status download_one(const HttpClient& client, DownloadJob job, DownloadEngine::BatchOptions opts) {
  if (!opts.replacing && present_and_right(job.destination, job.expected())) return {};
  std::optional<DownloadEngine> own;
  DownloadEngine* engine = client.engine();
  if (!engine) engine = &own.emplace(client);
  opts.independent = true;  // the caller judges a failure of its own file
  auto batch = engine->submit({std::move(job)}, std::move(opts));
  return engine->wait(*batch);
}

namespace {

Status fetch_to(const HttpClient& client, std::string_view url, const fs::path& dest, const ExpectedBody& want,
                const UrlCheck& allow, bool replacing, uint64_t max_unsized = kMaxUnsizedDownload) {
  DownloadEngine::BatchOptions opts;
  opts.replacing = replacing;
  opts.allow = allow;
  DownloadJob job{want.size, std::string(url), dest, want.sha1, want.sha512};
  job.max_unsized = max_unsized;
  return download_one(client, std::move(job), std::move(opts));
}

}  // namespace

Status download_file(const HttpClient& client, std::string_view url, const fs::path& dest, const ExpectedBody& want,
                     const UrlCheck& allow) {
  return fetch_to(client, url, dest, want, allow, false);
}

Status download_file(const HttpClient& client, std::string_view url, const fs::path& dest,
                     std::optional<uint64_t> expected, const std::optional<std::string>& sha1, const UrlCheck& allow,
                     uint64_t max_unsized) {
  return fetch_to(client, url, dest, ExpectedBody{expected, sha1, std::nullopt}, allow, false, max_unsized);
}

Status download_file_replacing(const HttpClient& client, std::string_view url, const fs::path& dest,
                               std::optional<uint64_t> expected, const std::optional<std::string>& sha1,
                               const UrlCheck& allow, uint64_t max_unsized) {
  return fetch_to(client, url, dest, ExpectedBody{expected, sha1, std::nullopt}, allow, true, max_unsized);
}

}  // namespace ostrel
