// One download engine per install or launch: every file and document of the
// job goes through one queue on one libcurl multi handle, driven by one thread
// of its own (the multi handle is not thread-safe; other threads post to it).
// The handle's connection pool serves every stage, so a later stage reuses the
// connections of an earlier one, and files of several stages run side by side,
// large files first: over HTTP/2 many streams share a few connections; a
// server that speaks only HTTP/1.1 gets at most 16 connections and transfers.
// Every fetch of a file is a job: its address, its destination and the checks
// composed onto it (size, digests, a rule such as a whole picture or a
// signature). Whether a file is in place and right is asked here, once a job;
// each body streams into its own side file (side_file.h), is judged
// (body_judge.h) and only then renamed. Every address is moved to its
// service's setting (services.h) and every redirect followed here, under the
// client's request policy.
#pragma once
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/http.h"
#include "core/result.h"

namespace ostrel {

struct DownloadJob {
  std::optional<uint64_t> size{};
  std::string url;
  std::filesystem::path destination;
  std::optional<std::string> sha1{};    // 40 hexadecimal digits, any case
  std::optional<std::string> sha512{};  // 128 hexadecimal digits, any case
  uint64_t max_unsized = kMaxUnsizedDownload;  // where a body stops without `size`
  std::shared_ptr<const BodyRule> rule{};      // a further check of the body (body_judge.h)
  ExpectedBody expected() const { return {size, sha1, sha512, rule}; }
  // A job capped at a document's size is a small document: its tries share
  // the document deadline and stop on the document stall rule (HttpOptions).
  bool small_document() const { return max_unsized <= kMaxCollectedBody; }
};

// Connections to one host, and transfers at once until a host is seen to
// multiplex.
inline constexpr size_t kMaxTransfers = 16;
// Transfers at once over multiplexed connections (HTTP/2 streams). A server
// that allows fewer streams a connection gets more connections, up to
// kMaxTransfers, and the rest wait; one that resets streams gets fewer.
inline constexpr size_t kMaxStreams = 64;
// How many transfers run at once: kMaxTransfers until an answer comes over a
// multiplexed connection, then kMaxStreams. Each stream the server resets
// halves it (not below kMaxTransfers); it grows back by one after as many
// answers in a row as it allows, so that a passing fault costs a while, not
// the rest of the job.
class StreamWindow {
 public:
  size_t size() const { return size_; }
  void stream_failed() {
    size_ = std::max(kMaxTransfers, size_ / 2);
    clean_ = 0;
  }
  void multiplexed_answer() {
    if (!seen_) {
      seen_ = true;
      size_ = kMaxStreams;
    } else if (size_ < kMaxStreams && ++clean_ >= size_) {
      ++size_;
      clean_ = 0;
    }
  }

 private:
  size_t size_ = kMaxTransfers;
  size_t clean_ = 0;  // answers since the last change
  bool seen_ = false;
};

// Files from this size on start before smaller ones: a long transfer begun
// last would run alone at the end.
inline constexpr uint64_t kLargeFile = 4ull << 20;

// Jobs given out one at a time as the engine has room for them, so that a
// batch of tens of thousands of files holds only those in flight: a source
// whose destinations are unique and not yet in place (it chose them), taken
// in its order.
class JobSource {
 public:
  virtual ~JobSource() = default;
  // The jobs it gives in all.
  virtual size_t count() const = 0;
  // The next job, until there are none; on the engine's thread.
  virtual std::optional<DownloadJob> next() = 0;
};

class DownloadEngine {
 public:
  struct BatchOptions {
    // Files in place are fetched again (the caller found them wrong); the old
    // file stays until the new one has passed its checks.
    bool replacing = false;
    // A file in place of the job's size counts as right without being read:
    // the thousands of files of an install are checked before every launch.
    bool trust_size = false;
    // A failure ends only this batch (a step with a fallback of its own);
    // otherwise it ends every batch still running, with the same text.
    bool independent = false;
    // Asked of the first address and of every address a redirect leads to.
    UrlCheck allow{};
    // When set, a failed job ends only itself: each job's outcome comes here,
    // on the engine's thread, in completion order.
    std::function<void(size_t job, const Status& outcome)> on_job{};
    // Asked of each job before anything is fetched: a job it refuses ends
    // the batch with that error as it stands.
    std::function<std::optional<Error>(const DownloadJob& job)> refuse_job{};
    // The bytes of a job's body taken so far in this attempt, and the length
    // its answer announced, on the engine's thread.
    std::function<void(uint64_t received, std::optional<uint64_t> total)> on_bytes{};
    // The text of a job that did not arrive (kinds Network, Integrity,
    // Refused); a file step's failure (kind Io) keeps its own text. Unset:
    // "Не удалось скачать {address}: {cause}".
    std::function<std::string(const DownloadJob& job, const Error& cause)> failure_text{};
  };

