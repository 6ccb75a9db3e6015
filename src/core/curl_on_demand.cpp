// libcurl, loaded the first time a command needs the network. The program is
// not linked against it: libcurl and the thirty-odd libraries behind it would
// otherwise be loaded and relocated at every start, also by the many commands
// and launches that make no request. The functions below are the part of the
// libcurl interface the launcher uses; each hands over to the loaded library.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>
#include <mutex>

#include "core/log.h"
#include "platform/module.h"

namespace {

using ostrel::platform::bind_symbol;

// One pointer for each libcurl function used here. decltype takes the types from curl.h, so a
// pointer cannot drift from the declared signature. The table is filled once in curl() and is
// reached through a pointer to const afterwards. A new wrapper needs a field here, a bind_symbol
// call there and its definition below.
struct Curl {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_reset) easy_reset = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_free) free = nullptr;
  decltype(&curl_multi_init) multi_init = nullptr;
  decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&curl_multi_info_read) multi_info_read = nullptr;
  decltype(&curl_multi_perform) multi_perform = nullptr;
  decltype(&curl_multi_poll) multi_poll = nullptr;
  decltype(&curl_multi_wakeup) multi_wakeup = nullptr;
  decltype(&curl_multi_setopt) multi_setopt = nullptr;
  decltype(&curl_multi_strerror) multi_strerror = nullptr;
  decltype(&curl_share_init) share_init = nullptr;
  decltype(&curl_share_cleanup) share_cleanup = nullptr;
  decltype(&curl_share_setopt) share_setopt = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
  decltype(&curl_url) url = nullptr;
  decltype(&curl_url_cleanup) url_cleanup = nullptr;
  decltype(&curl_url_get) url_get = nullptr;
  decltype(&curl_url_set) url_set = nullptr;
  decltype(&curl_url_strerror) url_strerror = nullptr;
};

// Null when the library cannot be loaded: every request then fails plainly.
const Curl* curl() {
  // The initializer of a function-local static runs once, and threads that arrive meanwhile wait
  // for it. A failure is kept as well: the null is remembered, the load is not tried again and the
  // message is logged a single time.
  static const Curl* loaded = []() -> const Curl* {
    auto lib = ostrel::platform::load_module("libcurl.so.4");
    if (!lib) {
      ostrel::diag("libcurl не загружена: " + lib.error());
      return nullptr;
    }
    // Static, because its address is returned and must stay valid after the lambda has ended.
    static Curl c;
    void* l = *lib;
    // The chain stops at the first symbol that cannot be bound, and one missing function refuses
    // the whole library. That is why the wrappers test only the table pointer and never a single
    // field.
    const bool ok =
        bind_symbol(l, "curl_global_init", c.global_init) && bind_symbol(l, "curl_easy_init", c.easy_init) &&
        bind_symbol(l, "curl_easy_setopt", c.easy_setopt) && bind_symbol(l, "curl_easy_perform", c.easy_perform) &&
        bind_symbol(l, "curl_easy_cleanup", c.easy_cleanup) && bind_symbol(l, "curl_easy_getinfo", c.easy_getinfo) &&
        bind_symbol(l, "curl_easy_reset", c.easy_reset) && bind_symbol(l, "curl_easy_strerror", c.easy_strerror) &&
        bind_symbol(l, "curl_free", c.free) && bind_symbol(l, "curl_multi_init", c.multi_init) &&
        bind_symbol(l, "curl_multi_add_handle", c.multi_add_handle) &&
        bind_symbol(l, "curl_multi_remove_handle", c.multi_remove_handle) && bind_symbol(l, "curl_multi_cleanup", c.multi_cleanup) &&
        bind_symbol(l, "curl_multi_info_read", c.multi_info_read) && bind_symbol(l, "curl_multi_perform", c.multi_perform) &&
        bind_symbol(l, "curl_multi_poll", c.multi_poll) &&
        bind_symbol(l, "curl_multi_wakeup", c.multi_wakeup) && bind_symbol(l, "curl_multi_setopt", c.multi_setopt) &&
        bind_symbol(l, "curl_multi_strerror", c.multi_strerror) && bind_symbol(l, "curl_share_init", c.share_init) &&
        bind_symbol(l, "curl_share_cleanup", c.share_cleanup) && bind_symbol(l, "curl_share_setopt", c.share_setopt) &&
        bind_symbol(l, "curl_slist_append", c.slist_append) && bind_symbol(l, "curl_slist_free_all", c.slist_free_all) &&
        bind_symbol(l, "curl_url", c.url) && bind_symbol(l, "curl_url_cleanup", c.url_cleanup) && bind_symbol(l, "curl_url_get", c.url_get) &&
        bind_symbol(l, "curl_url_set", c.url_set) && bind_symbol(l, "curl_url_strerror", c.url_strerror);
    if (!ok) {
      ostrel::diag("libcurl: в библиотеке нет нужных функций (слишком старая версия)");
      return nullptr;
    }
    return &c;
  }();
  return loaded;
}

