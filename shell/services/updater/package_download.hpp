#pragma once

#include <cstddef>
#include <functional>

#include "shell/core/ipc/json.hpp"
#include "shell/core/ipc/page_call.hpp"
#include "shell/core/result.hpp"
#include "shell/net/http_client.hpp"

namespace shell {

// The largest package the updater takes into memory.
inline constexpr std::size_t kLargestUpdatePackage = std::size_t{512} << 20;

// Receives the download's progress messages, in order:
// {"event":"Started","data":{"contentLength":n|null}} with the first chunk,
// {"event":"Progress","data":{"chunkLength":n}} for every chunk, and
// {"event":"Finished"} after the last one.
using ProgressEventSink = std::function<void(Json event)>;

// Downloads a whole package into memory. A status outside 2xx, a failed
// read, or a body (announced or received) beyond largest fails; "Finished"
// is sent only for a whole body.
Result<Bytes> download_package(const HttpClient& client, const HttpRequest& request,
                               const ProgressEventSink& on_event,
                               std::size_t largest = kLargestUpdatePackage);

}  // namespace shell
