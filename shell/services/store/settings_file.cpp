#include "shell/services/store/settings_file.hpp"

#include "shell/core/ipc/json_read.hpp"
#include "shell/core/ipc/json_text.hpp"

namespace shell {

std::string settings_file_text(const Json& table) {
  // nlohmann's layout with an indent of 2 is the file format: members on
  // their own lines, "{}" and "[]" when empty, \" \\ \b \t \n \f \r and
  // \u00xx for the other control characters, everything else unescaped.
  // Invalid UTF-8 cannot come from the page or a parsed file, and would be
  // replaced rather than stop the save.
  return json_text(table, 2);
}

std::optional<Json> settings_from_file_text(std::string_view bytes) {
  // The parser would skip a byte-order mark silently; the file format has none.
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  auto parsed = read_json(bytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return parsed;
}

}  // namespace shell
