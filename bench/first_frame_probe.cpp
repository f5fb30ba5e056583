// Preloaded (LD_PRELOAD) into the program under measurement, and into the
// bare window alike: before a web view loads its page, it adds one script
// that notes, in the page, the first animation frame after the load event as
// an absolute wall-clock time in epoch milliseconds. The start-up benchmark
// reads that mark when the engine reports no first-contentful-paint.
#include <dlfcn.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

namespace {

constexpr const char* kFirstFrameMark =
    "addEventListener('load', () => requestAnimationFrame((time) => {"
    " window.__benchFirstFrameAfterLoad = performance.timeOrigin + time; }), { once: true });";

using LoadUri = void (*)(WebKitWebView*, const gchar*);

// Only the process that was started carries the probe; its web processes are
// measured as they normally run.
[[gnu::constructor]] void keep_out_of_child_processes() { unsetenv("LD_PRELOAD"); }

void add_first_frame_mark(WebKitWebView* view) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  WebKitUserScript* script =
      webkit_user_script_new(kFirstFrameMark, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace

extern "C" void webkit_web_view_load_uri(WebKitWebView* view, const gchar* uri) {
  static const auto load_uri =
      reinterpret_cast<LoadUri>(dlsym(RTLD_NEXT, "webkit_web_view_load_uri"));
  if (!g_object_get_data(G_OBJECT(view), "bench-first-frame-mark")) {
    add_first_frame_mark(view);
    g_object_set_data(G_OBJECT(view), "bench-first-frame-mark", view);
  }
  load_uri(view, uri);
}
