// The registration rules over an in-memory registry, and the XDG autostart
// entry that stands for them on Linux.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <optional>

#include "fake_app.hpp"
#include "shell/services/autostart/registry_rules.hpp"
#include "shell/services/autostart/start_at_login_service.hpp"
#include "shell/services/autostart/xdg_autostart.hpp"
#include "temp_folder.hpp"

namespace {

using shell::RegistryType;
using shell::RegistryValue;
using testing_support::read_all;
using testing_support::TempFolder;
using testing_support::write_all;

constexpr const char* kName = "brevindel-connector";
const std::string kRun(shell::kRunKey);
const std::string kApproved(shell::kStartupApprovedRunKey);
// The two failure texts that MemoryRegistry returns, and that the tests then expect from the rules
// unchanged.
const std::string kAccessDenied = "Access is denied. (os error 5)";
const std::string kNotFound = "The system cannot find the file specified. (os error 2)";

// Keys that exist hold values; a key may refuse writes.
struct MemoryRegistry : shell::Registry {
  // A key that exists in keys can be opened. When writable is false, every write and delete on it
  // fails with kAccessDenied.
  struct Key {
    std::map<std::string, RegistryValue> values;
    bool writable = true;
  };
  std::map<std::string, Key> keys;

  // Holds a reference into the map, so changes made through a handle show up in registry.keys for
  // the test to inspect.
  struct Handle : shell::RegistryKey {
    Key& key;
    explicit Handle(Key& k) : key(k) {}
    shell::Result<void> set_string(const std::string& name, const std::string& text) override {
      if (!key.writable) return shell::fail(kAccessDenied);
      key.values[name] = {RegistryType::String, text, {}};
      return {};
    }
    shell::Result<void> set_binary(const std::string& name,
                                   const std::vector<std::uint8_t>& bytes) override {
      if (!key.writable) return shell::fail(kAccessDenied);
      key.values[name] = {RegistryType::Binary, "", bytes};
      return {};
    }
    shell::Result<std::optional<RegistryValue>> get(const std::string& name) override {
      auto it = key.values.find(name);
      // A missing value is a success carrying an empty optional; only a missing key (at 484)
      // fails.
      if (it == key.values.end()) return std::optional<RegistryValue>();
      return std::optional<RegistryValue>(it->second);
    }
    shell::Result<void> delete_value(const std::string& name) override {
      if (!key.writable) return shell::fail(kAccessDenied);
      // Deleting an absent value fails with kNotFound, which the second disable in
      // EnableAndDisable relies on.
      if (key.values.erase(name) == 0) return shell::fail(kNotFound);
      return {};
    }
  };

