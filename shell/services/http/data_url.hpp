#pragma once

#include <string>

#include "shell/core/acl/url.hpp"
#include "shell/core/ipc/page_call.hpp"
#include "shell/core/result.hpp"

namespace shell {

// What a "data:" URL carries.
struct DataUrlBody {
  std::string mime_type;  // "text/plain;charset=US-ASCII" when it names none
  Bytes body;
};

// Reads the body of a "data:" URL as browsers do: percent-decoded, and base64
// decoded (white space ignored, padding optional) when its type ends with
// ";base64". A URL without a "," or with damaged base64 is refused.
Result<DataUrlBody> decode_data_url(const Url& url);

}  // namespace shell