  class Batch;

  explicit DownloadEngine(const HttpClient& client);
  // Ends what is still running and removes its side files.
  ~DownloadEngine();
  DownloadEngine(const DownloadEngine&) = delete;
  DownloadEngine& operator=(const DownloadEngine&) = delete;

  // A client whose downloads, byte fetches and JSON documents go through here.
  const HttpClient& client() const { return client_; }

  // Queues the jobs at once; the thread that waits need not be the one that
  // submitted. Jobs whose file is in place and right (unless the batch
  // replaces) are done here, on the submitting thread, without a request.
  std::shared_ptr<Batch> submit(std::vector<DownloadJob> jobs, BatchOptions opts);
  std::shared_ptr<Batch> submit(std::vector<DownloadJob> jobs) { return submit(std::move(jobs), BatchOptions{}); }
  // The jobs of a source, drawn as room allows; each is asked of the batch's
  // checks (refuse_job, the request policy) as it is drawn, and a refusal ends
  // the batch then.
  std::shared_ptr<Batch> submit(std::unique_ptr<JobSource> source, BatchOptions opts);
  // The jobs of the batch that were left to fetch.
  static size_t queued(const Batch& batch);
  // Until every job of the batch has ended; `on_done` hears each count of
  // finished jobs in turn, on the waiting thread.
  Status wait(Batch& batch, const std::function<void(size_t done)>& on_done = {});

  // A GET whose body is kept in memory, up to `max_body` bytes of a 2xx answer:
  // a small document, ended by `deadline` at the latest. The status of the
  // final answer; the error is the transport's words.
  struct Answer {
    long status = 0;
    std::string body;
  };
  Result<Answer> fetch(const std::string& url, uint64_t max_body, std::chrono::steady_clock::time_point deadline);

  // Ends every batch still running with this text (kind Canceled).
  void cancel(const std::string& why);

  struct Running;
  struct Item;

 private:
  void ensure_thread();
  class Driver;
  // The engine's thread: each round takes the posted work, schedules, lets
  // the transfers run and finishes those that ended.
  void run();
  // Drops the transfers of ended batches and starts queued jobs as room allows.
  void schedule(Driver& d);
  void follow_redirect(Driver& d, Running& r, Item it, const std::string& next);
  // `rc` is the transport's code (a CURLcode).
  void finish_in_memory(Running& r, const Item& it, int rc, long status);
  void finish_to_file(Driver& d, Running& r, Item it, int rc, long status);
  void finished(const Item& it, const Status& outcome);
  void end_batch(Batch& b, const std::optional<Error>& error);  // under mu_
  // Makes a batch live, or ends it at once when it has nothing to fetch or
  // the engine cannot run; under mu_.
  bool post(const std::shared_ptr<Batch>& b);

  HttpClient client_;
  std::mutex mu_;
  std::condition_variable ended_;
  std::deque<std::shared_ptr<Batch>> posted_;  // submitted, not yet taken by the engine's thread
  std::vector<std::shared_ptr<Batch>> live_;  // batches not ended yet
  bool stop_ = false;
  bool failed_thread_ = false;
  void* multi_ = nullptr;  // set by the engine's thread before it takes work
  std::thread thread_;
};

// Pictures fetched whole (icons, news images) stop at this size.
inline constexpr uint64_t kMaxPicture = 16ull << 20;
// A picture to fetch: its body must be one whole picture (whole_picture_rule)
// of at most kMaxPicture bytes, and a file in place is judged the same way.
DownloadJob picture_job(std::string url, std::filesystem::path destination);

// The one way to fetch a file: a batch of one (an independent one), through
// the client's engine or, for a client without one, an engine made for the
// call. A file there and right makes no request unless the batch replaces;
// otherwise up to three attempts, bounded by the stall rule (a small
// document's by its deadline). Downloads to the same destination within this
// process run one after another. "Не удалось скачать {address}: {cause}"
// (the cause's kind) unless the options word it otherwise; a file step's own
// text (kind Io).
Status download_one(const HttpClient& client, DownloadJob job, DownloadEngine::BatchOptions opts = {});

}  // namespace ostrel
