/*
 * Turns lists of file downloads into batches on a DownloadEngine and gives the result back as one
 * Status or job by job. Jobs from a list are first cut to one per destination, then submitted, and
 * the caller waits on the batch while progress moves between two percentages. The start half and
 * the report half can be called apart, but with the same engine. download_each takes its own path:
 * it remembers which of the caller's indexes share a transfer, so that each hears the outcome.
 */
#include "game/download_many.h"

#include <algorithm>
#include <map>
#include <optional>
#include <system_error>
#include <unordered_set>

#include "core/http.h"
#include "core/progress.h"

namespace ostrel::game {

namespace fs = std::filesystem;

namespace {

using PathText = fs::path::string_type;

// Two spellings of one place ("a/./b", "a//b") are one destination.
PathText destination_key(const fs::path& p) { return p.lexically_normal().native(); }

}  // namespace

std::vector<DownloadJob> unique_destinations(std::vector<DownloadJob> jobs) {
  std::unordered_set<PathText> seen;
  // insert reports false for a key already seen, so the earliest job on a place stays, whatever
  // the later ones carry.
  std::erase_if(jobs, [&](const DownloadJob& j) { return !seen.insert(destination_key(j.destination)).second; });
  return jobs;
}

EngineFor::EngineFor(const HttpClient& client) {
  if (client.engine()) {
    engine_ = client.engine();
  } else {
    own_.emplace(client);
    // The pointer leads into this object, so a batch started on an own engine must be waited for
    // while the EngineFor lives.
    engine_ = &*own_;
  }
}

namespace {

DownloadEngine::BatchOptions stage_options(bool independent) {
  DownloadEngine::BatchOptions opts;
  opts.independent = independent;
  // By its size only: thousands of files are checked before every launch,
  // and a digest would read each one whole.
  opts.trust_size = true;
  return opts;
}

StartedDownloads started(std::shared_ptr<DownloadEngine::Batch> batch) {
  StartedDownloads out{std::move(batch), 0};
  out.total = DownloadEngine::queued(*out.batch);
  // Nothing queued means nothing to wait for: report_downloads sees the zero total and never
  // touches the empty batch.
  if (out.total == 0) out.batch.reset();
  return out;
}

}  // namespace

StartedDownloads start_downloads(std::vector<DownloadJob> jobs, DownloadEngine& engine, bool independent) {
  return started(engine.submit(unique_destinations(std::move(jobs)), stage_options(independent)));
}

StartedDownloads start_downloads(std::unique_ptr<JobSource> source, DownloadEngine& engine) {
  return started(engine.submit(std::move(source), stage_options(false)));
}

Status report_downloads(const StartedDownloads& started, DownloadEngine& engine, ProgressReporter& progress,
                        const std::string& stage, const std::string& label, double from, double to) {
  const size_t total = started.total;
  // Also keeps the division by total below away from zero.
  if (total == 0) return {};
  progress.emit_throttled(stage, label + " (0/" + std::to_string(total) + ")…", from, 0, total, true);
  return engine.wait(*started.batch, [&](size_t done) {
    // From 20 to 60 with 50 of 200 files done: 20 + 50 * 40 / 200 = 30.
    double percent = from + static_cast<double>(done) * (to - from) / static_cast<double>(total);
    progress.emit_throttled(stage, label + " (" + std::to_string(done) + "/" + std::to_string(total) + ")…", percent,
                            done, total, done == total);
  });
}

Status download_many(std::vector<DownloadJob> jobs, const HttpClient& client, ProgressReporter& progress,
                     const std::string& stage, const std::string& label, double from, double to) {
  EngineFor engine(client);
  auto started = start_downloads(std::move(jobs), *engine);
  return report_downloads(started, *engine, progress, stage, label, from, to);
}

void download_each(std::vector<DownloadJob> jobs, const HttpClient& client,
                   const std::function<void(size_t job, const Status& outcome)>& on_job) {
  // A destination is fetched once; its outcome is every job's on it.
  std::vector<DownloadJob> unique;
  // owners[k] lists the caller's indexes served by unique[k]: destinations a, b, a give {0, 2} and
  // {1}.
  std::vector<std::vector<size_t>> owners;
  std::map<PathText, size_t> slot_of;
  for (size_t i = 0; i < jobs.size(); ++i) {
    // unique.size() is the slot a new destination will take; for a known one emplace changes
    // nothing and returns the earlier slot.
    auto [it, fresh] = slot_of.emplace(destination_key(jobs[i].destination), unique.size());
    if (fresh) {
      unique.push_back(std::move(jobs[i]));
      owners.emplace_back();
    }
    owners[it->second].push_back(i);
  }
  if (unique.empty()) return;
  std::vector<char> reported(unique.size(), 0);
  EngineFor engine(client);
  DownloadEngine::BatchOptions opts;
  opts.replacing = true;
  opts.independent = true;
  opts.on_job = [&](size_t job, const Status& outcome) {
    reported[job] = 1;
    for (size_t owner : owners[job]) on_job(owner, outcome);
  };
  // The callback holds owners and reported by reference, so both must outlive the wait. unique is
  // moved away here, which is why the loop below counts by reported.
  auto batch = engine->submit(std::move(unique), std::move(opts));
  Status run = engine->wait(*batch);
  if (run.ok()) return;
  // Jobs that had no outcome of their own when the run failed get the run's status, so no caller
  // index is left without an answer.
  for (size_t i = 0; i < reported.size(); ++i)
    if (!reported[i])
      for (size_t owner : owners[i]) on_job(owner, run);
}

}  // namespace ostrel::game
