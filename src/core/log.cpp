/*
 * Builds a diagnostic line whole, then writes and flushes it under a mutex, so lines from
 * different threads do not interleave. The stream is atomic because set_diag_stream takes no lock.
 */
#include "core/log.h"

#include <atomic>
#include <mutex>
#include <string>

namespace ostrel {
namespace {
std::atomic<std::FILE*> g_stream{stdout};
std::mutex g_mu;
}  // namespace

void set_diag_stream(std::FILE* stream) { g_stream = stream; }

void diag(std::string_view line) {
  std::lock_guard lk(g_mu);
  std::string s = "[ostrel] ";
  s.append(line);
  s.push_back('\n');
  std::fwrite(s.data(), 1, s.size(), g_stream.load());
  std::fflush(g_stream.load());
}

}  // namespace ostrel
