#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/acl/call_admission.hpp"
#include "shell/core/app/call_lanes.hpp"
#include "shell/core/app/pieced_calls.hpp"
#include "shell/core/ipc/page_call.hpp"

namespace shell {

class Runtime;

// Carries the page's calls to the runtime and their answers back, both ways
// the bridge script knows: POSTs on the page's own scheme, and the web view's
// script-message channel. Only the program's own page in the top frame knows
// the per-process call key; every call is checked for it.
class PageBridge {
 public:
  explicit PageBridge(Runtime& runtime);
  ~PageBridge();
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // Places the bridge script, then the services' page scripts, in the web
  // view's top frame, and listens on its message channel.
  void attach(WebKitWebView* view, const std::string& window_label,
              const std::vector<std::string>& page_scripts);

  // Answers a request of the page's scheme when it is a call; false otherwise.
  bool handle_scheme_request(WebKitURISchemeRequest* request);

 private:
  struct View {
    PageBridge* bridge;
    WebKitWebView* web_view;
    std::string window_label;
  };
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer view);
  static void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer view);
  void handle_message(const View& view, const std::string& text);
  static CallSource source_of(const View& view);
  // A call whose answer finishes request; the reply holds a reference to it.
  PageCall call_answered_by(WebKitURISchemeRequest* request, const std::string& command,
                            SoupMessageHeaders* headers);
  // Gives up, once due, every call whose next piece has not come in time.
  void watch_silent_calls();
  static gboolean on_silence_due(gpointer bridge);
  void take_body_piece(WebKitURISchemeRequest* request, const std::string& command, bool raw_bytes,
                       std::string_view header, CallSource source);
  // Hands call on to the runtime with its body once every call before it in
  // its lane has been; a body that could not be read fails the call.
  void hand_on(const CallLanes::Ticket& ticket, PageCall call, Result<CallPayload> body,
               CallSource source);

  Runtime& runtime_;
  std::string call_key_;
  std::string script_;
  std::map<WebKitWebView*, std::unique_ptr<View>> views_;
  // Hands calls on in the order they came within each lane, whichever way
  // they came and however long their bodies take to read.
  CallLanes lanes_;
  PiecedCalls pieced_;
  guint silence_timer_ = 0;
};

}  // namespace shell
