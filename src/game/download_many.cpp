#include "game/download_many.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>
#include <system_error>

#include "core/digest.h"
#include "core/fs_util.h"
#include "core/http.h"
#include "core/path_lock.h"
#include "core/progress.h"
#include "core/side_file.h"
#include "core/text.h"

namespace ostrel::game {

namespace fs = std::filesystem;

namespace {

constexpr int kAttempts = 3;

// One transfer in flight: its job, its side file and the running digest.
struct Transfer {
  CURL* easy = nullptr;
  size_t job = 0;
  int attempt = 1;
  std::unique_ptr<SideFile> side;
  std::optional<DigestStream> sha;
  uint64_t received = 0;
  std::optional<uint64_t> expected;
  bool write_failed = false;  // a side-file write failed: no further attempt
  bool too_long = false;      // more bytes than expected arrived
  // Keeps other downloads in this process off the same destination.
  std::shared_ptr<std::mutex> lock;
  std::unique_lock<std::mutex> held;

  void discard() {
    if (side) side->discard();
  }
};

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  if (t->expected && t->received + len > *t->expected) {
    t->too_long = true;
    t->received += len;
    return 0;  // stop: the body cannot be the file
  }
  std::string_view chunk(data, len);
  if (!t->side->write(chunk)) {
    t->write_failed = true;
    return 0;
  }
  if (t->sha) t->sha->update(chunk);
  t->received += len;
  return len;
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

class Batch {
 public:
  Batch(std::vector<DownloadJob>& jobs, const HttpClient& client) : jobs_(jobs), client_(client) {}
  ~Batch() {
    for (auto& t : active_) {
      if (!t) continue;
      curl_multi_remove_handle(multi_.get(), t->easy);
      t->discard();
    }
  }

  // Files in place are fetched again: the caller found them wrong.
  bool replacing = false;

  // When set, a failed job ends only itself: each job's outcome comes here and
  // the batch goes on.
  std::function<void(size_t job, const Status& outcome)> on_job;

