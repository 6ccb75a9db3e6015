#include "core/download_engine.h"

#include <curl/curl.h>

#include <algorithm>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "core/body_judge.h"
#include "core/fs_util.h"
#include "core/http_transfer.h"
#include "core/path_lock.h"
#include "core/side_file.h"
#include "core/log.h"
#include "core/services.h"
#include "core/text.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace ostrel {

namespace {

constexpr int kAttempts = 3;

// Side files that processes which died left beside the targets, found by one
// listing of each folder: a fresh install writes tens of thousands of files
// into a few hundred folders, and listing a folder per file would grow with
// the square of their number. Each target's own are removed before it is
// first fetched, as remove_stale_side_files does for one target.
class StaleSideFiles {
 public:
  void clear_for(const fs::path& target) {
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (listed_.insert(dir.native()).second) list(dir);
    if (by_target_.empty()) return;
    auto found = by_target_.find(key(dir, target.filename().native()));
    if (found == by_target_.end()) return;
    for (const auto& p : found->second) {
      std::error_code ec;
      if (fs::is_regular_file(fs::symlink_status(p, ec))) fs::remove(p, ec);
    }
    by_target_.erase(found);
  }

 private:
  void list(const fs::path& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      const std::string name = it->path().filename().string();
      const size_t at = name.rfind(".part-");
      if (at == std::string::npos || at == 0) continue;
      auto owner = side_file_owner(name);
      if (!owner || platform::process_alive(*owner)) continue;
      by_target_[key(dir, name.substr(0, at))].push_back(it->path());
    }
  }

  static std::string key(const fs::path& dir, const std::string& file_name) {
    return dir.native() + '\0' + file_name;
  }

  std::unordered_set<std::string> listed_;
  std::unordered_map<std::string, std::vector<fs::path>> by_target_;
};

}  // namespace

class DownloadEngine::Batch {
 public:
  // Jobs given whole are taken from here, each moved out as it starts; a
  // source's are drawn as they start.
  std::vector<DownloadJob> jobs;
  std::unique_ptr<JobSource> source;
  size_t total = 0;
  BatchOptions opts;
  // A memory fetch: one job without a file.
  bool memory = false;
  uint64_t max_body = 0;
  Answer answer;
  std::chrono::steady_clock::time_point memory_deadline{};
  // Under the engine's mutex.
  size_t done = 0;
  bool ended = false;
  std::optional<Error> error;

  // A job that did not arrive, in the batch's words.
  Error failed(const DownloadJob& j, const Error& cause) const {
    if (opts.failure_text) return fail(cause.kind, opts.failure_text(j, cause));
    return fail(cause.kind, "Не удалось скачать " + clipped(j.url, kQuotedArgumentBytes) + ": " + cause.message);
  }
};

struct DownloadEngine::Item {
  std::shared_ptr<Batch> batch;
  size_t index = 0;  // its place in the batch
  DownloadJob job;   // its own: it goes when it ends
  bool drawn = false;  // just drawn from a source: not yet asked of the batch's checks
  int attempt = 1;
  int hop = 0;
  std::string redirected;  // where the redirects so far lead; empty before the first
  // A small document's end, all its tries included; set at its first start.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // Another download in this process held the destination: it may have put
  // the file there meanwhile.
  bool waited = false;
  const std::string& url() const { return hop == 0 ? job.url : redirected; }
};

namespace {

bool large_job(const DownloadJob& j) { return j.size && *j.size >= kLargeFile; }

// What a destination was when a transfer to it began: a file judged then is
// judged again only once something else has changed it.
struct FileStamp {
  bool exists = false;
  uint64_t size = 0;
  fs::file_time_type time{};
  static FileStamp of(const fs::path& p) {
    FileStamp s;
    std::error_code ec;
    s.size = fs::file_size(p, ec);
    if (ec) return s;
    s.time = fs::last_write_time(p, ec);
    s.exists = !ec;
    return s;
  }
  bool operator==(const FileStamp&) const = default;
};

// The presence check of a batch's jobs: by size alone where the batch trusts it.
bool in_place(const DownloadJob& j, const DownloadEngine::BatchOptions& opts) {
  if (opts.replacing) return false;
  return present_and_right(j.destination, opts.trust_size ? ExpectedBody{j.size} : j.expected());
}

}  // namespace

