// A fixed number of jobs on a few threads: at the first failure no further job
// starts, and those already running are waited for, so nothing is still writing
// once the caller answers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/result.h"

namespace ostrel {

// `job(i)` runs for i in 0..count; `on_done(done, count)` follows each success
// (one at a time) while no job has failed. Answers the first failure.
Status run_jobs_in_parallel(size_t count, size_t width, const std::function<Status(size_t)>& job,
                            const std::function<void(uint64_t done, uint64_t total)>& on_done);

}  // namespace ostrel
