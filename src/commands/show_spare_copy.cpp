/*
 * Builds the spare-copy setting that install_plugin passes when it replaces the show file: where
 * to keep the old content, and a message naming that copy.
 */
#include "commands/show_spare_copy.hpp"

#include "shell/core/os/base_folders.hpp"
#include "shell/core/os/print_line.hpp"

namespace connector {

std::optional<shell::SpareCopy> spare_among_backups(const shell::Identity& identity,
                                                    const std::string& show_file) {
  auto local_data = shell::resolve_base_folder(shell::BaseFolder::AppLocalData, identity);
  // Without a local data folder there is no spare copy, and install_plugin then passes nullptr.
  if (!local_data) return std::nullopt;
  // show_file is captured by value, so the callback stays valid after the caller's string is gone.
  return shell::SpareCopy{local_data.value() + "/backups", [show_file](const std::string& copy) {
                            shell::print_line("Kept a copy of " + show_file + " at " + copy +
                                              " before writing over it in place");
                          }};
}

}  // namespace connector
