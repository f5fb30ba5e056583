/*
 * Puts a verified update package in a new folder under the temporary folder and works out the
 * installer command line. The package is classified first. A zip is unpacked and its installer is
 * found in the folder listing, while any other known kind is written as a single file. An .msi
 * result is launched through msiexec, and other installers run directly.
 */
#include "shell/services/updater/windows_install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "shell/archive/tar_unpack.hpp"
#include "shell/archive/zip_reader.hpp"
#include "shell/core/os/os_error.hpp"
#include "shell/core/os/replace_file.hpp"

namespace shell {
namespace {

namespace fs = std::filesystem;

Result<void> write_new_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return fail(describe_last_os_error());
  auto written = write_all_to_fd(fd, bytes);
  // A close failure is reported only when writing succeeded, so a write error is not replaced by
  // it.
  if (::close(fd) != 0 && written) return fail(describe_last_os_error());
  return written;
}

// The folder's entry names in the order the system lists them.
Result<std::vector<std::string>> listing(const fs::path& folder) {
  std::error_code error;
  std::vector<std::string> names;
  // The iterator reports errors through error, and the loop stops on the first one.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  if (error) return fail(describe_os_error(error.value()));
  return names;
}

}  // namespace

Result<InstallerLaunch> prepare_windows_install(std::span<const std::uint8_t> package,
                                                const WindowsInstallRequest& request) {
  const PackageKind kind = classify_package(package);
  if (kind == PackageKind::Unknown) return fail("invalid updater binary format");

  const fs::path folder =
      request.temp_folder /
      update_folder_name(request.package_name, request.version, request.folder_suffix);
  // mkdir fails if the folder already exists, so a leftover folder with the same name is never
  // reused.
  if (::mkdir(folder.c_str(), 0700) != 0) return fail(describe_last_os_error());

  fs::path installer;
  if (kind == PackageKind::Zip) {
    auto reader = ZipReader::open(package);
    if (!reader) return reader.error();
    if (auto unpacked = unpack_archive_entries(reader.value()->handle(), folder.string());
        !unpacked) {
      return unpacked.error();
    }
    auto names = listing(folder);
    if (!names) return names.error();
    // Which installer is picked depends on the listing order the system gave.
    const auto found = first_installer(names.value());
    if (!found) return fail("binary for the current target not found in the archive");
    installer = folder / *found;
  } else {
    installer = folder / installer_file_name(request.package_name, request.version, kind);
    // O_EXCL in write_new_file refuses to overwrite an existing file.
    if (auto written = write_new_file(installer, package); !written) return written.error();
  }

  // The extension decides the launcher, so an .msi found inside a zip also goes through msiexec.
  if (installer.extension() == ".msi") {
    return InstallerLaunch{msiexec_path(request.system_root),
                           msi_installer_arguments(request.mode, installer.string(),
                                                   request.own_arguments, request.installer_args)};
  }
  return InstallerLaunch{
      installer.string(),
      exe_installer_arguments(request.mode, request.own_arguments, request.installer_args)};
}

}  // namespace shell
