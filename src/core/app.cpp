/*
 * Events are turned into compact JSON on the calling thread and posted to the main loop, which
 * hands them to the sink, while tasks go to a worker pool kept apart from the blocking one.
 */
#include "core/app.h"

#include <thread>

namespace ostrel {

// hardware_concurrency() may answer 0, and then the floor of 64 holds; 16 hardware threads give
// 128 workers.
TaskRuntime::TaskRuntime()
    : workers_("worker", std::max<size_t>(64, std::thread::hardware_concurrency() * 8)), blocking_("blocking", 512) {}

void TaskRuntime::spawn(std::function<void()> task) { workers_.submit(std::move(task)); }

std::string describe_panic(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return std::string("task panicked: ") + ex.what();
  } catch (...) {
    return "task panicked";
  }
}

App::App(Parts parts) : parts_(std::move(parts)) {}

void App::emit(const std::string& event, const OrderedJson& payload) { emit_raw(event, dump_compact(payload)); }
void App::emit(const std::string& event, const Json& payload) { emit_raw(event, dump_compact(payload)); }

void App::emit_raw(const std::string& event, std::string payload_json) {
  EventSink* sink = parts_.events;
  // The closure owns its name and payload but only points at the sink, which must still exist when
  // the loop runs it.
  parts_.loop->post([sink, event, p = std::move(payload_json)] { sink->deliver(event, p); });
}

}  // namespace ostrel
