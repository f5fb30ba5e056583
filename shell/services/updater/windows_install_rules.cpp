/*
 * Builds the pieces a Windows updater needs: it identifies a downloaded package by its leading
 * bytes, names the temporary update folder and the installer file, picks the installer among
 * unpacked file names, and builds argument lists for either an .exe installer or msiexec. The
 * lists stay separate strings until join_installer_arguments turns them into one command line.
 * That join quotes each argument the Windows way unless it is already an msiexec NAME="..."
 * property. escape_msi_argument first prepares the program's own arguments for the LAUNCHAPPARGS
 * value, so its quoting sits inside that property. Nothing is shared between calls;
 * random_folder_suffix draws from a fresh std::random_device each time.
 */
#include "shell/services/updater/windows_install_rules.hpp"

#include <algorithm>
#include <cctype>
#include <random>

namespace shell {
namespace {

// The length is checked first, so a span shorter than the prefix (the empty one included) yields
// false instead of being read past its end.
bool starts_with(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// BasicUi adds no flags at all. The return after the switch covers a value outside the enum and
// also gives an empty list.
std::vector<std::string> mode_exe_arguments(InstallMode mode) {
  switch (mode) {
    case InstallMode::Passive:
      return {"/P", "/R"};
    case InstallMode::Quiet:
      return {"/S", "/R"};
    case InstallMode::BasicUi:
      return {};
  }
  return {};
}

// A value outside the enum gives an empty string, which join_installer_arguments would render as a
// quoted empty argument.
std::string mode_msi_argument(InstallMode mode) {
  switch (mode) {
    case InstallMode::Passive:
      return "/passive";
    case InstallMode::Quiet:
      return "/quiet";
    case InstallMode::BasicUi:
      return "/qb+";
  }
  return {};
}

// Every double quote becomes four and every other character is copied as is; for example a"b
// becomes a""""b.
std::string double_quotes_twice(std::string_view text) {
  std::string out;
  for (const char c : text) out += c == '"' ? std::string(4, '"') : std::string(1, c);
  return out;
}

// NAME="..." with a property name of letters, digits and underscores.
bool is_quoted_property(std::string_view argument) {
  // The first '=' splits name from value. A missing '=' fails, and so does one at the start, which
  // would mean an empty name. A value of a single quote, as in NAME=", fails the size check, so
  // the caller quotes it.
  const auto equals = argument.find('=');
  if (equals == 0 || equals == std::string_view::npos) return false;
  const auto name = argument.substr(0, equals);
  const auto value = argument.substr(equals + 1);
  return std::all_of(
             name.begin(), name.end(),
             [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }) &&
         value.size() >= 2 && value.front() == '"' && value.back() == '"';
}

// The usual rule of Windows programs: backslashes are literal except before
// a quote, where they and the quote are escaped.
std::string quote_argument(std::string_view argument) {
  // Backslashes are counted, not copied, until the next character shows whether they stand before
  // a quote. Trace a\"b: a is copied and the one backslash is held. The quote then gets 1*2+1 = 3
  // backslashes before itself, and b follows, giving "a\\\"b".
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

}  // namespace

// The zip signatures are tried first. Each starts_with checks its own length, so a one-byte input
// falls through every test to Unknown. Only the leading bytes decide; the file's name plays no
// part.
PackageKind classify_package(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 4 && (starts_with(bytes, {0x50, 0x4B, 0x03, 0x04}) ||
                            starts_with(bytes, {0x50, 0x4B, 0x05, 0x06}) ||
                            starts_with(bytes, {0x50, 0x4B, 0x07, 0x08}) ||
                            starts_with(bytes, {0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x04}))) {
    return PackageKind::Zip;
  }
  if (starts_with(bytes, {0x4D, 0x5A})) return PackageKind::Exe;
  if (starts_with(bytes, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1})) return PackageKind::Msi;
  return PackageKind::Unknown;
}

std::string update_folder_name(std::string_view package, std::string_view version,
                               std::string_view suffix) {
  // For example, ("app", "1.2", "Ab3dE9") gives app-1.2-updater-Ab3dE9.
  return std::string(package) + "-" + std::string(version) + "-updater-" + std::string(suffix);
}

std::string random_folder_suffix() {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // Each of the 6 picks is uniform over the 62 characters, so there are 62^6 possible suffixes.
  std::random_device device;
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string suffix;
  for (int i = 0; i < 6; ++i) suffix += kAlphabet[pick(device)];
  return suffix;
}

std::string installer_file_name(std::string_view package, std::string_view version,
                                PackageKind kind) {
  // Every kind other than Msi gets .exe, Zip and Unknown included.
  return std::string(package) + "-" + std::string(version) + "-installer" +
         (kind == PackageKind::Msi ? ".msi" : ".exe");
}

std::optional<std::string> first_installer(const std::vector<std::string>& names) {
  for (const auto& name : names) {
    // Only the text after the last dot is compared, and the comparison is case-sensitive. So
    // setup.EXE and a.exe.zip are skipped, and names without a dot are passed over.
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) continue;
    const std::string_view extension = std::string_view(name).substr(dot + 1);
    if (extension == "exe" || extension == "msi") return name;
  }
  return std::nullopt;
}

