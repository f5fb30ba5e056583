// URL parsing, URL patterns and the URL scopes of the page's HTTP requests and the opener.
#include <gtest/gtest.h>

#include "program/compiled_context.hpp"
#include "shell/core/acl/call_admission.hpp"
#include "shell/core/acl/url_scope.hpp"

namespace {

TEST(Url, ParsesAsTheUrlStandardDoes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://192.168.1.20:8000/gamecontrol/qorv/check",
       "http://192.168.1.20:8000/gamecontrol/qorv/check"},
      {"  HTTP://Server.LAN:8000  ", "http://server.lan:8000/"},
      {"https://a.example.com:443/x", "https://a.example.com/x"},
      {"http://h:08000", "http://h:8000/"},
      {"http://0x7f.1:8000/", "http://127.0.0.1:8000/"},
      {"http://h:8000/a/./b/../c", "http://h:8000/a/c"},
      {"http://h:8000/a/%2e%2E/b", "http://h:8000/b"},
      // a backslash is a path separator in http, so the host stays 127.0.0.1
      {"http://127.0.0.1:8000\\@evil.example/", "http://127.0.0.1:8000/@evil.example/"},
      {"http://user:pw@h:8000/p?q=a b#f g", "http://user:pw@h:8000/p?q=a%20b#f%20g"},
      {"http://[0:0::1]:8000/", "http://[::1]:8000/"},
      {"http:\\\\h\\p", "http://h/p"},
      {"mailto:Someone@Example.com", "mailto:Someone@Example.com"},
      {"tel:+1 555", "tel:+1 555"},
  };
  for (const auto& [text, href] : cases) {
    auto url = shell::parse_url(text);
    ASSERT_TRUE(url) << text << ": " << url.error().message;
    EXPECT_EQ(url.value().href(), href) << text;
  }
  for (const char* bad : {"", "/relative", "://h", "1h:8000", "http://", "http://h:99999/",
                          "http://h:8o/", "http://bad host/", "http://\xc3\xa9.example/",
                          "http://1.2.3.256/", "file:///etc/passwd"}) {
    auto url = shell::parse_url(bad);
    EXPECT_FALSE(url) << bad << " -> " << (url ? url.value().href() : "");
  }
}

// What a service checked is what it uses: the serialisation reads back as
// the same URL, also where the path could pass for a host.
TEST(Url, SerialisationReadsBackAsItself) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"foo:/.//evil.example/x", "foo:/.//evil.example/x"},
      {"foo:/a/..//evil.example", "foo:/.//evil.example"},
      {"foo:////x", "foo:////x"},
      {"foo://h//x", "foo://h//x"},
      {"http://h/..//x", "http://h//x"},
      {"foo:bar", "foo:bar"},
  };
  for (const auto& [text, href] : cases) {
    auto url = shell::parse_url(text);
    ASSERT_TRUE(url) << text;
    EXPECT_EQ(url.value().href(), href) << text;
    auto again = shell::parse_url(href);
    ASSERT_TRUE(again) << href;
    EXPECT_EQ(again.value().host, url.value().host) << text;
    EXPECT_EQ(again.value().href(), href) << text;
  }
}

bool allows(const shell::Json& allow, const std::string& url_text) {
  shell::PermissionScope scope;
  scope.allow = allow.get<std::vector<shell::ScopeValue>>();
  shell::CallScope call_scope;
  call_scope.command = {&scope};
  auto url = shell::parse_url(url_text);
  return url && shell::url_scope_allows(call_scope, url.value());
}

TEST(UrlScope, TheEntriesOfThePageHttpRequests) {
  const shell::Json http = {{{"url", "http://*:8000"}}};
  const shell::Json webapp = {{{"url", "https://*.brevindelworks.com"}}};
  const shell::Json storage = {{{"url", "https://storage.brevindelworks.com"}}};
  const std::vector<std::tuple<shell::Json, std::string, bool>> cases = {
      {http, "http://192.168.1.20:8000/gamecontrol/qorv/check", true},
      {http, "http://192.168.1.20:8000", true},
      {http, "http://server:8000/any/path?with=query#and-fragment", true},
      {http, "http://192.168.1.20:8001/gamecontrol/qorv/check", false},
      {http, "http://192.168.1.20/gamecontrol/qorv/check", false},
      {http, "https://192.168.1.20:8000/gamecontrol/qorv/check", false},
      {http, "ws://192.168.1.20:8000/", false},
      {webapp, "https://app.brevindelworks.com/x", true},
      {webapp, "https://a.b.brevindelworks.com/", true},
      {webapp, "https://APP.Brevindelworks.COM/", true},
      {webapp, "https://brevindelworks.com/", false},
      {webapp, "https://evilbrevindelworks.com/", false},
      {webapp, "https://app.brevindelworks.com.evil.example/", false},
      {webapp, "http://app.brevindelworks.com/", false},
      {storage, "https://storage.brevindelworks.com/brevindel-releases/qorv/plugin.tar.gz", true},
      {storage, "https://other.brevindelworks.com/", false},
  };
  for (const auto& [allow, url, expected] : cases) {
    EXPECT_EQ(allows(allow, url), expected) << allow.dump() << " " << url;
  }
}

TEST(UrlScope, TheEntriesOfTheOpener) {
  const shell::Json opener = {
      {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
  for (const char* url : {"mailto:someone@example.com", "tel:+15550100", "http://example.com/",
                          "https://example.com:8443/a?b#c", "http://10.0.0.1:8000/"}) {
    EXPECT_TRUE(allows(opener, url)) << url;
  }
  for (const char* url : {"ftp://example.com/", "javascript:alert(1)", "sms:+15550100"}) {
    EXPECT_FALSE(allows(opener, url)) << url;
  }
}

TEST(UrlScope, DenyWinsAndAnUnreadableDenyRefusesAll) {
  shell::PermissionScope scope;
  scope.allow = {{{"url", "http://*:8000"}}};
  scope.deny = {{{"url", "http://10.*:8000/admin*"}}};
  shell::CallScope call_scope;
  call_scope.service = &scope;
  auto check = [&](const char* text) {
    return shell::url_scope_allows(call_scope, shell::parse_url(text).value());
  };
  EXPECT_TRUE(check("http://10.0.0.1:8000/gamecontrol"));
  EXPECT_FALSE(check("http://10.0.0.1:8000/admin/x"));
  scope.deny = {{{"url", "http://(a|b):8000"}}};
  EXPECT_FALSE(check("http://10.0.0.1:8000/gamecontrol"));
  scope.deny = {"not an object"};
  EXPECT_FALSE(check("http://10.0.0.1:8000/gamecontrol"));
}

TEST(UrlScope, EveryCompiledInEntryReadsAndTheRefusalTexts) {
  const auto context = connector::build_app_context();
  for (const auto& scope :
       {context.permissions.scopes_by_id.at(1), context.permissions.service_scopes.at("opener")}) {
    for (const auto& entry : scope.allow) {
      EXPECT_TRUE(shell::parse_url_scope_entry(entry)) << entry.dump();
    }
  }
  EXPECT_EQ(shell::url_not_allowed("http://h:1/").message,
            "url not allowed on the configured scope: http://h:1/");
  EXPECT_EQ(shell::url_open_not_allowed("sms:1").message, "Not allowed to open url sms:1");
}

}  // namespace
