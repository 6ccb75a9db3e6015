/*
 * Workers take indexes from a shared counter under one mutex and run the job outside it. The same
 * mutex guards the count of successes and the first error, and all threads are joined before the
 * answer.
 */
#include "core/parallel_jobs.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ostrel {

Status run_jobs_in_parallel(size_t count, size_t width, const std::function<Status(size_t)>& job,
                            const std::function<void(uint64_t, uint64_t)>& on_done) {
  std::mutex mu;
  size_t next = 0;
  uint64_t done = 0;
  std::optional<std::string> first_error;
  auto worker = [&] {
    while (true) {
      size_t i;
      {
        std::lock_guard lk(mu);
        if (first_error || next >= count) return;
        i = next++;
      }
      Status s = job(i);
      std::lock_guard lk(mu);
      if (!s) {
        // Several running jobs may fail; the one that takes the mutex first is reported.
        if (!first_error) first_error = s.error();
        return;
      }
      ++done;
      // Called with the mutex held, so the counts arrive in rising order, but a slow callback
      // holds up the other workers.
      if (!first_error && on_done) on_done(done, count);
    }
  };
  std::vector<std::thread> threads;
  // Width 0 counts as 1, and there are no more threads than jobs: width 8 with 3 jobs starts 3,
  // and no jobs start none.
  for (size_t t = 0; t < std::min(std::max<size_t>(width, 1), count); ++t) threads.emplace_back(worker);
  for (auto& t : threads) t.join();
  if (first_error) return fail(*first_error);
  return {};
}

}  // namespace ostrel
