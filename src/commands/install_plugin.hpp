#pragma once

#include <string>

#include "shell/core/app/app.hpp"
#include "shell/core/result.hpp"

namespace connector {

// Downloads the plugin archive, replaces the plugin folder beside the show
// file and hands the show file to the Brevindel server, whose answer replaces it.
shell::Result<void> install_plugin(shell::App& app);

// Where install_plugin fetches the archive from and which extra certificate
// authority it trusts; install_plugin uses the build's settings.
struct PluginSource {
  std::string archive_url;
  std::string extra_ca_file;
};
PluginSource built_in_plugin_source();
shell::Result<void> install_plugin_from(shell::App& app, const PluginSource& source);

}  // namespace connector
