#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "shell/core/app/context_types.hpp"

// What the build generates from web/dist, web/src/index.css, icons/icon.ico and
// config/.
namespace connector::generated {

shell::AssetTable page_asset_table();
shell::Colour page_background();
std::span<const std::uint8_t, 4096> window_icon_rgba();
std::string_view compiled_config_json();
std::string_view page_permissions_json();

}  // namespace connector::generated
