/*
 * Runs queued jobs on threads started on demand; submit, worker and the destructor share the
 * queue, idle count and stop flag under one mutex.
 */
#include "core/thread_pool.h"

namespace ostrel {

ThreadPool::ThreadPool(std::string name, size_t max_threads) : name_(std::move(name)), max_(max_threads) {}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lk(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
}

void ThreadPool::submit(std::function<void()> job) {
  std::lock_guard lk(mu_);
  jobs_.push_back(std::move(job));
  // A notified worker stays in idle_ until it wakes, so idle workers are compared with all waiting
  // jobs: one idle and two queued starts a thread.
  if (idle_ < jobs_.size() && threads_.size() < max_) threads_.emplace_back([this] { worker(); });
  cv_.notify_one();
}

void ThreadPool::worker() {
  std::unique_lock lk(mu_);
  while (true) {
    ++idle_;
    cv_.wait(lk, [&] { return stop_ || !jobs_.empty(); });
    --idle_;
    // An empty queue is required to leave, so jobs already queued still run before the
    // destructor's join returns.
    if (jobs_.empty()) return;  // stopping
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lk.unlock();
    job();
    lk.lock();
  }
}

}  // namespace ostrel