// One transfer in flight on the engine's thread.
struct DownloadEngine::Running {
  Transfer t;
  Item item;
  std::unique_ptr<SideFile> side;
  std::optional<BodyJudge> judge;
  HttpSink sink;
  bool judged_out = false;    // the judge stopped the body: it cannot be the file
  bool write_failed = false;  // a side-file write failed: no further attempt
  FileStamp before;           // the destination as this transfer began
  std::shared_ptr<std::mutex> lock;  // keeps other downloads in this process off the destination
  std::unique_lock<std::mutex> held;

  void discard() {
    if (side) side->discard();
  }
};

// The engine thread's own state.
class DownloadEngine::Driver {
 public:

  Driver(CURLM* multi, const HttpClient& client) : multi_(multi), client_(client) {}

  CURLM* multi_;
  const HttpClient& client_;
  // Documents, large files and jobs met again (another attempt, a
  // redirect's next hop, a busy destination) wait as items: documents are
  // taken first, as a stage that fetches one waits on it to plan, then large
  // files, which take longest. The small files of a batch are taken in their
  // order from the batch itself, so that a batch of tens of thousands of
  // files queues no copy of each.
  std::deque<Item> documents_, large_, small_;
  struct Pending {
    std::shared_ptr<Batch> batch;
    size_t next = 0;  // the batch's next small job not yet taken
  };
  std::deque<Pending> pending_;
  std::vector<Pending> dry_;  // sources that gave fewer jobs than they counted, with how many they gave
  std::vector<Item> blocked_;  // destinations another download is writing
  std::vector<std::unique_ptr<Running>> active_;
  std::vector<CURL*> idle_;  // handles kept for their warm state
  StaleSideFiles stale_;
  size_t running = 0;
  StreamWindow window;
  const bool multiplexes = http2_available();

  static bool http2_available() {
    const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
    return v && (v->features & CURL_VERSION_HTTP2);
  }

  // What an ended transfer says of its connection.
  void learn(CURL* h, CURLcode rc) {
    if (rc == CURLE_HTTP2 || rc == CURLE_HTTP2_STREAM) {
      window.stream_failed();
      return;
    }
    long version = 0;
    if (rc == CURLE_OK && curl_easy_getinfo(h, CURLINFO_HTTP_VERSION, &version) == CURLE_OK &&
        version >= CURL_HTTP_VERSION_2_0)
      window.multiplexed_answer();
  }

  ~Driver() {
    for (auto& r : active_) {
      if (!r) continue;
      curl_multi_remove_handle(multi_, r->t.h);
      r->discard();
      curl_easy_cleanup(r->t.h);
    }
    for (CURL* h : idle_) curl_easy_cleanup(h);
  }

  std::deque<Item>& queue_of(const Item& it) {
    return it.batch->memory ? documents_ : large_job(it.job) ? large_ : small_;
  }

  // Ahead of the jobs not yet taken.
  void queue_again(Item it) { queue_of(it).push_front(std::move(it)); }

  // Every job of a batch just posted, behind those queued before.
  void queue(std::shared_ptr<Batch> b) {
    Pending p{std::move(b), 0};
    if (p.batch->source) {
      pending_.push_back(std::move(p));
      return;
    }
    auto& jobs = p.batch->jobs;
    if (p.batch->memory) {
      documents_.push_back(item_of(p.batch, 0));
      return;
    }
    for (size_t i = 0; i < jobs.size(); ++i)
      if (large_job(jobs[i])) large_.push_back(item_of(p.batch, i));
    p.next = next_small(*p.batch, 0);
    if (p.next < jobs.size()) pending_.push_back(std::move(p));
  }

  // A job given whole, moved out of its batch; its size stays behind, so
  // that the large ones are still known.
  static Item item_of(const std::shared_ptr<Batch>& b, size_t i) {
    Item it;
    it.batch = b;
    it.index = i;
    it.job = std::move(b->jobs[i]);
    return it;
  }

  static size_t next_small(const Batch& b, size_t from) {
    while (from < b.jobs.size() && large_job(b.jobs[from])) ++from;
    return from;
  }

  bool has_queued() const {
    return !documents_.empty() || !large_.empty() || !small_.empty() || !pending_.empty();
  }

