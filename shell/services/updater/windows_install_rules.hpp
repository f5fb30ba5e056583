#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// How visibly the installer runs.
enum class InstallMode { Passive, Quiet, BasicUi };

enum class PackageKind { Zip, Exe, Msi, Unknown };

// What a package is, by its first bytes: a zip archive (local file header,
// empty archive, spanned archive, or the "PK00" spanning marker before a
// local header), a Windows executable ("MZ") or an Installer database (the
// compound-file signature).
PackageKind classify_package(std::span<const std::uint8_t> bytes);

// package + "-" + version + "-updater-" + suffix, the update folder in the
// system's temporary folder.
std::string update_folder_name(std::string_view package, std::string_view version,
                               std::string_view suffix);

// Six letters and digits drawn at random.
std::string random_folder_suffix();

// package + "-" + version + "-installer.exe" (or ".msi").
std::string installer_file_name(std::string_view package, std::string_view version,
                                PackageKind kind);

// The first name, in the order given, whose extension is exactly "exe" or
// "msi"; nothing when none is.
std::optional<std::string> first_installer(const std::vector<std::string>& names);

// The installer's arguments on the .exe road: the mode's, "/UPDATE", "/ARGS",
// the program's own arguments (without its path), then the configured ones.
std::vector<std::string> exe_installer_arguments(InstallMode mode,
                                                 const std::vector<std::string>& own_arguments,
                                                 const std::vector<std::string>& installer_args);

// msiexec's arguments on the .msi road: "/i", the installer, the mode's,
// "/promptrestart", the configured ones, and the properties that start the
// new version with the program's own arguments.
std::vector<std::string> msi_installer_arguments(InstallMode mode, std::string_view installer_path,
                                                 const std::vector<std::string>& own_arguments,
                                                 const std::vector<std::string>& installer_args);

// One argument in msiexec's property-value quoting: "" -> four quotes; with
// neither space nor quote unchanged; else quotes doubled twice over and the
// whole (for "-name=value" the value only) wrapped in two quotes each side.
std::string escape_msi_argument(std::string_view argument);

// SYSTEMROOT + "\System32\msiexec.exe", or "msiexec.exe" without it.
std::string msiexec_path(const std::optional<std::string>& system_root);

// The arguments joined by single spaces for the shell's "open": each one that
// is empty or holds a space, tab or double quote is quoted, as programs split
// their command line, so that it reaches the installer whole. An msiexec
// property whose value is already in quotes (NAME="...") is msiexec's own
// syntax and stays as it is.
std::string join_installer_arguments(const std::vector<std::string>& arguments);

}  // namespace shell
