/*
 * Builds the application context only from build-time data. The compiled configuration JSON
 * supplies the configuration, and from it the package name and the parsed semantic version. The
 * generated tables supply the window icon, the page assets, the page background and the permission
 * set.
 */
#include "program/compiled_context.hpp"

#include "program/embedded.hpp"
#include "shell/core/acl/permission_reader.hpp"
#include "shell/core/app/config_reader.hpp"

namespace connector {

shell::AppContext build_app_context() {
  shell::AppContext context;
  context.config = shell::read_compiled_config(generated::compiled_config_json());
  context.package.name = context.config.identity.product_name;
  context.package.version = shell::parse_semantic_version(context.config.identity.version).value();
  // The icon span is 4096 bytes, which is exactly 32 × 32 pixels at four RGBA bytes each.
  context.default_window_icon = {generated::window_icon_rgba(), 32, 32};
  context.assets = generated::page_asset_table();
  context.page_background = generated::page_background();
  context.permissions = shell::read_permission_set(generated::page_permissions_json());
  return context;
}

}  // namespace connector
