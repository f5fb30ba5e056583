#pragma once

#include <string>
#include <string_view>

namespace shell {

// The endpoint with its variables filled in: "{{current_version}}",
// "{{target}}" and "{{arch}}", each also in its percent-encoded spelling
// ("%7B%7Btarget%7D%7D"), which a URL parser makes of the braces. The
// version is percent-encoded where a URL cannot carry it as it is.
std::string fill_endpoint_template(std::string url, std::string_view current_version,
                                   std::string_view target, std::string_view arch);

}  // namespace shell
