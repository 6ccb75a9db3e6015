/*
 * Reaches the desktop in two ways. open_detached spawns xdg-open with the null device on its
 * standard streams and leaves a detached thread to collect its exit. show_in_file_manager instead
 * calls the file manager over the session bus, through GIO functions that gio() looks up at run
 * time, and blocks until a reply, an error or the time limit.
 */
#include "platform/open.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "platform/module.h"
#include "platform/platform.h"

extern char** environ;

namespace ostrel::platform {

Status open_detached(const std::string& target) {
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
#endif
  // Its own session: closing the launcher's terminal does not take the browser along.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // Blocked and ignored signals survive an exec, so both are reset: the opener starts with nothing
  // blocked and with default actions.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);

  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(target.c_str()), nullptr};
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, program.c_str(), &fa, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // posix_spawnp returns the error number itself, so rc is used here and not errno. No child
  // exists in this case, so no thread is started.
  if (rc != 0) return fail(os_error_text(rc));
  // Not waited for by the caller; this thread only collects its exit so no
  // zombie stays behind.
  std::thread([pid] {
    // pid is captured by value because this thread may outlive the call that started it.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

namespace {

// The few GIO calls of ShowItems, loaded when first needed: a headless run
// never loads GIO.
struct Gio {
  using BusGet = void* (*)(int, void*, void**);
  using Call = void* (*)(void*, const char*, const char*, const char*, const char*, void*, const void*, int, int, void*,
                         void**);
  using VariantNew = void* (*)(const char*, ...);
  using Unref = void (*)(void*);
  using ToUri = char* (*)(const char*, const char*, void**);
  BusGet bus_get = nullptr;
  Call call = nullptr;
  VariantNew variant_new = nullptr;
  Unref variant_unref = nullptr, object_unref = nullptr, error_free = nullptr, free = nullptr;
  ToUri to_uri = nullptr;
  // True only when the library loaded and each pointer above was found; the pointers may be called
  // only then.
  bool ok = false;
};

const Gio& gio() {
  // The static is set up once, even with several threads calling, and a failed load is remembered
  // too: later calls do not try again.
  static const Gio g = [] {
    Gio g;
    auto lib = load_module("libgio-2.0.so.0");
    if (!lib) return g;
    // The chain stops at the first missing symbol, which leaves the later pointers null and ok
    // false.
    g.ok = bind_symbol(*lib, "g_bus_get_sync", g.bus_get) && bind_symbol(*lib, "g_dbus_connection_call_sync", g.call) &&
           bind_symbol(*lib, "g_variant_new", g.variant_new) && bind_symbol(*lib, "g_variant_unref", g.variant_unref) &&
           bind_symbol(*lib, "g_object_unref", g.object_unref) && bind_symbol(*lib, "g_error_free", g.error_free) &&
           bind_symbol(*lib, "g_free", g.free) && bind_symbol(*lib, "g_filename_to_uri", g.to_uri);
    return g;
  }();
  return g;
}

}  // namespace

Status show_in_file_manager(const std::filesystem::path& file) {
  // Without a bus address GIO would try to start a bus of its own.
  auto addr = env("DBUS_SESSION_BUS_ADDRESS");
  if (!addr || addr->empty()) return fail("no session bus");
  const Gio& g = gio();
  if (!g.ok) return fail("GIO is not available");
  void* err = nullptr;
  void* bus = g.bus_get(2 /* G_BUS_TYPE_SESSION */, nullptr, &err);
  if (!bus) {
    if (err) g.error_free(err);
    return fail("no session bus");
  }
  // GIO escapes the path into a file URI and gives null for a relative path. The text is GLib's
  // and goes back through g_free.
  char* uri = g.to_uri(file.c_str(), nullptr, nullptr);
  if (!uri) {
    g.object_unref(bus);
    return fail("not a file path");
  }
  const char* uris[] = {uri, nullptr};
  // "^as" copies the null-terminated array, so uri can be freed after the call; the last "s" takes
  // the empty string. The new variant's reference is floating and the call below takes it over, so
  // params is not released here.
  void* params = g.variant_new("(^ass)", uris, "");
  void* reply = g.call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                       "org.freedesktop.FileManager1", "ShowItems", params, nullptr, 0, 3000, nullptr, &err);
  g.free(uri);
  g.object_unref(bus);
  // A null reply covers an error answer as well as the 3000 ms limit running out.
  if (!reply) {
    if (err) g.error_free(err);
    return fail("no file manager answered");
  }
  g.variant_unref(reply);
  return {};
}

}  // namespace ostrel::platform
