#include "shell/core/acl/path_scope.hpp"

#include <algorithm>
#include <bitset>
#include <cctype>
#include <filesystem>
#include <vector>

#include "shell/core/os/base_folders.hpp"

namespace shell {
namespace {

std::vector<std::string> components(std::string_view normal_path) {
  std::vector<std::string> parts;
  std::size_t start = 1;
  while (start < normal_path.size()) {
    auto end = normal_path.find('/', start);
    if (end == std::string_view::npos) end = normal_path.size();
    parts.emplace_back(normal_path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Whether pattern elements 0..m match text elements 0..n, where a star
// element matches any run of text elements and every other element exactly
// one. Stars are tried greedily, and on a mismatch only the last star seen
// takes one element more: the earliest place where the elements after a star
// match is as good as any later one, so m * n element tests suffice.
template <class IsStar, class ElementMatches>
bool wildcard_match(std::size_t m, std::size_t n, IsStar is_star, ElementMatches element_matches) {
  std::size_t p = 0, t = 0;
  std::optional<std::size_t> star;
  std::size_t star_text = 0;
  while (t < n) {
    if (p < m && is_star(p)) {
      star = p++;
      star_text = t;
    } else if (p < m && element_matches(p, t)) {
      ++p;
      ++t;
    } else if (star) {
      p = *star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < m && is_star(p)) ++p;
  return p == m;
}

// One glob element within a path component: a byte, "?" (any byte), "*"
// (any run) or a "[...]" set.
struct GlobElement {
  enum Kind { Byte, AnyByte, Star, Set } kind = Byte;
  unsigned char byte = 0;
  std::bitset<256> set;
};

bool in_class(std::string_view name, unsigned char c) {
  static constexpr std::pair<std::string_view, int (*)(int)> kClasses[] = {
      {"alnum", isalnum}, {"alpha", isalpha}, {"blank", isblank}, {"cntrl", iscntrl},
      {"digit", isdigit}, {"graph", isgraph}, {"lower", islower}, {"print", isprint},
      {"punct", ispunct}, {"space", isspace}, {"upper", isupper}, {"xdigit", isxdigit}};
  for (const auto& [class_name, test] : kClasses) {
    if (class_name == name) return c < 0x80 && test(c) != 0;
  }
  return false;
}

// A "[...]" set starting at pattern[i] ("[" itself), with "!" or "^" to
// negate, "]" first as a member, ranges, "[:class:]" and "\" escapes. On
// success i is past the closing "]"; without one, "[" is a plain byte.
std::optional<std::bitset<256>> read_set(std::string_view pattern, std::size_t& i) {
  std::size_t j = i + 1;
  const bool negate = j < pattern.size() && (pattern[j] == '!' || pattern[j] == '^');
  if (negate) ++j;
  std::bitset<256> set;
  bool first = true;
  while (j < pattern.size() && (first || pattern[j] != ']')) {
    first = false;
    if (pattern.substr(j).starts_with("[:")) {
      const auto close = pattern.find(":]", j + 2);
      if (close != std::string_view::npos) {
        const auto name = pattern.substr(j + 2, close - j - 2);
        for (int c = 0; c < 256; ++c) {
          if (in_class(name, static_cast<unsigned char>(c))) set.set(c);
        }
        j = close + 2;
        continue;
      }
    }
    if (pattern[j] == '\\' && j + 1 < pattern.size()) ++j;
    const auto low = static_cast<unsigned char>(pattern[j++]);
    unsigned char high = low;
    if (j + 1 < pattern.size() && pattern[j] == '-' && pattern[j + 1] != ']') {
      j += pattern[j + 1] == '\\' && j + 2 < pattern.size() ? 2 : 1;
      high = static_cast<unsigned char>(pattern[j++]);
    }
    for (int c = low; c <= high; ++c) set.set(c);
  }
  if (j >= pattern.size()) return std::nullopt;
  i = j + 1;
  if (negate) set.flip();
  return set;
}

std::vector<GlobElement> glob_elements(std::string_view pattern) {
  std::vector<GlobElement> elements;
  for (std::size_t i = 0; i < pattern.size();) {
    GlobElement e;
    const char c = pattern[i];
    if (c == '*') {
      e.kind = GlobElement::Star;
      ++i;
    } else if (c == '?') {
      e.kind = GlobElement::AnyByte;
      ++i;
    } else if (auto set = c == '[' ? read_set(pattern, i) : std::nullopt) {
      e.kind = GlobElement::Set;
      e.set = *set;
    } else {
      if (c == '\\' && i + 1 < pattern.size()) ++i;
      e.byte = static_cast<unsigned char>(pattern[i++]);
    }
    elements.push_back(e);
  }
  return elements;
}

// One path component against one glob component: "*", "?" and sets match
// within the component.
bool component_matches(const std::vector<GlobElement>& elements, std::string_view text) {
  return wildcard_match(
      elements.size(), text.size(),
      [&](std::size_t p) { return elements[p].kind == GlobElement::Star; },
      [&](std::size_t p, std::size_t t) {
        const auto& e = elements[p];
        const auto c = static_cast<unsigned char>(text[t]);
        return e.kind == GlobElement::AnyByte || (e.kind == GlobElement::Byte && e.byte == c) ||
               (e.kind == GlobElement::Set && e.set.test(c));
      });
}

// The glob's components against the path's, a "**" component matching any
// number of path components.
bool glob_matches(const std::vector<std::string>& pattern, const std::vector<std::string>& path) {
  std::vector<std::vector<GlobElement>> compiled;
  for (const auto& part : pattern) compiled.push_back(glob_elements(part));
  return wildcard_match(
      pattern.size(), path.size(), [&](std::size_t p) { return pattern[p] == "**"; },
      [&](std::size_t p, std::size_t t) { return component_matches(compiled[p], path[t]); });
}

// The entry's glob with its leading variable resolved, or nothing when the
// entry is not a readable path entry.
std::optional<std::string> entry_glob(const ScopeValue& entry, const Identity& identity) {
  if (!entry.is_object()) return std::nullopt;
  const auto it = entry.find("path");
  if (it == entry.end() || !it->is_string()) return std::nullopt;
  const std::string text = it->get<std::string>();
  if (!text.starts_with('$')) return text;
  const auto end = std::min(text.find('/'), text.size());
  const std::string variable = text.substr(1, end - 1);
  for (int number = 1;; ++number) {
    const auto folder = base_folder_from_number(number);
    if (!folder) return std::nullopt;
    std::string name(base_folder_name(*folder));
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name != variable) continue;
    auto resolved = resolve_base_folder(*folder, identity);
    if (!resolved) return std::nullopt;
    auto normal = normalize_absolute_path(resolved.value());
    if (!normal) return std::nullopt;
    return escape_path_glob(*normal) + text.substr(end);
  }
}

enum class EntryMatch { Yes, No, Unreadable };

// The glob's components with its own "." and ".." resolved like the path's;
// its "**" and escapes must survive, so only the text between them is touched.
std::vector<std::string> pattern_components(const std::string& glob) {
  std::vector<std::string> pattern;
  for (auto& part : components(glob)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!pattern.empty()) pattern.pop_back();
      continue;
    }
    pattern.push_back(std::move(part));
  }
  return pattern;
}

EntryMatch entry_matches(const ScopeValue& entry, const std::vector<std::string>& path,
                         const Identity& identity) {
  auto glob = entry_glob(entry, identity);
  if (!glob || !glob->starts_with('/')) return EntryMatch::Unreadable;
  return glob_matches(pattern_components(*glob), path) ? EntryMatch::Yes : EntryMatch::No;
}

bool has_wildcard(std::string_view component) {
  for (std::size_t i = 0; i < component.size(); ++i) {
    if (component[i] == '\\') {
      ++i;
    } else if (component[i] == '*' || component[i] == '?' || component[i] == '[') {
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string> normalize_absolute_path(std::string_view path) {
  if (!path.starts_with('/')) return std::nullopt;
  std::string normal = std::filesystem::path(path).lexically_normal().string();
  while (normal.size() > 1 && normal.ends_with('/')) normal.pop_back();
  return normal;
}

bool path_scope_allows(const PermissionScope& scope, std::string_view path,
                       const Identity& identity) {
  // The system reads a path only up to a NUL: what follows it was never checked.
  if (path.find('\0') != std::string_view::npos) return false;
  const auto normal = normalize_absolute_path(path);
  if (!normal) return false;
  if (scope.deny_paths && scope.deny_paths->contains(*normal)) return false;
  const auto parts = components(*normal);
  for (const auto& entry : scope.deny) {
    if (entry_matches(entry, parts, identity) != EntryMatch::No) return false;
  }
  if (scope.allow_paths && scope.allow_paths->contains(*normal)) return true;
  for (const auto& entry : scope.allow) {
    if (entry_matches(entry, parts, identity) == EntryMatch::Yes) return true;
  }
  return false;
}

std::vector<std::string> path_scope_roots(const PermissionScope& scope, std::string_view path,
                                          const Identity& identity) {
  std::vector<std::string> roots;
  if (!path_scope_allows(scope, path, identity)) return roots;
  const auto normal = *normalize_absolute_path(path);
  // A path granted alone is its own root.
  if (scope.allow_paths && scope.allow_paths->contains(normal)) roots.push_back(normal);
  const auto parts = components(normal);
  for (const auto& entry : scope.allow) {
    const auto glob = entry_glob(entry, identity);
    if (!glob || !glob->starts_with('/')) continue;
    const auto pattern = pattern_components(*glob);
    if (!glob_matches(pattern, parts)) continue;
    std::string written;
    for (const auto& part : pattern) written += "/" + part;
    roots.push_back(glob_fixed_part(written).folder);
  }
  std::sort(roots.begin(), roots.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
  return roots;
}

GlobFixedPart glob_fixed_part(std::string_view glob) {
  GlobFixedPart fixed{"", glob.size()};
  std::size_t start = 1;
  while (start <= glob.size()) {
    const auto end = std::min(glob.find('/', start), glob.size());
    const auto component = glob.substr(start, end - start);
    if (has_wildcard(component)) {
      fixed.rest = start - 1;
      break;
    }
    fixed.folder += "/" + unescape_path_glob(component);
    start = end + 1;
  }
  if (fixed.folder.empty()) fixed.folder = "/";
  return fixed;
}

std::string unescape_path_glob(std::string_view glob) {
  std::string out;
  for (std::size_t i = 0; i < glob.size(); ++i) {
    if (glob[i] == '\\' && i + 1 < glob.size()) ++i;
    out += glob[i];
  }
  return out;
}

std::string escape_path_glob(std::string_view path) {
  std::string out;
  for (char c : path) {
    if (c == '*' || c == '?' || c == '[' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

Error forbidden_path(std::string_view path) { return fail("forbidden path: " + std::string(path)); }

}  // namespace shell
