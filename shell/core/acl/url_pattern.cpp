/*
 * Parses URL pattern text into eight components and tests URLs against them. parse_url_pattern
 * splits the text with take_until into scheme, credentials, host, port, path, query and fragment,
 * and fills the gaps with "*". It then hands each piece to parse_component, which cuts it into the
 * literal runs between unescaped '*' characters. url_pattern_matches asks every component whether
 * the matching part of the URL fits, and all eight must agree.
 */
#include "shell/core/acl/url_pattern.hpp"

namespace shell {
namespace {

constexpr std::string_view kAnything = "*";

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

Result<PatternComponent> parse_component(std::string_view text, bool fold_case,
                                         std::string_view whole) {
  PatternComponent component;
  // Starts with one empty run, so n wildcards give n + 1 runs; "*" alone gives two empty runs.
  component.literals.emplace_back();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // An escaped character is literal, even '*'. A lone trailing backslash fails the bounds test
    // and is kept as a literal backslash.
    if (c == '\\' && i + 1 < text.size()) {
      component.literals.back() += fold_case ? lower(text[++i]) : text[++i];
    } else if (c == '*') {
      component.literals.emplace_back();
    } else if (std::string_view("(){}+:").find(c) != std::string_view::npos) {
      return fail("unsupported URL pattern: " + std::string(whole));
    } else {
      component.literals.back() += fold_case ? lower(c) : c;
    }
  }
  return component;
}

// Splits text at the first character of stops that is not escaped.
std::string_view take_until(std::string_view& rest, std::string_view stops) {
  std::size_t i = 0;
  while (i < rest.size() && stops.find(rest[i]) == std::string_view::npos) {
    // A backslash skips the next character, so an escaped stop does not split. A trailing
    // backslash can step past the end, which the clamp below undoes.
    i += rest[i] == '\\' ? 2 : 1;
  }
  i = std::min(i, rest.size());
  const auto taken = rest.substr(0, i);
  rest.remove_prefix(i);
  return taken;
}

}  // namespace

bool PatternComponent::matches(std::string_view text) const {
  // Literal runs between wildcards: the first anchors the start, the last the
  // end, and the ones between are found leftmost in order.
  if (literals.size() == 1) return text == literals.front();
  const auto& first = literals.front();
  const auto& last = literals.back();
  // Keeps the first and last runs from overlapping: "ab*ba" against "aba" fails here (3 < 4),
  // though both the prefix and the suffix tests would pass.
  if (text.size() < first.size() + last.size()) return false;
  if (!text.starts_with(first) || !text.ends_with(last)) return false;
  std::string_view middle = text.substr(first.size(), text.size() - first.size() - last.size());
  for (std::size_t i = 1; i + 1 < literals.size(); ++i) {
    // Taking the leftmost place for each middle run leaves the most text for the runs after it.
    // For "a*b*c" on "abxbc", the middle is "bxb" and "b" is found at 0.
    const auto at = middle.find(literals[i]);
    if (at == std::string_view::npos) return false;
    middle.remove_prefix(at + literals[i].size());
  }
  return true;
}

Result<UrlPattern> parse_url_pattern(std::string_view whole) {
  std::string_view rest = whole;
  std::string_view protocol = take_until(rest, ":");
  // No colon (rest empty) or an empty scheme such as ":x" is refused. Otherwise the colon is
  // dropped next.
  if (rest.empty() || protocol.empty())
    return fail("unsupported URL pattern: " + std::string(whole));
  rest.remove_prefix(1);

  std::string_view username = kAnything, password = kAnything, hostname = kAnything,
                   port = kAnything, pathname, search, hash;
  // Without "//", as in "mailto:*", the credentials, host and port stay "*".
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    std::string_view authority = take_until(rest, "/?#");
    // The last '@' ends the credentials. A username with no ':' leaves the password as "*".
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
      std::string_view userinfo = authority.substr(0, at);
      username = take_until(userinfo, ":");
      password = userinfo.empty() ? kAnything : userinfo.substr(1);
      authority.remove_prefix(at + 1);
    }
    const auto bracket = authority.find(']');
    // Searching from ']' keeps a bracketed host whole: "[::1]:8080" gives host "[::1]" and port
    // "8080".
    const auto colon = authority.find(':', bracket == std::string_view::npos ? 0 : bracket);
    hostname = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  pathname = take_until(rest, "?#");
  if (rest.starts_with('?')) {
    rest.remove_prefix(1);
    search = take_until(rest, "#");
  }
  if (rest.starts_with('#')) hash = rest.substr(1);
  if (pathname.empty() || pathname == "/") pathname = kAnything;
  if (search.empty()) search = kAnything;
  if (hash.empty()) hash = kAnything;
  if (port.empty()) port = kAnything;
  // A URL never shows its scheme's default port, so neither may the pattern.
  std::string protocol_text;
  for (char c : protocol) protocol_text += lower(c);
  // default_port gets the lowered scheme. When the port text equals its result, the port becomes
  // empty, a component that matches only an empty URL port.
  if (port == default_port(protocol_text)) port = "";

  UrlPattern pattern;
  struct Part {
    PatternComponent& into;
    std::string_view text;
    bool fold_case;
  };
  // Each Part is copied, but its reference member still points into pattern, so the assignment
  // fills pattern's components.
  for (auto [into, text, fold_case] :
       {Part{pattern.protocol, protocol, true}, Part{pattern.username, username, false},
        Part{pattern.password, password, false}, Part{pattern.hostname, hostname, true},
        Part{pattern.port, port, false}, Part{pattern.pathname, pathname, false},
        Part{pattern.search, search, false}, Part{pattern.hash, hash, false}}) {
    auto component = parse_component(text, fold_case, whole);
    if (!component) return component.error();
    into = std::move(component.value());
  }
  return pattern;
}

bool url_pattern_matches(const UrlPattern& pattern, const Url& url) {
  // A URL without a host, query or fragment is compared as empty text. A "*" component accepts
  // that; a component with non-empty literal text does not.
  return pattern.protocol.matches(url.scheme) && pattern.username.matches(url.username) &&
         pattern.password.matches(url.password) &&
         pattern.hostname.matches(url.host.value_or("")) && pattern.port.matches(url.port) &&
         pattern.pathname.matches(url.path) && pattern.search.matches(url.query.value_or("")) &&
         pattern.hash.matches(url.fragment.value_or(""));
}

}  // namespace shell
