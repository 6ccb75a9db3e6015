#include "game/repair.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <numeric>
#include <set>
#include <system_error>
#include <thread>

#include "core/digest.h"
#include "core/download_engine.h"
#include "core/http.h"
#include "core/instance_json.h"
#include "core/running_games.h"
#include "core/json_record.h"
#include "core/services.h"
#include "core/text.h"
#include "game/assets.h"
#include "game/download_many.h"
#include "game/libraries.h"
#include "game/safe_path.h"
#include "game/version_list.h"
#include "game/version_profile.h"
#include "platform/files.h"
#include "platform/target.h"

namespace ostrel::game {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxChain = 6;

std::optional<std::string> text_of(const Json& j, const char* key) {
  if (!j.is_object()) return std::nullopt;
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<uint64_t> size_of(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  auto it = j.find("size");
  if (it == j.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<uint64_t>();
}

// URL, size and SHA-1 of a download object; all empty for anything else.
RepairFile described_file(const std::optional<Json>& value, fs::path path) {
  RepairFile f;
  f.path = std::move(path);
  if (value && value->is_object()) {
    f.url = text_of(*value, "url").value_or("");
    f.size = size_of(*value);
    f.sha1 = text_of(*value, "sha1");
  }
  return f;
}

DownloadJob job_of(const RepairFile& f) { return {f.size, f.url, f.path, f.sha1}; }

// The id's version JSON compared with the manifest's SHA-1 when Mojang lists
// it, and fetched again when it differs or is missing. The old file stays
// until the new one has matched.
void check_version_json(const fs::path& game_dir, const std::string& id, const Json* manifest,
                        const HttpClient& client, RepairReport& report) {
  const Json* versions = manifest ? json_at(*manifest, "/versions") : nullptr;
  if (!versions || !versions->is_array()) return;
  const Json* entry = nullptr;
  for (const auto& v : *versions) {
    if (v.is_object() && text_of(v, "id") == id) {
      entry = &v;
      break;
    }
  }
  if (!entry) return;
  auto url = text_of(*entry, "url");
  auto sha1 = text_of(*entry, "sha1");
  if (!url || !sha1) return;
  ++report.checked;
  const fs::path path = version_json_path(game_dir, id);
  if (file_sha1_hex(path) == *sha1) return;
  ++report.corrupt;
  // A body past a document's size is no profile.
  DownloadJob job{std::nullopt, *url, path, *sha1};
  job.max_unsized = kMaxCollectedBody;
  Status got = download_one(client, job, {.replacing = true});
  if (got.ok()) {
    ++report.repaired;
  } else {
    report.failed.push_back(id + ".json: " + got.error());
  }
}

// The chain from the version up its parents, each version JSON settled
// against the manifest before it is read.
Result<std::vector<std::string>> version_chain(const fs::path& game_dir, const std::string& id, const Json* manifest,
                                               const HttpClient& client, RepairReport& report) {
  std::vector<std::string> chain{id};
  while (true) {
    check_version_json(game_dir, chain.back(), manifest, client, report);
    if (chain.size() >= kMaxChain) break;
    OSTREL_TRY(Json j, read_json_file(version_json_path(game_dir, chain.back())));
    auto parent = text_of(j, "inheritsFrom");
    if (!parent) break;
    // The id names a folder under `versions`; it comes from the file, so it is checked.
    OSTREL_CHECK(check_version_id(*parent));
    chain.push_back(std::move(*parent));
  }
  return chain;
}

}  // namespace

OrderedJson RepairReport::to_json() const {
  return json_record({
      {"versionId", version_id},
      {"checked", checked},
      {"corrupt", corrupt},
      {"missing", missing},
      {"repaired", repaired},
      {"failed", failed},
      {"localMissing", local_missing},
  });
}

std::optional<Json> chain_pointer_lookup(const fs::path& game_dir, const std::vector<std::string>& chain,
                                         std::string_view pointer) {
  for (const auto& id : chain) {
    auto j = read_json_file(version_json_path(game_dir, id));
    if (!j) continue;
    if (const Json* v = json_at(*j, pointer)) return *v;
  }
  return std::nullopt;
}

namespace {

constexpr size_t kHashBuffer = 256 * 1024;

// One verification worker's own buffer and digest, reused file after file.
class Hasher {
 public:
  // file_matches with one open and one status call per file, and no allocation.
  bool matches(const RepairFile& f) {
    platform::FileReader in(f.path);
    if (in.error()) return false;  // missing, not a regular file, unreadable
    const uint64_t size = in.size();
    if (f.size && size != *f.size) return false;  // no hashing when the size already tells
    if (!f.sha1) return size > 0;
    auto actual = hash(in);
    return actual && actual->size() == f.sha1->size() && iequals_ascii(*actual, *f.sha1);
  }

  std::optional<std::string> hash(platform::FileReader& in) {
    for (;;) {
      const long n = in.read(buf_.data(), buf_.size());
      if (n < 0) {
        (void)digest_.hex();  // starts the digest over
        return std::nullopt;
      }
      if (n == 0) return digest_.hex();
      digest_.update(std::string_view(buf_.data(), static_cast<size_t>(n)));
    }
  }

 private:
  std::vector<char> buf_ = std::vector<char>(kHashBuffer);
  DigestStream digest_{DigestStream::Kind::Sha1};
};

}  // namespace

std::optional<std::string> file_sha1_hex(const fs::path& path) {
  platform::FileReader in(path);
  if (in.error()) return std::nullopt;
  Hasher h;
  return h.hash(in);
}

bool file_matches(const RepairFile& f) {
  Hasher h;
  return h.matches(f);
}

unsigned verify_worker_count(unsigned processors) {
  if (processors == 0) return 4;
  return std::clamp(processors, 2u, 8u);
}

Verified verify_files(const std::vector<RepairFile>& list, const std::function<std::optional<RepairFile>()>& more,
                      size_t more_count, ProgressReporter& progress, unsigned workers) {
  const size_t listed = list.size();
  const size_t n = listed + more_count;
  const double denominator = n == 0 ? 1.0 : static_cast<double>(n);
  auto label = [n](size_t count) {
    return "Проверка файлов (" + std::to_string(count) + "/" + std::to_string(n) + ")…";
  };
  // Largest first, each worker taking the next file when it is free: the
  // bytes, not the count of files, even out between the workers. The source's
  // files come after.
  std::vector<size_t> order(listed);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return list[a].size.value_or(0) > list[b].size.value_or(0); });
  std::atomic<size_t> next{0};
  std::atomic<size_t> tested{0};
  std::mutex source;
  std::vector<Verified> found(workers);
  {
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    for (unsigned k = 0; k < workers; ++k) {
      threads.emplace_back([&, k] {
        Hasher hasher;
        using Clock = std::chrono::steady_clock;
        // The reporter throttles too; this spares it a lock and a label per file.
        auto last = Clock::now() - std::chrono::seconds(1);
        auto tested_one = [&] {
          const size_t count = tested.fetch_add(1, std::memory_order_relaxed) + 1;
          if (count == n) return;  // the last update is sent once all have ended
          const auto now = Clock::now();
          if (now - last < std::chrono::milliseconds(120)) return;
          last = now;
          progress.emit_throttled("verify", label(count), 3.0 + 67.0 * static_cast<double>(count) / denominator, count,
                                  n, false);
        };
        for (size_t at; (at = next.fetch_add(1, std::memory_order_relaxed)) < listed;) {
          const size_t i = order[at];
          if (!hasher.matches(list[i])) found[k].bad.push_back(i);
          tested_one();
        }
        if (!more) return;
        for (;;) {
          std::optional<RepairFile> f;
          {
            std::lock_guard lk(source);
            f = more();
          }
          if (!f) break;
          if (!hasher.matches(*f)) found[k].bad_more.push_back(std::move(*f));
          tested_one();
        }
      });
    }
  }
  if (n > 0) progress.emit_throttled("verify", label(n), 70.0, n, n, true);
  Verified out;
  for (auto& f : found) {
    out.bad.insert(out.bad.end(), f.bad.begin(), f.bad.end());
    for (auto& m : f.bad_more) out.bad_more.push_back(std::move(m));
  }
  std::sort(out.bad.begin(), out.bad.end());
  return out;
}

