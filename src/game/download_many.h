// Batch downloads of game files through the job's download engine
// (core/download_engine.h): up to 16 transfers at once over reused HTTP/1.1
// connections, many streams over HTTP/2, each body streamed into its own side
// file and checked (SHA-1 where the data carries one, then size) before the
// rename. A client without an engine gets one for the call.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/download_engine.h"
#include "core/result.h"

namespace ostrel {
class HttpClient;
class ProgressReporter;
}

namespace ostrel::game {

using ostrel::DownloadJob;
using ostrel::JobSource;
using ostrel::kMaxTransfers;

// Jobs whose file is already in place (right size) are skipped without a request;
// jobs on a destination met before are dropped. The first job that fails three
// times ends the batch with its text; finished files stay.
Status download_many(std::vector<DownloadJob> jobs, const HttpClient& client, ProgressReporter& progress,
                     const std::string& stage, const std::string& label, double from, double to);

// The client's engine, or one made for the caller's while: a stage run alone
// plans and finishes on it.
class EngineFor {
 public:
  explicit EngineFor(const HttpClient& client);
  DownloadEngine& operator*() { return *engine_; }
  DownloadEngine* operator->() { return engine_; }

 private:
  std::optional<DownloadEngine> own_;
  DownloadEngine* engine_ = nullptr;
};

// The same in two halves, so that a stage's files can run while earlier stages
// are still reported: started at once on the engine, reported later.
struct StartedDownloads {
  std::shared_ptr<DownloadEngine::Batch> batch;  // none when every file was in place
  size_t total = 0;
};
StartedDownloads start_downloads(std::vector<DownloadJob> jobs, DownloadEngine& engine, bool independent = false);
// A source's jobs, drawn as the engine has room: its destinations are unique
// already, so no record of each is kept.
StartedDownloads start_downloads(std::unique_ptr<JobSource> source, DownloadEngine& engine);
Status report_downloads(const StartedDownloads& started, DownloadEngine& engine, ProgressReporter& progress,
                        const std::string& stage, const std::string& label, double from, double to);
// Every job to its own end, up to 16 at once with the same checks: a failure
// ends only its job. Files in place are fetched again (the caller found them
// wrong) and replaced only by a body that passed the checks. `on_job` hears each job's outcome (by index) in completion
// order; jobs on one destination share one transfer and its outcome.
void download_each(std::vector<DownloadJob> jobs, const HttpClient& client,
                   const std::function<void(size_t job, const Status& outcome)>& on_job);

// Removes jobs whose destination equals an earlier job's (component by component).
std::vector<DownloadJob> unique_destinations(std::vector<DownloadJob> jobs);

}  // namespace ostrel::game
