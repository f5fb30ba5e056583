/*
 * Default service setup: queues the service's page script, if any, and succeeds.
 */
#include "shell/core/app/service.hpp"

#include "shell/core/app/app.hpp"

namespace shell {

Result<void> Service::setup(App& app, const Json*) {
  if (!page_script_.empty()) app.add_page_script(page_script_);
  return {};
}

}  // namespace shell
