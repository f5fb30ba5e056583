#include "program/compiled_context.hpp"

#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "shell/core/app/config_reader.hpp"

namespace {

const shell::AppContext& context() {
  static const shell::AppContext built = connector::build_app_context();
  return built;
}

TEST(AppContext, IdentityAndPackage) {
  const auto& identity = context().config.identity;
  EXPECT_EQ(identity.product_name, "brevindel-connector");
  EXPECT_EQ(identity.version, "0.1.1");
  EXPECT_EQ(identity.identifier, "com.brevindelworks.qorv.installer.app");
  EXPECT_FALSE(identity.main_executable_name);
  EXPECT_EQ(context().package.name, "brevindel-connector");
  EXPECT_EQ(context().package.version, (shell::SemanticVersion{0, 1, 1, "", ""}));
}

TEST(AppContext, TheOneMainWindow) {
  ASSERT_EQ(context().config.windows.size(), 1u);
  const auto& w = context().config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Brevindel QORV Connector");
  EXPECT_EQ(w.page, "index.html");
  EXPECT_EQ(w.width, 800);
  EXPECT_EQ(w.height, 600);
  EXPECT_TRUE(w.created_at_start && w.visible && w.focused && w.resizable &&
              w.title_bar_and_border && w.closable && w.taskbar_button && w.file_drop_onto_page);
  EXPECT_FALSE(w.centred || w.full_screen || w.maximized || w.transparent || w.always_on_top ||
               w.always_at_bottom);
  EXPECT_FALSE(w.zoom_by_keyboard_shortcuts || w.private_browsing || w.browser_extensions);
  EXPECT_TRUE(w.page_scripts);
  EXPECT_EQ(w.local_origin_scheme, "http");
  EXPECT_EQ(w.theme, "system");
}

TEST(AppContext, SecurityAndPackagingSettings) {
  const auto& c = context().config;
  EXPECT_FALSE(c.security.content_security_policy);
  EXPECT_FALSE(c.security.freeze_page_prototype);
  EXPECT_FALSE(c.security.call_isolation_frame);
  EXPECT_FALSE(c.security.global_page_api);
  EXPECT_TRUE(c.security.extra_response_headers.empty());
  EXPECT_FALSE(c.has_tray_icon);
  EXPECT_EQ(c.packaging.windows_installer.web_engine_install, "download_bootstrapper");
  EXPECT_FALSE(c.packaging.windows_installer.web_engine_fixed_runtime_folder);
  EXPECT_EQ(
      c.packaging.bundle_icons,
      (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                "icons/icon.icns", "icons/icon.ico"}));
}

TEST(AppContext, OnlyTheUpdaterHasSettings) {
  const auto& c = context().config;
  ASSERT_EQ(c.service_settings.size(), 1u);
  const shell::Json* updater = c.settings_of("updater");
  ASSERT_NE(updater, nullptr);
  ASSERT_EQ(updater->size(), 2u);
  const auto& endpoints = updater->at("endpoints");
  ASSERT_TRUE(endpoints.is_array());
  ASSERT_EQ(endpoints.size(), 1u);
  const std::string endpoint = endpoints[0];
  EXPECT_TRUE(endpoint.starts_with("https://"));
  EXPECT_TRUE(endpoint.ends_with("/brevindel-releases/qorv/installer/latest.json"));
  EXPECT_EQ(updater->at("pubkey").get<std::string>().size(), 152u);
  for (const char* name : {"store", "fs", "http", "autostart", "process", "dialog"}) {
    EXPECT_EQ(c.settings_of(name), nullptr) << name;
  }
}

// The first image of icons/icon.ico, decoded at build time.
TEST(AppContext, WindowIconIsTheFirstImageOfTheIconFile) {
  const auto& icon = context().default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // The icon's corners are transparent and its middle is opaque.
  EXPECT_EQ(icon.rgba[3], 0);
  EXPECT_EQ(icon.rgba[(16 * 32 + 16) * 4 + 3], 255);

  std::ifstream in(std::string(SOURCE_DIR) + "/icons/icon.ico", std::ios::binary);
  const std::string ico{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_GT(ico.size(), 22u);
  auto le32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(ico[at + i]);
    return v;
  };
  EXPECT_EQ(static_cast<std::uint8_t>(ico[6]), 32);  // first entry's width
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  ASSERT_TRUE(gdk_pixbuf_loader_write(
      loader, reinterpret_cast<const guchar*>(ico.data() + le32(18)), le32(14), nullptr));
  ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
  GdkPixbuf* first = gdk_pixbuf_loader_get_pixbuf(loader);
  ASSERT_EQ(gdk_pixbuf_get_width(first), 32);
  const guchar* pixels = gdk_pixbuf_read_pixels(first);
  const int stride = gdk_pixbuf_get_rowstride(first);
  for (int row = 0; row < 32; ++row) {
    ASSERT_EQ(0, std::memcmp(pixels + row * stride, icon.rgba.data() + row * 128, 128)) << row;
  }
  g_object_unref(loader);
}

TEST(SemanticVersion, ParsesOnlyWholeVersions) {
  EXPECT_EQ(shell::parse_semantic_version("1.2.3-rc.1+b5"),
            (shell::SemanticVersion{1, 2, 3, "rc.1", "b5"}));
  for (const char* bad : {"", "1.2", "1.2.x", "01.2.3", "1..3", "v1.2.3"}) {
    EXPECT_FALSE(shell::parse_semantic_version(bad)) << bad;
  }
}

}  // namespace