  // Runs every job; `on_done` after each finished one.
  Status run(const std::function<void(size_t done)>& on_done) {
    OSTREL_CHECK(client_.prepare());
    multi_.reset(curl_multi_init());
    if (!multi_) return fail("не удалось создать HTTP-запрос");
    curl_multi_setopt(multi_.get(), CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(kMaxTransfers));
    curl_multi_setopt(multi_.get(), CURLMOPT_MAXCONNECTS, static_cast<long>(kMaxTransfers));
    for (size_t i = 0; i < jobs_.size(); ++i) queue_.push_back({i, 1});
    size_t done = 0;
    while (done < jobs_.size()) {
      size_t busy = 0;  // jobs met whose file another download is writing
      while (running_ < kMaxTransfers && busy < queue_.size()) {
        auto [job, attempt] = queue_.front();
        queue_.pop_front();
        auto lock = lock_for_path(jobs_[job].destination);
        std::unique_lock<std::mutex> held(*lock, std::try_to_lock);
        if (!held) {
          queue_.push_back({job, attempt});
          ++busy;
          continue;
        }
        if (!replacing && file_present(jobs_[job].destination, jobs_[job].size)) {  // finished by the other one meanwhile
          if (on_job) on_job(job, {});
          on_done(++done);
          continue;
        }
        Status started = start(job, attempt, std::move(lock), std::move(held));
        if (!started.ok()) {
          if (!on_job) return started;
          on_job(job, started);
          on_done(++done);
        }
      }
      if (running_ == 0) {
        if (done >= jobs_.size()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      int still = 0;
      CURLMcode mc = curl_multi_perform(multi_.get(), &still);
      if (mc != CURLM_OK) return fail(std::string("сеть: ") + curl_multi_strerror(mc));
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_.get(), &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Transfer* t = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
        const size_t job = t->job;
        Result<bool> finished = finish(*t, msg->data.result);
        if (!finished.ok()) {
          if (!on_job) return std::move(finished).take_error();
          on_job(job, Status(std::move(finished).take_error()));
          on_done(++done);
        } else if (*finished) {
          if (on_job) on_job(job, {});
          on_done(++done);
        }
      }
      if (done < jobs_.size() && still > 0) curl_multi_poll(multi_.get(), nullptr, 0, 1000, nullptr);
    }
    return {};
  }

 private:
  Status start(size_t job, int attempt, std::shared_ptr<std::mutex> lock, std::unique_lock<std::mutex> held) {
    const DownloadJob& j = jobs_[job];
    std::error_code ec;
    if (j.destination.has_parent_path()) {
      fs::create_directories(j.destination.parent_path(), ec);
      if (ec) return fail(io_error_text(j.destination.parent_path(), ec));
    }
    size_t slot = 0;
    while (slot < active_.size() && active_[slot]) ++slot;
    if (slot == active_.size()) active_.emplace_back();
    if (slot >= easies_.size()) easies_.emplace_back(curl_easy_init());
    CURL* h = easies_[slot].get();
    if (!h) return fail("не удалось создать HTTP-запрос");
    auto t = std::make_unique<Transfer>();
    t->easy = h;
    t->job = job;
    t->attempt = attempt;
    t->expected = j.size;
    t->lock = std::move(lock);
    t->held = std::move(held);
    if (attempt == 1) remove_stale_side_files(j.destination);
    t->side = std::make_unique<SideFile>(j.destination);
    OSTREL_CHECK(t->side->open());
    if (j.sha1) t->sha.emplace(DigestStream::Kind::Sha1);
    // The same handle serves transfer after transfer, keeping its connection warm.
    curl_easy_reset(h);
    client_.configure_easy(h);
    curl_easy_setopt(h, CURLOPT_URL, j.url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(h, CURLOPT_PRIVATE, t.get());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbufs_[slot]);
    errbufs_[slot][0] = '\0';
    curl_multi_add_handle(multi_.get(), h);
    active_[slot] = std::move(t);
    ++running_;
    return {};
  }

  // True when the job is done; false when it went back to the queue.
  Result<bool> finish(Transfer& t, CURLcode rc) {
    curl_multi_remove_handle(multi_.get(), t.easy);
    --running_;
    size_t slot = 0;
    while (active_[slot].get() != &t) ++slot;
    std::unique_ptr<Transfer> own = std::move(active_[slot]);
    const DownloadJob& j = jobs_[t.job];
    std::string digest;
    if (t.sha) digest = t.sha->hex();
    if (t.write_failed) {
      std::string why = t.side->failure();
      t.discard();
      return fail(why);
    }
    std::string cause;
    if (t.too_long || (rc == CURLE_OK && t.expected && t.received != *t.expected)) {
      cause = "получено " + std::to_string(t.received) + " байт вместо " + std::to_string(*t.expected);
    } else if (rc == CURLE_HTTP_RETURNED_ERROR) {
      long status = 0;
      curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
      cause = "HTTP " + std::to_string(status);
    } else if (rc != CURLE_OK) {
      cause = "сеть: " + std::string(errbufs_[slot][0] ? errbufs_[slot] : curl_easy_strerror(rc));
    } else if (j.sha1 && digest != lower_ascii(*j.sha1)) {
      cause = "файл не совпал с контрольной суммой";
    }
    if (!cause.empty()) {
      t.discard();
      if (t.attempt >= kAttempts) return fail("Не удалось скачать " + j.url + ": " + cause);
      queue_.push_front({t.job, t.attempt + 1});
      return false;
    }
    // A file another launcher has put there meanwhile is kept: the game may use it already.
    OSTREL_CHECK(t.side->commit([&](const fs::path& p) {
      if (replacing || !file_present(p, j.size)) return false;
      if (!j.sha1) return true;
      auto have = sha1_file_hex(p);
      return have && iequals_ascii(*have, *j.sha1);
    }));
    return true;
  }

  std::vector<DownloadJob>& jobs_;
  const HttpClient& client_;
  std::unique_ptr<CURLM, MultiDeleter> multi_;
  std::vector<std::unique_ptr<CURL, EasyDeleter>> easies_;
  std::vector<std::unique_ptr<Transfer>> active_;
  char errbufs_[kMaxTransfers][CURL_ERROR_SIZE] = {};
  std::deque<std::pair<size_t, int>> queue_;
  size_t running_ = 0;
};

// file_present with one stat instead of two: file_size fails for anything but
// a regular file. Thousands of files are checked before every launch.
bool in_place(const fs::path& p, std::optional<uint64_t> expected) {
  std::error_code ec;
  const uint64_t size = fs::file_size(p, ec);
  if (ec) return false;
  return expected ? size == *expected : size > 0;
}

// Most destinations are built normal already; normalising thousands of them
// was most of the all-present check.
bool plainly_normal(const std::string& s) {
  const char sep = static_cast<char>(fs::path::preferred_separator);
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i < s.size() && s[i] != sep) {
      if (s[i] == '/' || s[i] == '\\') return false;  // the other separator
      continue;
    }
    std::string_view part(s.data() + start, i - start);
    if (part == "." || part == ".." || (part.empty() && start != 0)) return false;
    start = i + 1;
  }
  return true;
}

std::string destination_key(const fs::path& p) {
  std::string s = p.string();
  if (plainly_normal(s)) return s;
  return p.lexically_normal().string();
}

}  // namespace

