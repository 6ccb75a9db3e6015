// A single file is a batch of one.
#include <optional>

#include "core/download_engine.h"
#include "core/http.h"

namespace ostrel {

DownloadJob picture_job(std::string url, std::filesystem::path destination) {
  DownloadJob job{std::nullopt, std::move(url), std::move(destination)};
  job.max_unsized = kMaxPicture;
  job.rule = whole_picture_rule();
  return job;
}

Status download_one(const HttpClient& client, DownloadJob job, DownloadEngine::BatchOptions opts) {
  std::optional<DownloadEngine> own;
  DownloadEngine* engine = client.engine();
  if (!engine) engine = &own.emplace(client);
  opts.independent = true;  // the caller judges a failure of its own file
  auto batch = engine->submit({std::move(job)}, std::move(opts));
  return engine->wait(*batch);
}

}  // namespace ostrel