std::vector<std::string> exe_installer_arguments(InstallMode mode,
                                                 const std::vector<std::string>& own_arguments,
                                                 const std::vector<std::string>& installer_args) {
  auto arguments = mode_exe_arguments(mode);
  arguments.push_back("/UPDATE");
  arguments.push_back("/ARGS");
  arguments.insert(arguments.end(), own_arguments.begin(), own_arguments.end());
  arguments.insert(arguments.end(), installer_args.begin(), installer_args.end());
  return arguments;
}

std::vector<std::string> msi_installer_arguments(InstallMode mode, std::string_view installer_path,
                                                 const std::vector<std::string>& own_arguments,
                                                 const std::vector<std::string>& installer_args) {
  // installer_path is one element here, so a path with spaces is quoted later by
  // join_installer_arguments.
  std::vector<std::string> arguments = {"/i", std::string(installer_path), mode_msi_argument(mode),
                                        "/promptrestart"};
  arguments.insert(arguments.end(), installer_args.begin(), installer_args.end());
  arguments.push_back("AUTOLAUNCHAPP=True");
  std::string launch;
  // The own arguments are escaped one by one and joined by single spaces. For example, {"--x", "a
  // b"} gives --x ""a b"", so the property becomes LAUNCHAPPARGS="--x ""a b""". An empty list
  // gives LAUNCHAPPARGS="".
  for (const auto& argument : own_arguments) {
    if (!launch.empty()) launch += ' ';
    launch += escape_msi_argument(argument);
  }
  // The value starts and ends with a quote, so join_installer_arguments takes this as NAME="..."
  // and passes it through unquoted.
  arguments.push_back("LAUNCHAPPARGS=\"" + launch + "\"");
  return arguments;
}

std::string escape_msi_argument(std::string_view argument) {
  // An empty argument becomes the two-quote wrap on each side with nothing between them.
  if (argument.empty()) return std::string(4, '"');
  if (argument.find_first_of(" \"") == std::string_view::npos) return std::string(argument);
  const std::string wrap = "\"\"";
  // For -name=value only the value is wrapped: -name=a b gives -name=""a b"". An argument without
  // '=' or not starting with '-' is wrapped whole: a b gives ""a b"".
  if (argument.starts_with('-')) {
    if (const auto equals = argument.find('='); equals != std::string_view::npos) {
      return double_quotes_twice(argument.substr(0, equals + 1)) + wrap +
             double_quotes_twice(argument.substr(equals + 1)) + wrap;
    }
  }
  return wrap + double_quotes_twice(argument) + wrap;
}

std::string msiexec_path(const std::optional<std::string>& system_root) {
  // With a root R the result is R\System32\msiexec.exe; without a root the bare name is returned.
  return system_root ? *system_root + "\\System32\\msiexec.exe" : "msiexec.exe";
}

std::string join_installer_arguments(const std::vector<std::string>& arguments) {
  std::string line;
  for (const auto& argument : arguments) {
    if (!line.empty()) line += ' ';
    // An empty argument needs quotes too, since a bare empty string would vanish between the
    // joining spaces.
    const bool needs_quotes =
        argument.empty() || argument.find_first_of(" \t\"") != std::string::npos;
    // For example, {"/i", "C:\My Dir\a.msi", "P=\"x y\""} joins as /i "C:\My Dir\a.msi" P="x y".
    line += needs_quotes && !is_quoted_property(argument) ? quote_argument(argument) : argument;
  }
  return line;
}

}  // namespace shell
