// The Windows install as tables (package kinds, installer choice, argument
// lists and their quoting) and the update folder it fills from a package.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "plugin_archive.hpp"
#include "shell/services/updater/windows_install.hpp"
#include "shell/services/updater/windows_install_rules.hpp"
#include "temp_folder.hpp"

namespace {

using shell::InstallMode;
using shell::PackageKind;
using Strings = std::vector<std::string>;

std::span<const std::uint8_t> bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

const std::string kMsiSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

TEST(WindowsInstallRulesTest, ClassifiesByTheFirstBytes) {
  const std::vector<std::pair<std::string, PackageKind>> cases = {
      {std::string("PK\x03\x04", 4), PackageKind::Zip},
      {std::string("PK\x05\x06", 4), PackageKind::Zip},
      {std::string("PK\x07\x08rest", 8), PackageKind::Zip},
      {std::string("PK00PK\x03\x04", 8), PackageKind::Zip},
      {std::string("PK00PK\x05\x06", 8), PackageKind::Unknown},
      {"PK", PackageKind::Unknown},
      {"MZ", PackageKind::Exe},
      {"MZ\x90", PackageKind::Exe},
      {kMsiSignature + "more", PackageKind::Msi},
      {kMsiSignature.substr(0, 7), PackageKind::Unknown},
      {"\x7F"
       "ELF",
       PackageKind::Unknown},
      {"", PackageKind::Unknown},
  };
  for (const auto& [package, kind] : cases) {
    EXPECT_EQ(shell::classify_package(bytes(package)), kind) << package;
  }
}

TEST(WindowsInstallRulesTest, NamesAndTheFirstInstaller) {
  EXPECT_EQ(shell::update_folder_name("brevindel-connector", "0.2.0", "a1B2c3"),
            "brevindel-connector-0.2.0-updater-a1B2c3");
  EXPECT_EQ(shell::installer_file_name("brevindel-connector", "0.2.0", PackageKind::Msi),
            "brevindel-connector-0.2.0-installer.msi");
  EXPECT_TRUE(std::regex_match(shell::random_folder_suffix(), std::regex("[A-Za-z0-9]{6}")));
  EXPECT_NE(shell::random_folder_suffix(), shell::random_folder_suffix());

  const std::vector<std::pair<Strings, std::optional<std::string>>> cases = {
      {{"readme.txt", "setup.msi", "setup.exe"}, "setup.msi"},
      {{"SETUP.EXE", "a.exe.txt", "b.exe"}, "b.exe"},
      {{"exe", ".exe"}, ".exe"},
      {{"notes", "setup.Msi"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& [names, first] : cases) EXPECT_EQ(shell::first_installer(names), first);
}

TEST(WindowsInstallRulesTest, ArgumentsOfBothRoads) {
  const Strings own = {"--flag", "C:\\My Shows\\a.qorv"};
  EXPECT_EQ(shell::exe_installer_arguments(InstallMode::Passive, own, {"/X"}),
            (Strings{"/P", "/R", "/UPDATE", "/ARGS", "--flag", "C:\\My Shows\\a.qorv", "/X"}));
  EXPECT_EQ(shell::exe_installer_arguments(InstallMode::Quiet, {}, {}),
            (Strings{"/S", "/R", "/UPDATE", "/ARGS"}));
  EXPECT_EQ(shell::exe_installer_arguments(InstallMode::BasicUi, {}, {}),
            (Strings{"/UPDATE", "/ARGS"}));

  EXPECT_EQ(shell::msi_installer_arguments(InstallMode::Passive, "C:\\T\\p.msi", {}, {}),
            (Strings{"/i", "C:\\T\\p.msi", "/passive", "/promptrestart", "AUTOLAUNCHAPP=True",
                     "LAUNCHAPPARGS=\"\""}));
  EXPECT_EQ(
      shell::msi_installer_arguments(InstallMode::BasicUi, "p.msi", {"a", "", "b c"}, {"/l*v"}),
      (Strings{"/i", "p.msi", "/qb+", "/promptrestart", "/l*v", "AUTOLAUNCHAPP=True",
               "LAUNCHAPPARGS=\"a \"\"\"\" \"\"b c\"\"\""}));
  EXPECT_EQ(shell::msi_installer_arguments(InstallMode::Quiet, "p.msi", {}, {})[2], "/quiet");

  const std::vector<std::pair<std::string, std::string>> escapes = {
      {"", "\"\"\"\""},
      {"plain", "plain"},
      {"two words", "\"\"two words\"\""},
      {"say\"hi\"", "\"\"say\"\"\"\"hi\"\"\"\"\"\""},
      {"--path=C:\\a b", "--path=\"\"C:\\a b\"\""},
      {"-x=\"q\" r", "-x=\"\"\"\"\"\"q\"\"\"\" r\"\""},
      {"no-equals here", "\"\"no-equals here\"\""},
  };
  for (const auto& [argument, escaped] : escapes) {
    EXPECT_EQ(shell::escape_msi_argument(argument), escaped) << argument;
  }
  EXPECT_EQ(shell::msiexec_path("C:\\Windows"), "C:\\Windows\\System32\\msiexec.exe");
  EXPECT_EQ(shell::msiexec_path(std::nullopt), "msiexec.exe");
}

TEST(WindowsInstallRulesTest, JoinQuotesWhatWouldSplit) {
  const std::vector<std::pair<Strings, std::string>> cases = {
      {{"/i", "C:\\Temp dir\\p.msi", "/passive"}, "/i \"C:\\Temp dir\\p.msi\" /passive"},
      {{"a\"b", "", "tab\there"}, "\"a\\\"b\" \"\" \"tab\there\""},
      {{"C:\\dir with space\\"}, "\"C:\\dir with space\\\\\""},
      {{"C:\\x\\\"y z"}, "\"C:\\x\\\\\\\"y z\""},
      {{"AUTOLAUNCHAPP=True", "LAUNCHAPPARGS=\"\"\"b c\"\"\""},
       "AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\"\"b c\"\"\""},
  };
  for (const auto& [arguments, line] : cases) {
    EXPECT_EQ(shell::join_installer_arguments(arguments), line);
  }
}

class PrepareWindowsInstallTest : public ::testing::Test {
 protected:
  shell::WindowsInstallRequest request() const {
    shell::WindowsInstallRequest r;
    r.package_name = "brevindel-connector";
    r.version = "0.2.0";
    r.temp_folder = temp.path();
    r.folder_suffix = "Ab12Cd";
    r.own_arguments = {"--minimized"};
    r.system_root = "C:\\Windows";
    return r;
  }
  std::filesystem::path folder() const { return temp / "brevindel-connector-0.2.0-updater-Ab12Cd"; }

  testing_support::TempFolder temp;
};

TEST_F(PrepareWindowsInstallTest, WritesAnInstallerAsItIs) {
  const std::string exe = "MZ the installer";
  auto launch = shell::prepare_windows_install(bytes(exe), request());
  ASSERT_TRUE(launch) << launch.error().message;
  const auto written = folder() / "brevindel-connector-0.2.0-installer.exe";
  EXPECT_EQ(launch.value().file, written.string());
  EXPECT_EQ(launch.value().arguments, (Strings{"/P", "/R", "/UPDATE", "/ARGS", "--minimized"}));
  EXPECT_EQ(testing_support::read_all(written), exe);

  auto again = request();
  again.folder_suffix = "msi123";
  auto msi = shell::prepare_windows_install(bytes(kMsiSignature), again);
  ASSERT_TRUE(msi) << msi.error().message;
  EXPECT_EQ(msi.value().file, "C:\\Windows\\System32\\msiexec.exe");
  EXPECT_EQ(msi.value().arguments[1], (temp / "brevindel-connector-0.2.0-updater-msi123" /
                                       "brevindel-connector-0.2.0-installer.msi")
                                          .string());
}

TEST_F(PrepareWindowsInstallTest, TakesTheFirstInstallerOfAZipInListingOrder) {
  using testing_support::file;
  const std::string zip = testing_support::make_zip(
      {file("readme.txt", "r"), file("b-setup.exe", "MZ b"), file("a-setup.msi", "msi"),
       file("../outside.exe", "MZ evil"), file("sub/deeper.exe", "MZ d")});
  auto launch = shell::prepare_windows_install(bytes(zip), request());
  ASSERT_TRUE(launch) << launch.error().message;

  Strings listed;
  for (const auto& entry : std::filesystem::directory_iterator(folder())) {
    listed.push_back(entry.path().filename().string());
  }
  const auto expected = shell::first_installer(listed);
  ASSERT_TRUE(expected);
  EXPECT_TRUE(launch.value().file == (folder() / *expected).string() ||
              launch.value().arguments[1] == (folder() / *expected).string());
  EXPECT_FALSE(std::filesystem::exists(temp / "outside.exe"));
  EXPECT_EQ(testing_support::read_all(folder() / "b-setup.exe"), "MZ b");
}

TEST_F(PrepareWindowsInstallTest, Refusals) {
  using testing_support::file;
  EXPECT_EQ(shell::prepare_windows_install(bytes("\x7F"
                                                 "ELF"),
                                           request())
                .error()
                .message,
            "invalid updater binary format");
  EXPECT_FALSE(std::filesystem::exists(folder()));

  const std::string no_installer = testing_support::make_zip({file("readme.txt", "r")});
  EXPECT_EQ(shell::prepare_windows_install(bytes(no_installer), request()).error().message,
            "binary for the current target not found in the archive");
  EXPECT_EQ(shell::prepare_windows_install(bytes("MZ"), request()).error().message,
            "File exists (os error 17)");

  auto missing = request();
  missing.temp_folder = temp / "missing";
  EXPECT_EQ(shell::prepare_windows_install(bytes("MZ"), missing).error().message,
            "No such file or directory (os error 2)");
}

}  // namespace