  // Nothing when a source has run dry before its count.
  std::optional<Item> take() {
    for (auto* q : {&documents_, &large_, &small_}) {
      if (q->empty()) continue;
      Item it = std::move(q->front());
      q->pop_front();
      return it;
    }
    Pending& p = pending_.front();
    if (Batch& b = *p.batch; b.source) {
      std::optional<DownloadJob> j = p.next < b.total ? b.source->next() : std::nullopt;
      if (!j) {
        dry_.push_back({std::move(p.batch), p.next});
        pending_.pop_front();
        return std::nullopt;
      }
      Item it;
      it.batch = p.batch;
      it.index = p.next++;
      it.job = std::move(*j);
      it.drawn = true;
      if (p.next >= b.total) pending_.pop_front();
      return it;
    }
    Item it = item_of(p.batch, p.next);
    p.next = next_small(*p.batch, p.next + 1);
    if (p.next >= p.batch->jobs.size()) {
      // Every job is moved out: what is left of them goes.
      std::vector<DownloadJob>().swap(p.batch->jobs);
      pending_.pop_front();
    }
    return it;
  }

  // Drops the jobs not yet taken of batches that ended. Under the engine's mutex.
  void forget_ended() {
    std::erase_if(pending_, [](const Pending& p) { return p.batch->ended; });
  }

  CURL* handle() {
    if (!idle_.empty()) {
      CURL* h = idle_.back();
      idle_.pop_back();
      return h;
    }
    return curl_easy_init();
  }

  // The item stays the caller's when it does not start.
  Status start(Item& item, std::shared_ptr<std::mutex> lock, std::unique_lock<std::mutex> held) {
    Batch& b = *item.batch;
    auto r = std::make_unique<Running>();
    Running* run = r.get();
    if (b.memory) {
      r->t.collect = &b.answer.body;
      r->t.collect->clear();
      r->t.max_body = b.max_body;
    } else {
      const DownloadJob& j = item.job;
      std::error_code ec;
      if (j.destination.has_parent_path()) {
        fs::create_directories(j.destination.parent_path(), ec);
        if (ec) return fail(ErrorKind::Io, io_error_text(j.destination.parent_path(), ec));
      }
      if (item.attempt == 1 && item.hop == 0) stale_.clear_for(j.destination);
      r->side = std::make_unique<SideFile>(j.destination);
      if (Status opened = r->side->open(); !opened) return fail(ErrorKind::Io, opened.error());
      r->judge.emplace(j.expected(), j.max_unsized);
      r->before = FileStamp::of(j.destination);
      r->sink = [run, &on_bytes = b.opts.on_bytes](std::string_view chunk, std::optional<uint64_t> total) {
        // Past its bound the body cannot be the file: stop reading it.
        if (!run->judge->admit(chunk)) {
          run->judged_out = true;
          return false;
        }
        if (!run->side->write(chunk)) {
          run->write_failed = true;
          return false;
        }
        if (on_bytes) on_bytes(run->judge->received(), total);
        return true;
      };
      r->t.sink = &r->sink;
      r->lock = std::move(lock);
      r->held = std::move(held);
    }
    CURL* h = handle();
    if (!h) return fail("не удалось создать HTTP-запрос");
    if (!item.deadline && (b.memory || item.job.small_document()))
      item.deadline = b.memory ? b.memory_deadline : client_.document_deadline();
    r->item = std::move(item);
    // The same handle serves transfer after transfer, keeping its state warm.
    curl_easy_reset(h);
    if (const auto& deadline = r->item.deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      client_.configure_easy(h, TimeLimit::Document, static_cast<long>(left.count()));
    } else {
      client_.configure_easy(h, TimeLimit::Stall);
    }
    if (multiplexes) {
      // Onto a connection that multiplexes, once one is known, rather than a new one.
      curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
      curl_easy_setopt(h, CURLOPT_PIPEWAIT, 1L);
    }
    curl_easy_setopt(h, CURLOPT_URL, r->item.url().c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_PRIVATE, run);
    r->t.attach(h);
    curl_multi_add_handle(multi_, h);
    active_.push_back(std::move(r));
    ++running;
    return {};
  }

  std::unique_ptr<Running> detach(Running* r) {
    curl_multi_remove_handle(multi_, r->t.h);
    --running;
    for (auto& a : active_) {
      if (a.get() != r) continue;
      std::unique_ptr<Running> own = std::move(a);
      std::swap(a, active_.back());
      active_.pop_back();
      idle_.push_back(own->t.h);
      return own;
    }
    return nullptr;
  }
};

DownloadEngine::DownloadEngine(const HttpClient& client) : client_(client.with_engine(this)) {}