std::vector<DownloadJob> unique_destinations(std::vector<DownloadJob> jobs) {
  std::set<std::string> seen;
  std::vector<DownloadJob> out;
  out.reserve(jobs.size());
  for (auto& j : jobs)
    if (seen.insert(destination_key(j.destination)).second) out.push_back(std::move(j));
  return out;
}

Status download_many(std::vector<DownloadJob> jobs, const HttpClient& client, ProgressReporter& progress,
                     const std::string& stage, const std::string& label, double from, double to) {
  std::vector<DownloadJob> todo;
  for (auto& j : unique_destinations(std::move(jobs)))
    if (!in_place(j.destination, j.size)) todo.push_back(std::move(j));
  const size_t total = todo.size();
  if (total == 0) return {};
  progress.emit_throttled(stage, label + " (0/" + std::to_string(total) + ")…", from, 0, total, true);
  Batch batch(todo, client);
  return batch.run([&](size_t done) {
    double percent = from + static_cast<double>(done) * (to - from) / static_cast<double>(total);
    progress.emit_throttled(stage, label + " (" + std::to_string(done) + "/" + std::to_string(total) + ")…", percent,
                            done, total, done == total);
  });
}

void download_each(std::vector<DownloadJob> jobs, const HttpClient& client,
                   const std::function<void(size_t job, const Status& outcome)>& on_job) {
  // A destination is fetched once; its outcome is every job's on it.
  std::vector<DownloadJob> unique;
  std::vector<std::vector<size_t>> owners;
  std::map<std::string, size_t> slot_of;
  for (size_t i = 0; i < jobs.size(); ++i) {
    auto [it, fresh] = slot_of.emplace(destination_key(jobs[i].destination), unique.size());
    if (fresh) {
      unique.push_back(std::move(jobs[i]));
      owners.emplace_back();
    }
    owners[it->second].push_back(i);
  }
  std::vector<bool> reported(unique.size(), false);
  Batch batch(unique, client);
  batch.replacing = true;
  batch.on_job = [&](size_t job, const Status& outcome) {
    reported[job] = true;
    for (size_t owner : owners[job]) on_job(owner, outcome);
  };
  Status run = batch.run([](size_t) {});
  if (run.ok()) return;
  for (size_t i = 0; i < unique.size(); ++i)
    if (!reported[i])
      for (size_t owner : owners[i]) on_job(owner, fail(run.error()));
}

Status download_one(const DownloadJob& job, const HttpClient& client, bool replacing) {
  if (!replacing && file_present(job.destination, job.size)) return {};
  std::vector<DownloadJob> jobs{job};
  Batch batch(jobs, client);
  batch.replacing = replacing;
  return batch.run([](size_t) {});
}

}  // namespace ostrel::game
