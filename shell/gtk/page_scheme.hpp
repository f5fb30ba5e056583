#pragma once

#include <webkit2/webkit2.h>

namespace shell {

class PageBridge;
class Runtime;

// Serves the page's own origin: calls go to the bridge, everything else comes
// from the asset table.
void register_page_scheme(WebKitWebContext* context, Runtime& runtime, PageBridge& bridge);

}  // namespace shell