  shell::Result<std::unique_ptr<shell::RegistryKey>> open_current_user(
      const std::string& path, shell::RegistryAccess) override {
    auto it = keys.find(path);
    // Keys are never created on open, so a test makes one exist by touching registry.keys[path].
    if (it == keys.end()) return shell::fail(kNotFound);
    return std::unique_ptr<shell::RegistryKey>(std::make_unique<Handle>(it->second));
  }
};

RegistryValue text(RegistryType type, std::string command) {
  return {type, std::move(command), {}};
}
RegistryValue binary(std::vector<std::uint8_t> bytes) {
  return {RegistryType::Binary, "", std::move(bytes)};
}

// The Run value decides first: no value or a binary or other typed value reads as off, and any of
// the three text types reads as on. The approval value can then turn a text registration off. The
// cases show an approval shorter than 8 bytes and 8 zero bytes both reading as on.
TEST(RegistryRulesTest, IsEnabled) {
  const auto command = text(RegistryType::String, "\"C:\\elsewhere\\old.exe\" ");
  struct Case {
    const char* what;
    std::optional<RegistryValue> run;
    bool approved_key;
    std::optional<RegistryValue> approval;
    bool enabled;
  };
  const Case cases[] = {
      {"no Run value", std::nullopt, true, binary({2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), false},
      {"Run value of a binary type", binary({1, 2}), true, std::nullopt, false},
      {"Run value of DWORD type", RegistryValue{RegistryType::Other, "", {1, 0, 0, 0}}, false,
       std::nullopt, false},
      {"text from elsewhere, no approval key", command, false, std::nullopt, true},
      {"expandable text", text(RegistryType::ExpandString, "x"), true, std::nullopt, true},
      {"multi text", text(RegistryType::MultiString, "x"), true, std::nullopt, true},
      {"approved", command, true, binary({2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), true},
      {"turned off in the system list", command, true,
       binary({3, 0, 0, 0, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x01}), false},
      {"last byte set", command, true, binary({2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), false},
      {"approval shorter than 8 bytes", command, true, binary({3, 1, 1, 1, 1, 1, 1}), true},
      {"exactly 8 zero bytes", command, true, binary({0, 0, 0, 0, 0, 0, 0, 0}), true},
  };
  for (const auto& c : cases) {
    MemoryRegistry registry;
    // operator[] inserts an empty key, so the Run key always exists here, even in the case with no
    // Run value.
    registry.keys[kRun];
    if (c.run) registry.keys[kRun].values[kName] = *c.run;
    if (c.approved_key) registry.keys[kApproved];
    if (c.approval) registry.keys[kApproved].values[kName] = *c.approval;
    auto enabled = shell::registry_is_enabled(registry, kName);
    ASSERT_TRUE(enabled) << c.what;
    EXPECT_EQ(enabled.value(), c.enabled) << c.what;
  }
  // Without a Run key, is_enabled fails with the open error instead of answering false.
  MemoryRegistry without_run_key;
  auto missing = shell::registry_is_enabled(without_run_key, kName);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, kNotFound);
}

TEST(RegistryRulesTest, EnableAndDisable) {
  // The path is quoted and the arguments follow, joined by spaces. With no arguments, the space
  // after the closing quote remains.
  const std::string command = shell::registry_run_command("C:\\Program Files\\b\\b.exe", {});
  EXPECT_EQ(command, "\"C:\\Program Files\\b\\b.exe\" ");
  EXPECT_EQ(shell::registry_run_command("p", {"--a", "b"}), "\"p\" --a b");

  MemoryRegistry registry;
  registry.keys[kRun];
  // Without the approval key, enabling writes the Run value and creates nothing.
  ASSERT_TRUE(shell::registry_enable(registry, kName, command));
  EXPECT_EQ(registry.keys[kRun].values[kName].text, command);
  // count rather than operator[], which would itself create the key.
  EXPECT_EQ(registry.keys.count(kApproved), 0u);

  // A registration turned off in the system's list counts as on again.
  registry.keys[kApproved].values[kName] = binary({3, 0, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9});
  // Enabling over an approval value marked off replaces it with the 12 bytes below, which
  // is_enabled then reads as on.
  ASSERT_TRUE(shell::registry_enable(registry, kName, command));
  EXPECT_EQ(registry.keys[kApproved].values[kName].bytes,
            (std::vector<std::uint8_t>{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(shell::registry_is_enabled(registry, kName).value());

  // Disabling leaves the approval alone; a second disable finds no value.
  ASSERT_TRUE(shell::registry_disable(registry, kName));
  EXPECT_EQ(registry.keys[kRun].values.count(kName), 0u);
  EXPECT_EQ(registry.keys[kApproved].values.count(kName), 1u);
  EXPECT_EQ(shell::registry_disable(registry, kName).error().message, kNotFound);

  // With only the approval key read-only, enable fails after the Run value has already been
  // written, so Run is written first.
  registry.keys[kApproved].writable = false;
  EXPECT_EQ(shell::registry_enable(registry, kName, command).error().message, kAccessDenied);
  EXPECT_EQ(registry.keys[kRun].values[kName].text, command) << "the Run value stays written";
  // A read-only Run key fails in the same way.
  registry.keys[kRun].writable = false;
  EXPECT_EQ(shell::registry_enable(registry, kName, command).error().message, kAccessDenied);
}

// In the Exec value, the path is wrapped in double quotes, a backslash is put before each ", `, $
// and \, and % is doubled. An argument with a space is quoted too.
TEST(XdgAutostartTest, ExecQuotingFollowsTheDesktopEntryRules) {
  EXPECT_EQ(shell::desktop_exec_command("/opt/a b/run", {}), "\"/opt/a b/run\"");
  EXPECT_EQ(shell::desktop_exec_command("/o/\"q\"`$\\%", {"x y"}),
            "\"/o/\\\"q\\\"\\`\\$\\\\%%\" \"x y\"");
  // The key file's own escaping doubles the backslashes once more.
  const std::string text = shell::xdg_autostart_entry_text(kName, "/o/a\\b c", {});
  // Traced through: the single backslash in a\b becomes two from Exec quoting, then four in the
  // file text.
  EXPECT_NE(text.find("Exec=\"/o/a\\\\\\\\b c\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
  EXPECT_NE(text.find("Name=brevindel-connector\n"), std::string::npos);
}

class StartAtLoginServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Autostart entries are written under this temporary folder, and TearDown removes the variable
    // again.
    setenv("XDG_CONFIG_HOME", config_home.path().c_str(), 1);
    app.with_identity().add(shell::start_at_login_service(shell::LoginLauncher::Default, {}));
    // setup must succeed before any command is called.
    ASSERT_TRUE(app.service("autostart")->setup(app, nullptr));
  }
  void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }
  testing_support::Answer call(const std::string& command) {
    return testing_support::call(app, "autostart", command);
  }
  std::filesystem::path entry() const {
    return config_home / "autostart/brevindel-connector.desktop";
  }

  TempFolder config_home;
  testing_support::FakeApp app;
};

TEST_F(StartAtLoginServiceTest, EnableIsEnabledDisable) {
  EXPECT_EQ(call("is_enabled").value, false) << "no autostart folder yet";
  ASSERT_TRUE(call("enable").ok);
  // The entry written is exactly the text that xdg_autostart_entry_text gives for
  // /usr/bin/brevindel-connector with no arguments.
  EXPECT_EQ(read_all(entry()),
            shell::xdg_autostart_entry_text(kName, "/usr/bin/brevindel-connector", {}));
  EXPECT_EQ(call("is_enabled").value, true);

  ASSERT_TRUE(call("disable").ok);
  EXPECT_FALSE(std::filesystem::exists(entry()));
  EXPECT_EQ(call("is_enabled").value, false);
  // Disabling a second time reports the system's text for the missing file.
  EXPECT_EQ(call("disable").value, "No such file or directory (os error 2)");
}

// An entry whose Exec names another program still reads as on. Hidden=true,
// X-GNOME-Autostart-enabled=false, a missing Exec or text that is not a key file each read as off.
TEST_F(StartAtLoginServiceTest, EntriesTurnedOffInTheDesktopListReadAsOff) {
  std::filesystem::create_directories(entry().parent_path());
  struct Case {
    const char* text;
    bool enabled;
  };
  const Case cases[] = {
      {"[Desktop Entry]\nType=Application\nExec=/elsewhere/old\n", true},
      {"[Desktop Entry]\nType=Application\nExec=x\nHidden=true\n", false},
      {"[Desktop Entry]\nType=Application\nExec=x\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nType=Application\nExec=x\nX-GNOME-Autostart-enabled=true\n", true},
      {"[Desktop Entry]\nType=Application\nName=no command\n", false},
      {"not a key file", false},
  };
  for (const auto& c : cases) {
    // Each case overwrites the same entry, so only its own text is read.
    write_all(entry(), c.text);
    EXPECT_EQ(call("is_enabled").value, c.enabled) << c.text;
  }
  // Switching on again writes the whole entry anew.
  ASSERT_TRUE(call("enable").ok);
  EXPECT_EQ(call("is_enabled").value, true);
}

TEST_F(StartAtLoginServiceTest, FailuresCarryTheSystemText) {
  // A file where the autostart folder should be.
  write_all(config_home / "autostart", "in the way");
  // Creating the autostart folder fails because a file holds that path, and the system text is
  // returned.
  EXPECT_EQ(call("enable").value, "Not a directory (os error 20)");
  // is_enabled reports false here instead of failing.
  EXPECT_EQ(call("is_enabled").value, false);
  EXPECT_EQ(call("other").value, "Command plugin:autostart|other not found");
}

}  // namespace