DownloadEngine::~DownloadEngine() {
  {
    std::lock_guard lk(mu_);
    stop_ = true;
    for (auto& b : live_) {
      if (!b->ended) {
        b->ended = true;
        b->error = fail(ErrorKind::Canceled, "загрузка прервана");
      }
    }
    live_.clear();
  }
  if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
  if (thread_.joinable()) thread_.join();
  if (multi_) curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

void DownloadEngine::ensure_thread() {
  // Under mu_. The library is loaded at the first transfer: a launch that
  // finds every file in place makes none.
  if (thread_.joinable() || failed_thread_) return;
  if (!client_.prepare().ok() || !(multi_ = curl_multi_init())) {
    failed_thread_ = true;
    return;
  }
  CURLM* m = static_cast<CURLM*>(multi_);
  curl_multi_setopt(m, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
  curl_multi_setopt(m, CURLMOPT_MAX_CONCURRENT_STREAMS, static_cast<long>(kMaxStreams));
  curl_multi_setopt(m, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(kMaxTransfers));
  curl_multi_setopt(m, CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(kMaxTransfers));
  curl_multi_setopt(m, CURLMOPT_MAXCONNECTS, static_cast<long>(kMaxTransfers));
  thread_ = std::thread([this] { run(); });
}

void DownloadEngine::end_batch(Batch& b, const std::optional<Error>& error) {
  if (b.ended) return;
  b.ended = true;
  b.error = error;
  std::erase_if(live_, [&](const auto& p) { return p.get() == &b; });
  if (error && !b.opts.independent) {
    // One stage failed: the job is over, the others stop with its text.
    for (auto& other : live_) {
      other->ended = true;
      other->error = error;
    }
    live_.clear();
  }
  ended_.notify_all();
}

size_t DownloadEngine::queued(const Batch& batch) { return batch.total; }

std::shared_ptr<DownloadEngine::Batch> DownloadEngine::submit(std::vector<DownloadJob> jobs, BatchOptions opts) {
  auto b = std::make_shared<Batch>();
  b->opts = std::move(opts);
  for (DownloadJob& j : jobs) j.url = RequestPolicy::address(j.url);
  if (b->opts.refuse_job) {
    for (const DownloadJob& j : jobs) {
      if (auto refused = b->opts.refuse_job(j)) {
        b->ended = true;
        b->error = std::move(refused);
        return b;
      }
    }
  }
  // Asked once a job, before the engine's thread or the HTTP library is
  // started: a launch that finds every file in place starts neither. A batch
  // that hears each job's outcome by its place asks on the engine's thread.
  if (!b->opts.on_job) std::erase_if(jobs, [&](const DownloadJob& j) { return in_place(j, b->opts); });
  b->jobs = std::move(jobs);
  b->total = b->jobs.size();
  std::lock_guard lk(mu_);
  if (!post(b)) return b;
  const RequestPolicy policy{client_.options().max_redirects, b->opts.allow};
  for (size_t i = 0; i < b->jobs.size(); ++i) {
    const DownloadJob& j = b->jobs[i];
    if (auto refused = policy.refuse_first(j.url)) {
      end_batch(*b, b->failed(j, *refused));
      return b;
    }
  }
  posted_.push_back(b);
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
  return b;
}

std::shared_ptr<DownloadEngine::Batch> DownloadEngine::submit(std::unique_ptr<JobSource> source, BatchOptions opts) {
  auto b = std::make_shared<Batch>();
  b->opts = std::move(opts);
  b->total = source ? source->count() : 0;
  b->source = std::move(source);
  std::lock_guard lk(mu_);
  if (!post(b)) return b;
  posted_.push_back(b);
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
  return b;
}

bool DownloadEngine::post(const std::shared_ptr<Batch>& b) {
  if (b->total == 0) {
    b->ended = true;
    return false;
  }
  ensure_thread();
  if (failed_thread_) {
    b->ended = true;
    b->error = fail(ErrorKind::Network, "не удалось создать HTTP-клиент");
    return false;
  }
  live_.push_back(b);
  return true;
}

Status DownloadEngine::wait(Batch& b, const std::function<void(size_t)>& on_done) {
  std::unique_lock lk(mu_);
  size_t told = 0;
  for (;;) {
    const size_t done = b.done;
    const bool ended = b.ended;
    if (on_done && told < done) {
      lk.unlock();
      while (told < done) on_done(++told);
      lk.lock();
      continue;
    }
    if (ended) break;
    ended_.wait(lk);
  }
  if (b.error) return *b.error;
  return {};
}

Result<DownloadEngine::Answer> DownloadEngine::fetch(const std::string& url, uint64_t max_body,
                                                     std::chrono::steady_clock::time_point deadline) {
  auto b = std::make_shared<Batch>();
  b->memory = true;
  b->max_body = max_body;
  b->memory_deadline = deadline;
  b->opts.independent = true;  // a document that is missing is the caller's to judge
  DownloadJob job;
  job.url = RequestPolicy::address(url);
  b->jobs.push_back(std::move(job));
  b->total = 1;
  {
    std::lock_guard lk(mu_);
    ensure_thread();
    if (failed_thread_) return fail(ErrorKind::Network, "не удалось создать HTTP-клиент");
    live_.push_back(b);
    posted_.push_back(b);
    curl_multi_wakeup(static_cast<CURLM*>(multi_));
  }
  OSTREL_CHECK(wait(*b));
  return std::move(b->answer);
}

void DownloadEngine::cancel(const std::string& why) {
  {
    std::lock_guard lk(mu_);
    for (auto& b : live_) {
      b->ended = true;
      b->error = fail(ErrorKind::Canceled, why);
    }
    live_.clear();
    ended_.notify_all();
  }
  if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

// Outcomes are told outside the mutex: on_job runs the caller's code.
void DownloadEngine::finished(const Item& it, const Status& outcome) {
  Batch& b = *it.batch;
  if (b.opts.on_job) b.opts.on_job(it.index, outcome);
  std::lock_guard lk(mu_);
  if (b.ended) return;
  if (!outcome.ok() && !b.opts.on_job) {
    end_batch(b, Error{outcome.error(), outcome.kind()});
    return;
  }
  if (++b.done == b.total) end_batch(b, std::nullopt);
  ended_.notify_all();
}

void DownloadEngine::schedule(Driver& d) {
  // Transfers of batches that ended (a failure elsewhere, a cancel) stop now.
  for (size_t i = 0; i < d.active_.size();) {
    Running* r = d.active_[i].get();
    bool gone;
    {
      std::lock_guard lk(mu_);
      gone = r->item.batch->ended;
    }
    if (!gone) {
      ++i;
      continue;
    }
    auto own = d.detach(r);
    own->discard();
  }
  {
    std::lock_guard lk(mu_);
    d.forget_ended();
  }
  // Blocked jobs are tried again each round.
  for (auto& it : d.blocked_) d.queue_again(std::move(it));
  d.blocked_.clear();

  while (d.running < d.window.size() && d.has_queued()) {
    std::optional<Item> taken = d.take();
    if (!taken) {
      for (auto& p : d.dry_) {
        std::lock_guard lk(mu_);
        p.batch->total = p.next;
        if (p.batch->done == p.next) end_batch(*p.batch, std::nullopt);
      }
      d.dry_.clear();
      continue;
    }
    Item& it = *taken;
    Batch& b = *it.batch;
    {
      std::lock_guard lk(mu_);
      if (b.ended) continue;
    }
    if (b.memory) {
      if (Status s = d.start(it, nullptr, {}); !s.ok()) finished(it, s);
      continue;
    }
    if (it.drawn) {
      // A source's job meets the checks a batch given whole meets at its submit.
      it.drawn = false;
      it.job.url = RequestPolicy::address(it.job.url);
      std::optional<Error> refused = b.opts.refuse_job ? b.opts.refuse_job(it.job) : std::nullopt;
      if (!refused) {
        const RequestPolicy policy{client_.options().max_redirects, b.opts.allow};
        if (auto no = policy.refuse_first(it.job.url))
          refused = b.failed(it.job, *no);
      }
      if (refused) {
        finished(it, *refused);
        continue;
      }
    }
    const DownloadJob& j = it.job;
    auto lock = lock_for_path(j.destination);
    std::unique_lock<std::mutex> held(*lock, std::try_to_lock);
    if (!held) {
      it.waited = true;
      d.blocked_.push_back(std::move(it));
      continue;
    }
    if ((it.waited || b.opts.on_job) && it.attempt == 1 && it.hop == 0 && in_place(j, b.opts)) {
      // finished by another one meanwhile
      finished(it, {});
      continue;
    }
    if (Status s = d.start(it, std::move(lock), std::move(held)); !s.ok()) finished(it, s);
  }
}

void DownloadEngine::follow_redirect(Driver& d, Running& r, Item it, const std::string& to) {
  Batch& b = *it.batch;
  const std::string next = RequestPolicy::address(to);
  r.discard();
  r.held = {};
  const RequestPolicy policy{client_.options().max_redirects, b.opts.allow};
  if (auto refused = policy.refuse_hop(it.hop, next)) {
    finished(it, b.memory ? *refused : b.failed(it.job, *refused));
    return;
  }
  it.redirected = next;
  ++it.hop;
  d.queue_again(std::move(it));
}

void DownloadEngine::finish_in_memory(Running& r, const Item& it, int rc, long status) {
  Batch& b = *it.batch;
  const auto code = static_cast<CURLcode>(rc);
  if (r.t.too_large) {
    finished(it, fail(ErrorKind::Integrity, "ответ больше " + bytes_genitive_ru(b.max_body)));
  } else if (code != CURLE_OK && !r.t.ended_for_status(code)) {
    finished(it, network_failure(r.t.h, code, r.t.errbuf, TimeLimit::Document, client_.options(), it.url()));
  } else {
    b.answer.status = status;
    if (status < 200 || status > 299) b.answer.body.clear();
    finished(it, {});
  }
}

void DownloadEngine::finish_to_file(Driver& d, Running& r, Item it, int rc, long status) {
  Batch& b = *it.batch;
  const auto code = static_cast<CURLcode>(rc);
  const DownloadJob& j = it.job;
  if (r.write_failed) {
    std::string why = r.side->failure();
    r.discard();
    finished(it, fail(ErrorKind::Io, why));
    return;
  }
  const long bad = r.t.bad_status ? r.t.bad_status : ((status < 200 || status > 299) ? status : 0);
  std::optional<Error> cause;
  if (r.judged_out) cause = r.judge->verdict();
  else if (bad && (code == CURLE_OK || code == CURLE_WRITE_ERROR)) cause = status_failure(it.url(), bad);
  else if (code != CURLE_OK)
    cause = network_failure(r.t.h, code, r.t.errbuf, it.deadline ? TimeLimit::Document : TimeLimit::Stall,
                            client_.options(), it.url());
  else cause = r.judge->verdict();
  if (cause) {
    r.discard();
    if (it.attempt >= kAttempts || (it.deadline && std::chrono::steady_clock::now() >= *it.deadline)) {
      finished(it, b.failed(j, *cause));
      return;
    }
    it.redirected.clear();
    it.hop = 0;
    ++it.attempt;
    r.held = {};
    d.queue_again(std::move(it));
    return;
  }
  // A file another launcher has put there meanwhile is kept: the game may
  // use it already. One that was there before is known to be wrong.
  const bool replacing = b.opts.replacing;
  Status committed = r.side->commit([&](const fs::path& p) {
    return !replacing && !(FileStamp::of(p) == r.before) && present_and_right(p, j.expected());
  });
  r.held = {};
  finished(it, committed.ok() ? committed : fail(ErrorKind::Io, committed.error()));
}

void DownloadEngine::run() {
  CURLM* multi = static_cast<CURLM*>(multi_);
  Driver d(multi, client_);
  for (;;) {
    {
      std::lock_guard lk(mu_);
      while (!posted_.empty()) {
        d.queue(std::move(posted_.front()));
        posted_.pop_front();
      }
      if (stop_) break;
    }
    schedule(d);

    if (d.running > 0) {
      int still = 0;
      CURLMcode mc = curl_multi_perform(multi, &still);
      if (mc != CURLM_OK) {
        diag(std::string("сеть: ") + curl_multi_strerror(mc));
        cancel("сбой сетевой библиотеки");
        continue;
      }
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Running* raw = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&raw));
        const CURLcode rc = msg->data.result;
        long status = 0;
        curl_easy_getinfo(raw->t.h, CURLINFO_RESPONSE_CODE, &status);
        char* redirect = nullptr;
        curl_easy_getinfo(raw->t.h, CURLINFO_REDIRECT_URL, &redirect);
        const std::string next = redirect ? redirect : "";
        d.learn(raw->t.h, rc);
        std::unique_ptr<Running> r = d.detach(raw);
        Item it = std::move(r->item);
        if (rc == CURLE_OK && is_redirect(status) && !next.empty()) follow_redirect(d, *r, std::move(it), next);
        else if (it.batch->memory) finish_in_memory(*r, it, rc, status);
        else finish_to_file(d, *r, std::move(it), rc, status);
      }
    }
    // Transfers that ended this pass may have left room for queued jobs (a
    // next attempt, a redirect's next hop): fill it at once, not after the
    // poll's timeout. Otherwise posts and cancels wake the poll; jobs waiting
    // on a destination lock are tried again soon.
    if (d.running < d.window.size() && d.has_queued()) continue;
    curl_multi_poll(multi, nullptr, 0, d.blocked_.empty() ? 1000 : 20, nullptr);
  }
}

}  // namespace ostrel
