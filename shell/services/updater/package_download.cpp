#include "shell/services/updater/package_download.hpp"

#include <optional>

#include "shell/net/status_reason.hpp"

namespace shell {
namespace {

// What one read takes at most: large enough that a fast download is not
// slowed by its progress messages.
constexpr std::size_t kLargestChunk = 256 << 10;

Error too_large(std::size_t largest) {
  return fail("the update package is larger than " + std::to_string(largest >> 20) +
              " MiB, the most the updater accepts");
}

}  // namespace

Result<Bytes> download_package(const HttpClient& client, const HttpRequest& request,
                               const ProgressEventSink& on_event, std::size_t largest) {
  auto sent = client.send(request);
  if (!sent) return sent.error();
  HttpResponse& response = *sent.value();
  if (response.status() < 200 || response.status() > 299) {
    return fail("`Download request failed with status: " + status_with_reason(response.status()) +
                "`");
  }

  const auto length = response.content_length();
  if (length && *length > largest) return too_large(largest);
  // Grown as bytes arrive, never reserved from the header: a length that is
  // announced is not yet a length that was sent.
  Bytes package;

  for (bool started = false;;) {
    auto chunk = response.read_some(kLargestChunk);
    if (!chunk) return chunk.error();
    if (chunk.value().empty()) break;
    if (chunk.value().size() > largest - package.size()) return too_large(largest);
    if (!started) {
      started = true;
      on_event({{"event", "Started"},
                {"data", {{"contentLength", length ? Json(*length) : Json(nullptr)}}}});
    }
    on_event({{"event", "Progress"}, {"data", {{"chunkLength", chunk.value().size()}}}});
    package.insert(package.end(), chunk.value().begin(), chunk.value().end());
  }
  on_event({{"event", "Finished"}});
  return package;
}

}  // namespace shell