std::vector<size_t> verify_files(const std::vector<RepairFile>& list, ProgressReporter& progress, unsigned workers) {
  return verify_files(list, {}, 0, progress, workers).bad;
}

std::vector<size_t> verify_files_blocking(const std::vector<RepairFile>& list, ProgressReporter& progress) {
  return verify_files(list, progress, verify_worker_count(std::thread::hardware_concurrency()));
}

Result<RepairReport> repair_version_files(const fs::path& game_dir, std::string_view version,
                                          ProgressReporter& progress, TaskRuntime& runtime) {
  const std::string wanted = trim_unicode(version);
  auto found = find_version_dir(game_dir, wanted);
  if (!found)
    return fail("Эта версия ещё не скачана — запустите установку, и лаунчер скачает все файлы сам.");
  RepairReport report;
  report.version_id = *found;
  OSTREL_TRY(HttpClient plain, http_client());
  // The manifest, the index and every file fetched again share one engine and its connections.
  DownloadEngine engine(plain);
  const HttpClient& client = engine.client();
  progress.emit("profile", "Сверка профилей версии с манифестом Mojang…", 1, 0, 0);

  // Without the manifest the version JSONs are left as they are.
  auto manifest = fetch_version_manifest(client);
  OSTREL_TRY(std::vector<std::string> chain,
             version_chain(game_dir, report.version_id, manifest ? &*manifest : nullptr, client, report));

  OSTREL_TRY(VersionProfile profile, resolve_profile(game_dir, report.version_id, 0));

  auto list = std::make_shared<std::vector<RepairFile>>();
  if (auto client_jar = chain_pointer_lookup(game_dir, chain, "/downloads/client"))
    list->push_back(described_file(client_jar, version_jar_path(game_dir, profile.jar)));

  OSTREL_TRY(LibrarySelection libs, select_libraries(profile, game_dir, platform::current_target()));
  report.local_missing = libs.missing;
  const std::set<fs::path> natives(libs.native_jars.begin(), libs.native_jars.end());
  for (auto& job : libs.jobs) {
    RepairFile f{job.size, std::move(job.url), std::move(job.destination), std::move(job.sha1), false};
    f.native = natives.count(f.path) > 0;
    list->push_back(std::move(f));
  }

  // The index is settled first: the object list is read from it.
  if (!valid_file_name(profile.assets)) return fail("Недопустимый путь: " + profile.assets);
  const fs::path assets_root = game_dir / "assets";
  const fs::path index_path = assets_root / "indexes" / (profile.assets + ".json");
  if (auto index_value = chain_pointer_lookup(game_dir, chain, "/assetIndex")) {
    ++report.checked;
    RepairFile index = described_file(index_value, index_path);
    if (!index.url.empty() && !file_matches(index)) {
      ++(regular_file(index_path) ? report.corrupt : report.missing);
      DownloadJob job = job_of(index);
      job.max_unsized = kMaxCollectedBody;  // a small document, whatever its size says
      Status got = download_one(client, job, {.replacing = true});
      if (got.ok()) {
        ++report.repaired;
      } else {
        report.failed.push_back(profile.assets + ".json: " + got.error());
      }
    }
  }
  // The objects are checked as they are read from the index, none held but the bad ones.
  OSTREL_TRY(std::optional<AssetObjects> objects,
             AssetObjects::read(index_path, assets_root, service_url(Service::Resources)));
  std::function<std::optional<RepairFile>()> more;
  size_t more_count = 0;
  if (objects) {
    more_count = objects->count();
    more = [&objects]() -> std::optional<RepairFile> {
      auto job = objects->next();
      if (!job) return std::nullopt;
      std::string hash = job->destination.filename().string();
      return RepairFile{job->size, std::move(job->url), std::move(job->destination), std::move(hash), false};
    };
  }
  report.checked += list->size() + more_count;

  std::shared_ptr<const std::vector<RepairFile>> shared = list;
  OSTREL_TRY(Verified verified,
             runtime.run_blocking<Verified>([shared, &more, more_count, &progress]() -> Result<Verified> {
               return verify_files(*shared, more, more_count, progress,
                                   verify_worker_count(std::thread::hardware_concurrency()));
             }));
  objects.reset();
  std::vector<RepairFile> bad;
  for (size_t i : verified.bad) bad.push_back((*shared)[i]);
  for (auto& f : verified.bad_more) bad.push_back(std::move(f));

  bool native_fetched = false;
  if (!bad.empty()) {
    const size_t total = bad.size();
    std::vector<DownloadJob> jobs;
    jobs.reserve(total);
    for (const RepairFile& f : bad) {
      ++(regular_file(f.path) ? report.corrupt : report.missing);
      jobs.push_back(job_of(f));
    }
    progress.emit_throttled("repair", "Перекачивание файлов (0/" + std::to_string(total) + ")…", 70, 0, total, true);
    // Nothing is deleted first: a file stays until its replacement has passed.
    size_t done = 0;
    download_each(std::move(jobs), client, [&](size_t k, const Status& outcome) {
      const RepairFile& f = bad[k];
      std::string error;
      if (!outcome.ok()) {
        error = outcome.error();
      } else if (!file_matches(f)) {
        error = "контрольная сумма не совпала и после повторной загрузки";
      }
      ++done;
      if (error.empty()) {
        ++report.repaired;
        native_fetched = native_fetched || f.native;
      } else {
        report.failed.push_back(f.path.filename().string() + ": " + error);
      }
      progress.emit_throttled("repair",
                              "Перекачивание файлов (" + std::to_string(done) + "/" + std::to_string(total) + ")…",
                              70.0 + 29.0 * static_cast<double>(done) / static_cast<double>(total), done, total,
                              done == total);
    });
  }

  // A client jar fetched again leaves the copy placed from it behind.
  if (Status placed = place_client_jar(game_dir, profile); !placed)
    report.failed.push_back(class_path_jar(game_dir, profile).filename().string() + ": " + placed.error());

  if (native_fetched) {
    // The next launch unpacks the natives again from the fresh jars.
    std::error_code ec;
    fs::remove_all(game_dir / "versions" / profile.id / "natives", ec);
  }
  progress.emit("done", "Проверка завершена", 100, 0, 0);
  return report;
}

Result<Answer> repair_instance(App& app, const std::filesystem::path& game, const std::string& version) {
  // Libraries and jars are shared between versions: a running game may use any of them.
  if (any_game_running(app, game)) return fail("Сначала закройте игру: файлы, которые она использует, нельзя заменить.");
  ProgressReporter progress(app, "repair-progress");
  OSTREL_TRY(RepairReport report, repair_version_files(game, version, progress, app.runtime()));
  return Answer::of(report.to_json());
}

}  // namespace ostrel::game