// Given by the strerror wrappers in place of null, so that a caller can put the text into a
// message without a check.
constexpr const char* kMissing = "libcurl недоступна";

// The variadic setters read their argument by the option's type, the way
// libcurl itself reads it.
enum class Arg { Long, Pointer, Function, OffT };

// libcurl numbers its options in blocks of 10000 by argument type: plain numbers from 0, objects
// from 10000, functions from 20000, offsets from 30000, blobs from 40000. CURLOPT_SSL_CTX_FUNCTION
// is 20108 and gives Function; CURLOPT_CAINFO_BLOB is 40309, passes the first two tests and gives
// Pointer. The order matters: the pointer test has no upper end and would swallow functions and
// offsets if it came first.
Arg arg_of(long option) {
  if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) return Arg::OffT;
  if (option >= CURLOPTTYPE_FUNCTIONPOINT && option < CURLOPTTYPE_OFF_T) return Arg::Function;
  if (option >= CURLOPTTYPE_OBJECTPOINT) return Arg::Pointer;  // objects, strings, lists, blobs
  return Arg::Long;
}

using AnyFunction = void (*)();

// A va_list cannot be handed to a function that takes "...", so the one argument is read here with
// its proper type and passed again. The handle and option types are deduced, which lets the easy
// and the multi setter share this code.
template <class R, class H, class O>
R forward_option(R (*setopt)(H, O, ...), H handle, O option, va_list ap) {
  switch (arg_of(option)) {
    // Callers must pass a real long, such as 1L: reading an int as a long is undefined.
    case Arg::Long: return setopt(handle, option, va_arg(ap, long));
    case Arg::Pointer: return setopt(handle, option, va_arg(ap, void*));
    // AnyFunction only carries the address; libcurl reads it back as the callback type of that
    // option.
    case Arg::Function: return setopt(handle, option, va_arg(ap, AnyFunction));
    case Arg::OffT: return setopt(handle, option, va_arg(ap, curl_off_t));
  }
  // The cases above return for each value of Arg; this gives the function a result on the
  // remaining path.
  return setopt(handle, option, va_arg(ap, void*));
}

}  // namespace

extern "C" {

// The definitions from here on have libcurl's own names and C linkage, so ordinary calls in the
// program arrive here and go on through the table. Whichever is called first triggers the load.
// Without the library each answers with a failure of its own return type, or does nothing when it
// returns void.
CURLcode curl_global_init(long flags) {
  const Curl* c = curl();
  return c ? c->global_init(flags) : CURLE_FAILED_INIT;
}

// Null is also libcurl's own sign of failure, so a caller's usual check covers a missing library.
CURL* curl_easy_init(void) {
  const Curl* c = curl();
  return c ? c->easy_init() : nullptr;
}

CURLcode curl_easy_setopt(CURL* h, CURLoption option, ...) {
  const Curl* c = curl();
  // Leaves before va_start, so no va_end is owed on this path.
  if (!c) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, option);
  CURLcode r = forward_option(c->easy_setopt, h, option, ap);
  va_end(ap);
  return r;
}

CURLcode curl_easy_perform(CURL* h) {
  const Curl* c = curl();
  return c ? c->easy_perform(h) : CURLE_FAILED_INIT;
}

// Without the library no handle can have been created, so there is nothing to release.
void curl_easy_cleanup(CURL* h) {
  if (const Curl* c = curl()) c->easy_cleanup(h);
}

CURLcode curl_easy_getinfo(CURL* h, CURLINFO info, ...) {
  const Curl* c = curl();
  // The caller's variable is left unwritten here, so it needs a starting value or a check of the
  // returned code.
  if (!c) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, info);
  CURLcode r = c->easy_getinfo(h, info, va_arg(ap, void*));  // always where to write the answer
  va_end(ap);
  return r;
}

void curl_easy_reset(CURL* h) {
  if (const Curl* c = curl()) c->easy_reset(h);
}

const char* curl_easy_strerror(CURLcode code) {
  const Curl* c = curl();
  return c ? c->easy_strerror(code) : kMissing;
}

// Memory that libcurl allocated must go back to libcurl's own deallocator, not to the program's
// free().
void curl_free(void* p) {
  if (const Curl* c = curl()) c->free(p);
}

CURLM* curl_multi_init(void) {
  const Curl* c = curl();
  return c ? c->multi_init() : nullptr;
}

