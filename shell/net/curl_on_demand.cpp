// libcurl is opened the first time an HTTP client is made, not when the
// program starts: with the TLS, LDAP and SSH libraries it brings along, its
// loading and relocation cost the start-up about a quarter of what GTK and
// WebKit cost together, before the window can open. The functions the HTTP
// client calls are defined here and forward to the library once it is open;
// the program is not linked against libcurl itself.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>
#include <string>

namespace {

constexpr const char* kLibrary = "libcurl.so.4";

struct Curl {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_pause) easy_pause = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_multi_init) multi_init = nullptr;
  decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&::curl_multi_perform) multi_perform = nullptr;
  decltype(&::curl_multi_poll) multi_poll = nullptr;
  decltype(&::curl_multi_wakeup) multi_wakeup = nullptr;
  decltype(&::curl_multi_info_read) multi_info_read = nullptr;
  std::string failure;  // why the library could not be used; empty once it can
};

template <class Function>
bool find(void* library, const char* name, Function& function, std::string& failure) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  if (function == nullptr && failure.empty()) failure = kLibrary + std::string(" lacks ") + name;
  return function != nullptr;
}

Curl open_curl() {
  Curl curl;
  void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    curl.failure = why ? why : std::string(kLibrary) + " cannot be opened";
    return curl;
  }
  std::string& failure = curl.failure;
  find(library, "curl_global_init", curl.global_init, failure);
  find(library, "curl_easy_strerror", curl.easy_strerror, failure);
  find(library, "curl_easy_init", curl.easy_init, failure);
  find(library, "curl_easy_cleanup", curl.easy_cleanup, failure);
  find(library, "curl_easy_setopt", curl.easy_setopt, failure);
  find(library, "curl_easy_getinfo", curl.easy_getinfo, failure);
  find(library, "curl_easy_pause", curl.easy_pause, failure);
  find(library, "curl_slist_append", curl.slist_append, failure);
  find(library, "curl_slist_free_all", curl.slist_free_all, failure);
  find(library, "curl_multi_init", curl.multi_init, failure);
  find(library, "curl_multi_cleanup", curl.multi_cleanup, failure);
  find(library, "curl_multi_add_handle", curl.multi_add_handle, failure);
  find(library, "curl_multi_remove_handle", curl.multi_remove_handle, failure);
  find(library, "curl_multi_perform", curl.multi_perform, failure);
  find(library, "curl_multi_poll", curl.multi_poll, failure);
  find(library, "curl_multi_wakeup", curl.multi_wakeup, failure);
  find(library, "curl_multi_info_read", curl.multi_info_read, failure);
  // Never closed: handles and callbacks may live until the process ends.
  return curl;
}

const Curl& curl() {
  static const Curl opened = open_curl();
  return opened;
}

}  // namespace

// Every client starts with curl_global_init, so a library that cannot be
// opened is reported there, and curl_easy_strerror then says why; nothing
// else is called without a working library.
extern "C" {

CURLcode curl_global_init(long flags) {
  const Curl& c = curl();
  return c.failure.empty() ? c.global_init(flags) : CURLE_FAILED_INIT;
}

const char* curl_easy_strerror(CURLcode code) {
  const Curl& c = curl();
  return c.failure.empty() ? c.easy_strerror(code) : c.failure.c_str();
}

CURL* curl_easy_init() { return curl().easy_init(); }
void curl_easy_cleanup(CURL* handle) { curl().easy_cleanup(handle); }

// libcurl declares its options and information kinds as enums; their values
// are ints, so the promotion that clang warns of for va_start changes nothing.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif

// The one value after the option is of the type that the option's number
// range names, as libcurl itself reads it.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  va_list values;
  va_start(values, option);
  CURLcode code;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    code = curl().easy_setopt(handle, option, va_arg(values, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    code = curl().easy_setopt(handle, option, va_arg(values, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    using AnyFunction = void (*)();
    code = curl().easy_setopt(handle, option, va_arg(values, AnyFunction));
  } else if (option < CURLOPTTYPE_BLOB) {
    code = curl().easy_setopt(handle, option, va_arg(values, curl_off_t));
  } else {
    code = curl().easy_setopt(handle, option, va_arg(values, void*));
  }
  va_end(values);
  return code;
}

// Every piece of information is written through a pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  va_list values;
  va_start(values, info);
  const CURLcode code = curl().easy_getinfo(handle, info, va_arg(values, void*));
  va_end(values);
  return code;
}

CURLcode curl_easy_pause(CURL* handle, int mask) { return curl().easy_pause(handle, mask); }

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  return curl().slist_append(list, text);
}
void curl_slist_free_all(curl_slist* list) { curl().slist_free_all(list); }

CURLM* curl_multi_init() { return curl().multi_init(); }
CURLMcode curl_multi_cleanup(CURLM* multi) { return curl().multi_cleanup(multi); }
CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
  return curl().multi_add_handle(multi, handle);
}
CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
  return curl().multi_remove_handle(multi, handle);
}
CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  return curl().multi_perform(multi, running);
}
CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd* extra, unsigned int count, int timeout_ms,
                          int* ready) {
  return curl().multi_poll(multi, extra, count, timeout_ms, ready);
}
CURLMcode curl_multi_wakeup(CURLM* multi) { return curl().multi_wakeup(multi); }
CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) {
  return curl().multi_info_read(multi, queued);
}

}  // extern "C"
