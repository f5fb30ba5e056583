#pragma once

#include <webkit2/webkit2.h>

namespace shell {

class Runtime;

// Serves the page's own origin from the asset table.
void register_page_scheme(WebKitWebContext* context, Runtime& runtime);

}  // namespace shell