CURLMcode curl_multi_add_handle(CURLM* m, CURL* h) {
  const Curl* c = curl();
  return c ? c->multi_add_handle(m, h) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* m, CURL* h) {
  const Curl* c = curl();
  return c ? c->multi_remove_handle(m, h) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_cleanup(CURLM* m) {
  const Curl* c = curl();
  return c ? c->multi_cleanup(m) : CURLM_INTERNAL_ERROR;
}

// Null also means that no message is waiting, so a reading loop simply ends; `left` is not written
// when the library is missing.
CURLMsg* curl_multi_info_read(CURLM* m, int* left) {
  const Curl* c = curl();
  return c ? c->multi_info_read(m, left) : nullptr;
}

CURLMcode curl_multi_perform(CURLM* m, int* running) {
  const Curl* c = curl();
  return c ? c->multi_perform(m, running) : CURLM_INTERNAL_ERROR;
}

// Without the library this returns at once, with no wait and `ret` untouched, so a loop around it
// has to look at the code.
CURLMcode curl_multi_poll(CURLM* m, struct curl_waitfd extra[], unsigned int n, int timeout_ms, int* ret) {
  const Curl* c = curl();
  return c ? c->multi_poll(m, extra, n, timeout_ms, ret) : CURLM_INTERNAL_ERROR;
}

// libcurl allows this call from another thread while curl_multi_poll waits; the lookup in curl()
// may be shared by threads too.
CURLMcode curl_multi_wakeup(CURLM* m) {
  const Curl* c = curl();
  return c ? c->multi_wakeup(m) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_setopt(CURLM* m, CURLMoption option, ...) {
  const Curl* c = curl();
  if (!c) return CURLM_INTERNAL_ERROR;
  va_list ap;
  va_start(ap, option);
  // Multi options follow the same blocks of 10000, so arg_of() sorts them as well.
  CURLMcode r = forward_option(c->multi_setopt, m, option, ap);
  va_end(ap);
  return r;
}

const char* curl_multi_strerror(CURLMcode code) {
  const Curl* c = curl();
  return c ? c->multi_strerror(code) : kMissing;
}

CURLSH* curl_share_init(void) {
  const Curl* c = curl();
  return c ? c->share_init() : nullptr;
}

CURLSHcode curl_share_cleanup(CURLSH* s) {
  const Curl* c = curl();
  return c ? c->share_cleanup(s) : CURLSHE_INVALID;
}

CURLSHcode curl_share_setopt(CURLSH* s, CURLSHoption option, ...) {
  const Curl* c = curl();
  if (!c) return CURLSHE_INVALID;
  va_list ap;
  va_start(ap, option);
  CURLSHcode r;
  // Share options are small consecutive numbers that say nothing about their argument, and
  // arg_of() would take them all for Long. The type is therefore chosen by name.
  switch (option) {
    case CURLSHOPT_SHARE:
    case CURLSHOPT_UNSHARE: r = c->share_setopt(s, option, va_arg(ap, int)); break;
    case CURLSHOPT_LOCKFUNC:
    case CURLSHOPT_UNLOCKFUNC: r = c->share_setopt(s, option, va_arg(ap, AnyFunction)); break;
    case CURLSHOPT_USERDATA: r = c->share_setopt(s, option, va_arg(ap, void*)); break;
    // An option not listed is refused rather than forwarded, since the type of its argument is not
    // known here.
    default: r = CURLSHE_BAD_OPTION;
  }
  va_end(ap);
  return r;
}

// On failure the result is null and the old list still belongs to the caller, so the result should
// not overwrite the only pointer to it unchecked.
struct curl_slist* curl_slist_append(struct curl_slist* list, const char* text) {
  const Curl* c = curl();
  return c ? c->slist_append(list, text) : nullptr;
}

void curl_slist_free_all(struct curl_slist* list) {
  if (const Curl* c = curl()) c->slist_free_all(list);
}

CURLU* curl_url(void) {
  const Curl* c = curl();
  return c ? c->url() : nullptr;
}

void curl_url_cleanup(CURLU* u) {
  if (const Curl* c = curl()) c->url_cleanup(u);
}

// On success `part` receives a string that the caller releases with curl_free; without the library
// it is not written.
CURLUcode curl_url_get(CURLU* u, CURLUPart what, char** part, unsigned int flags) {
  const Curl* c = curl();
  return c ? c->url_get(u, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_set(CURLU* u, CURLUPart what, const char* part, unsigned int flags) {
  const Curl* c = curl();
  return c ? c->url_set(u, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

const char* curl_url_strerror(CURLUcode code) {
  const Curl* c = curl();
  return c ? c->url_strerror(code) : kMissing;
}

}  // extern "C"
