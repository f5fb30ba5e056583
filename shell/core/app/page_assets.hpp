#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/core/app/context_types.hpp"
#include "shell/core/ipc/page_call.hpp"

namespace shell {

// The decompressed bytes of the entry with exactly this key, or nothing when
// there is none or its stream does not decompress.
std::optional<Bytes> asset_lookup(const AssetTable& table, std::string_view key);

struct PageResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  Bytes body;

  const std::string* header(std::string_view name) const;
};

// The answer to one request of the web view for the page's own origin.
// url is the whole request URL; origin is the page's origin, e.g. "app://localhost".
PageResponse serve_page_request(const AssetTable& table, std::string_view origin,
                                std::string_view url);

// The content type of a served file: by content first, then by the requested path.
std::string page_content_type(std::string_view requested_path, const Bytes& body);

}  // namespace shell
