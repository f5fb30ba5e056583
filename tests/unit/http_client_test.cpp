// The blocking HTTP client against a loopback server: what it sends, its
// redirect limit, its two time limits, and how answers are decoded.
#include "shell/net/http_client.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "loopback_server.hpp"
#include "shell/core/ipc/json_text.hpp"
#include "shell/net/text_decoding.hpp"

namespace {

using namespace std::chrono_literals;

// Fixture that gives every test a fresh loopback server carrying all the routes below. It records
// the headers of the last /echo request and the path of every request answered, and the tests read
// both after `send` returns. The tests below expect the redirect chain to send /hop/N to /hop/N-1
// and /hop/0 to answer "arrived", so /hop/N costs N redirects.
class HttpClientTest : public ::testing::Test, protected testing_support::LoopbackHttpServer {
 protected:
  void SetUp() override {
    testing_support::serve_redirect_chain(server);
    // Copies the request headers into the fixture and echoes the body unchanged, so a test can
    // compare exactly what went out on the wire.
    server.Post("/echo", [this](const httplib::Request& request, httplib::Response& response) {
      headers = request.headers;
      response.set_content(request.body, "text/plain");
    });
    // The head is held back for 1.5 s. That is three times the 500 ms limits and far past the 100
    // ms cancel used below.
    server.Get("/slow-head", [](const httplib::Request&, httplib::Response& response) {
      std::this_thread::sleep_for(1500ms);
      response.set_content("late", "text/plain");
    });
    // Chunked, so the head and a 5-byte first chunk leave at once. The call for offset 5 then
    // sleeps 1.5 s before ending the body, so only the wait for the rest of the body is slow.
    server.Get("/slow-body", [](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider("text/plain",
                                            [](size_t offset, httplib::DataSink& sink) {
                                              if (offset == 0) {
                                                sink.write("first", 5);
                                                return true;
                                              }
                                              std::this_thread::sleep_for(1500ms);
                                              sink.done();
                                              return true;
                                            });
    });
    // Runs after each routed request has been handled, so `paths` lists only requests that reached
    // the server, in the order they arrived.
    server.set_post_routing_handler([this](const httplib::Request& request, httplib::Response&) {
      paths.push_back(request.path);
    });
    // Caps request bodies this server accepts at 1 MiB, well above the 3002 bytes /echo receives.
    server.set_payload_max_length(1 << 20);
    // The captured digits become the redirect status: POST /moved/307 answers 307 with a Location
    // of /method.
    server.Post(R"(/moved/(\d+))",
                [](const httplib::Request& request, httplib::Response& response) {
                  response.set_redirect("/method", std::stoi(request.matches[1]));
                });
    // The regex route serves only POST, so the PUT case needs a route of its own.
    server.Put("/moved/303", [](const httplib::Request&, httplib::Response& response) {
      response.set_redirect("/method", 303);
    });
    // Answers "<method> <body>". A GET without a body therefore arrives as "GET " with its
    // trailing space, which is what the redirect cases expect.
    const auto method = [](const httplib::Request& request, httplib::Response& response) {
      response.set_content(request.method + " " + request.body, "text/plain");
    };
    server.Get("/method", method);
    server.Post("/method", method);
    // 3 MiB in one response with a fixed Content-Length, so the size limit can reject it from the
    // head alone.
    server.Get("/big", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(big_body(), "application/octet-stream");
    });
    // Announces 100 GB and sends a little of it.
    server.Get("/boasts", [](const httplib::Request&, httplib::Response& response) {
      // Returning false after the 4 bytes stops the provider, so far less than the announced
      // length ever arrives.
      response.set_content_provider(100'000'000'000, "application/octet-stream",
                                    [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                      sink.write("some", 4);
                                      return false;
                                    });
    });
    // No length is announced, so a size limit can only catch this body while it is read. Each call
    // writes 64 KiB at the current offset; 3 MiB is exactly 48 such pieces, so the last write ends
    // at the end of the string and the next call sees offset == size and finishes.
    server.Get("/big-chunked", [](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider("application/octet-stream",
                                            [](std::size_t offset, httplib::DataSink& sink) {
                                              if (offset >= big_body().size()) {
                                                sink.done();
                                              } else {
                                                sink.write(big_body().data() + offset, 64 << 10);
                                              }
                                              return true;
                                            });
    });
    // A fatal assertion in SetUp skips the test body, so no test runs without a listening server.
    ASSERT_TRUE(start());
  }
  void TearDown() override { stop(); }
  // Builds a client with one value for both the head limit and the body limit. The 30 s default
  // keeps the loopback routes well inside both. `.value()` assumes that `create` succeeds.
  static shell::HttpClient client(std::chrono::milliseconds limit = 30s) {
    shell::HttpClientSettings settings;
    settings.head_limit = limit;
    settings.body_limit = limit;
    return shell::HttpClient::create(settings).value();
  }

  // Written by the /echo handler on the server thread; read only after the request that set it has
  // been answered.
  httplib::Headers headers;
  std::vector<std::string> paths;  // of every request answered, in order

  // A function-local static is built once (3 << 20 = 3,145,728 bytes) and then shared by the
  // routes and the checks, so every comparison is against the same bytes.
  static const std::string& big_body() {
    static const std::string body = testing_support::patterned_bytes(3 << 20);
    return body;
  }
};

// Only Content-Type is set by the caller. Accept, Content-Length and the body encoding come from
// the client, and nothing else may be added.
TEST_F(HttpClientTest, SendsOnlyItsOwnHeaders) {
  shell::HttpRequest request;
  request.method = "POST";
  request.url = url("/echo");
  request.set_header("Content-Type", "application/json");
  request.set_json_body(std::string(3000, 'x'));  // long enough that curl would ask to continue
  auto response = client().send(request);
  ASSERT_TRUE(response) << response.error().message;
  // `set_json_body` sends the string as a JSON literal, so the echo is the 3000 characters inside
  // two quotes.
  EXPECT_EQ(response.value()->read_text().value(), "\"" + std::string(3000, 'x') + "\"");
  // Exactly one Content-Type: the JSON body setter does not add a second one next to the caller's.
  EXPECT_EQ(headers.count("Content-Type"), 1u);
  EXPECT_EQ(headers.find("Content-Type")->second, "application/json");
  EXPECT_EQ(headers.find("Accept")->second, "*/*");
  // 3000 characters plus the two quotes give 3002.
  EXPECT_EQ(headers.find("Content-Length")->second, "3002");
  for (const char* absent : {"User-Agent", "Accept-Encoding", "Expect"}) {
    EXPECT_EQ(headers.count(absent), 0u) << absent;
  }
}

// /hop/10 needs ten redirects and still succeeds; /hop/11 needs an eleventh and must fail.
TEST_F(HttpClientTest, FollowsTenRedirectsButNotEleven) {
  auto ten = client().get(url("/hop/10"));
  ASSERT_TRUE(ten) << ten.error().message;
  EXPECT_EQ(ten.value()->status(), 200);
  EXPECT_EQ(ten.value()->read_text().value(), "arrived");
  EXPECT_FALSE(client().get(url("/hop/11")));
}

TEST_F(HttpClientTest, HeadAndBodyHaveTheirOwnLimits) {
  EXPECT_FALSE(client(500ms).get(url("/slow-head"))) << "the head comes after 1.5 s";

  // The head and the first chunk arrive at once. Only `read_bytes`, which waits for the whole
  // body, runs into the 1.5 s pause.
  auto response = client(500ms).get(url("/slow-body"));
  ASSERT_TRUE(response) << "the head came in time";
  EXPECT_FALSE(response.value()->read_bytes());

  // Pieces read one by one share one limit for their waits.
  shell::HttpClientSettings settings;
  // Only the limit for piece-by-piece reads is set here. The first `read_some` returns the 5 bytes
  // already sent; the second has to wait the 1.5 s and fails.
  settings.pieces_limit = 500ms;
  auto pieces = shell::HttpClient::create(settings).value().get(url("/slow-body"));
  ASSERT_TRUE(pieces);
  EXPECT_EQ(pieces.value()->read_some(100).value(), shell::Bytes({'f', 'i', 'r', 's', 't'}));
  auto rest = pieces.value()->read_some(100);
  ASSERT_FALSE(rest) << "the rest comes after 1.5 s";
  EXPECT_TRUE(rest.error().message.ends_with("operation timed out")) << rest.error().message;
}

// A 1 MiB limit, tried three ways: a huge announced length, a fixed 3 MiB length and a 3 MiB
// chunked body. In each case the head is accepted and only reading the body is refused.
TEST_F(HttpClientTest, AWholeBodyBeyondTheSizeLimitIsRefused) {
  shell::HttpClientSettings settings;
  settings.largest_body = 1 << 20;
  const auto bounded = shell::HttpClient::create(settings).value();
  for (const char* path : {"/boasts", "/big", "/big-chunked"}) {
    auto response = bounded.get(url(path));
    ASSERT_TRUE(response) << path << ": " << response.error().message;
    auto body = response.value()->read_text();
    ASSERT_FALSE(body) << path;
    EXPECT_TRUE(
        body.error().message.ends_with("the body is larger than 1 MiB, the most this "
                                       "request takes"))
        << path << ": " << body.error().message;
  }
  // A client with the default settings reads the same chunked body whole, so the refusal above
  // comes from `largest_body` and not from the server.
  auto within = client().get(url("/big-chunked"));
  ASSERT_TRUE(within);
  EXPECT_EQ(within.value()->read_bytes().value().size(), big_body().size());
}

// 301 and 302 turn a POST into a bodiless GET, 303 turns any method (PUT here) into GET, and 307
// and 308 resend the same method and body.
TEST_F(HttpClientTest, RedirectsChangeTheMethodAsBrowsersDo) {
  struct Case {
    std::string method;
    int status;
    std::string arrives;
  };
  const Case cases[] = {
      {"POST", 301, "GET "},      {"POST", 302, "GET "},      {"PUT", 303, "GET "},
      {"POST", 307, "POST body"}, {"POST", 308, "POST body"},
  };
  for (const auto& c : cases) {
    shell::HttpRequest request;
    request.method = c.method;
    request.url = url("/moved/" + std::to_string(c.status));
    request.body = "body";
    auto response = client().send(request);
    ASSERT_TRUE(response) << c.status << ": " << response.error().message;
    EXPECT_EQ(response.value()->read_text().value(), c.arrives) << c.method << " " << c.status;
    // `url()` reports where the answer finally came from, after the redirect.
    EXPECT_EQ(response.value()->url(), url("/method"));
    EXPECT_EQ(response.value()->status_text(), "OK");
  }
}

// The check runs on each redirect target before it is requested. /hop/2 leads to /hop/1, which
// passes and is fetched; /hop/0 is refused, so its message comes back unchanged and the server
// never sees /hop/0.
TEST_F(HttpClientTest, ARedirectIsCheckedBeforeItsTargetIsAsked) {
  shell::HttpClientSettings settings;
  std::vector<std::string> checked;
  settings.redirect_check = [&](const shell::Url& target) -> shell::Result<void> {
    checked.push_back(target.href());
    if (target.path == "/hop/0") return shell::fail("not there");
    return {};
  };
  auto response = shell::HttpClient::create(settings).value().get(url("/hop/2"));
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().message, "not there");
  EXPECT_EQ(checked, (std::vector<std::string>{url("/hop/1"), url("/hop/0")}));
  EXPECT_EQ(paths, (std::vector<std::string>{"/hop/2", "/hop/1"}));
}

// 256 KiB pieces of the 3 MiB body give at least 12 pieces. There may be more, because a piece may
// be shorter than asked. An empty piece marks the end.
TEST_F(HttpClientTest, ABodyComesInPiecesNoLargerThanAsked) {
  auto response = client().get(url("/big"));
  ASSERT_TRUE(response) << response.error().message;
  std::string whole;
  std::size_t pieces = 0;
  while (true) {
    auto piece = response.value()->read_some(256 << 10);
    ASSERT_TRUE(piece) << piece.error().message;
    if (piece.value().empty()) break;
    ASSERT_LE(piece.value().size(), 256u << 10);
    whole.append(piece.value().begin(), piece.value().end());
    ++pieces;
  }
  EXPECT_EQ(whole, big_body());
  EXPECT_GE(pieces, 12u);
  // After the end, further reads keep returning an empty piece rather than an error.
  EXPECT_TRUE(response.value()->read_some(1).value().empty()) << "the end stays the end";
}

TEST_F(HttpClientTest, CancelEndsTheWaitForTheHeadAndForTheBody) {
  // The thread holds its own shared_ptr to the cancel object and fires it after 100 ms, while the
  // request is still waiting.
  const auto cancel_soon = [](std::shared_ptr<shell::HttpCancel> cancel) {
    return std::thread([cancel] {
      std::this_thread::sleep_for(100ms);
      cancel->cancel();
    });
  };
  auto head_cancel = std::make_shared<shell::HttpCancel>();
  auto canceller = cancel_soon(head_cancel);
  shell::HttpRequest request;
  request.url = url("/slow-head");
  auto head = client().send(request, head_cancel);
  // Joined before any fatal assertion can return from the test, since destroying a joinable
  // std::thread calls std::terminate.
  canceller.join();
  ASSERT_FALSE(head) << "the head comes after 1.5 s";
  EXPECT_EQ(head.error().message, shell::kRequestCancelled);

  // A fresh cancel object, so the cancel already fired for the head cannot affect this request.
  auto body_cancel = std::make_shared<shell::HttpCancel>();
  request.url = url("/slow-body");
  auto response = client().send(request, body_cancel);
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response.value()->read_some(100).value(), shell::Bytes({'f', 'i', 'r', 's', 't'}));
  // Started only after the first piece has arrived, so the cancel lands in the wait for the rest
  // of the body. Move-assigning is allowed because the earlier thread was joined.
  canceller = cancel_soon(body_cancel);
  auto rest = response.value()->read_some(100);
  canceller.join();
  ASSERT_FALSE(rest);
  EXPECT_EQ(rest.error().message, shell::kRequestCancelled);
}

TEST_F(HttpClientTest, NoServerIsAnError) {
  // Nothing listens on port 1; the second URL has an empty host. Both must come back as errors,
  // not exceptions.
  EXPECT_FALSE(client().get("http://127.0.0.1:1/"));
  EXPECT_FALSE(client().get("http://:8000/gamecontrol/qorv/plugin"));
}

// Sets the proxy variables a case names and clears every other one, for the
// life of one case, and puts back what was there before.
class ProxyVariables {
 public:
  using Settings = std::vector<std::pair<std::string, std::string>>;
  // Each of the eight variables, in either case, is saved if set and then unset, so the machine's
  // own proxy settings cannot leak into a case. Only then are the case's own values set.
  explicit ProxyVariables(const Settings& settings) {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
      unsetenv(name);
      cleared_.emplace_back(name);
    }
    for (const auto& [name, value] : settings) setenv(name.c_str(), value.c_str(), 1);
  }
  // Unsets all eight variables, including those the case set, before restoring the saved ones, so
  // each variable ends as it was before.
  ~ProxyVariables() {
    for (const auto& name : cleared_) unsetenv(name.c_str());
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  // Always the eight names, whether or not they were set.
  std::vector<std::string> cleared_;
  // Only the variables that held a value before the case.
  Settings saved_;
};

TEST_F(HttpClientTest, PlainHttpTakesTheProxyThatEitherCaseNames) {
  testing_support::LoopbackHttpServer proxy;
  proxy.server.Get(".*", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content("proxied " + request.target, "text/plain");
  });
  ASSERT_TRUE(proxy.start());
  const std::string via = "http://127.0.0.1:" + std::to_string(proxy.port);
  const std::string nowhere = "http://127.0.0.1:1";
  struct Case {
    ProxyVariables::Settings settings;
    bool proxied;
  };
  // The cases show that lowercase wins over uppercase, an empty lowercase value falls back to
  // uppercase, HTTP_PROXY wins over ALL_PROXY, HTTPS_PROXY is ignored for plain HTTP, and NO_PROXY
  // in either case bypasses the proxy.
  const Case cases[] = {
      {{}, false},
      {{{"HTTP_PROXY", via}}, true},
      {{{"http_proxy", via}}, true},
      {{{"http_proxy", via}, {"HTTP_PROXY", nowhere}}, true},
      {{{"http_proxy", ""}, {"HTTP_PROXY", via}}, true},
      {{{"ALL_PROXY", nowhere}, {"HTTP_PROXY", via}}, true},
      {{{"HTTPS_PROXY", via}}, false},
      {{{"HTTP_PROXY", via}, {"NO_PROXY", "127.0.0.1"}}, false},
      {{{"HTTP_PROXY", via}, {"no_proxy", "127.0.0.1"}}, false},
  };
  for (const auto& c : cases) {
    std::string named;
    for (const auto& [name, value] : c.settings) named += name + "=" + value + " ";
    SCOPED_TRACE(named);
    // Scoped to one iteration, so the variables are restored before the next case sets its own.
    const ProxyVariables variables(c.settings);
    auto response = client().get(url("/method"));
    // A failed request is compared by its error text, so a mismatch shows why the request failed.
    EXPECT_EQ(response ? response.value()->read_text().value() : response.error().message,
              c.proxied ? "proxied " + url("/method") : "GET ");
  }
  proxy.stop();
}

TEST(JsonStringLiteralTest, EscapesExactlyTheControlCharactersQuoteAndBackslash) {
  EXPECT_EQ(shell::json_string_literal(""), "\"\"");
  EXPECT_EQ(
      shell::json_string_literal(std::string("\"\\/\b\t\n\f\r\x1b\x01\x1f\x7f \xc3\xa9\0", 16)),
      std::string("\"\\\"\\\\/\\b\\t\\n\\f\\r\\u001b\\u0001\\u001f\x7f \xc3\xa9\\u0000\""));
}

TEST(TextDecodingTest, CharsetAndByteOrderMarks) {
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::string> charset;
    std::string text;
  };
  // A byte order mark beats a charset label, an unknown label falls back to UTF-8, NUL bytes
  // survive, and invalid UTF-8 is replaced rather than rejected. In the invalid case, the lone
  // \xff and the cut-off trailing lead byte each become one three-byte replacement sequence.
  const Case cases[] = {
      {"UTF-8 by default", "\xc3\xa9", std::nullopt, "\xc3\xa9"},
      {"invalid bytes", "a\xff\xc3", std::nullopt, "a\xef\xbf\xbd\xef\xbf\xbd"},
      {"NUL kept", std::string("a\0b", 3), std::nullopt, std::string("a\0b", 3)},
      {"latin1 label is windows-1252", "\xe9\x80", "latin1", "\xc3\xa9\xe2\x82\xac"},
      {"UTF-8 mark wins", "\xef\xbb\xbf\xc3\xa9", "iso-8859-1", "\xc3\xa9"},
      {"UTF-16BE mark", std::string("\xfe\xff\0h", 4), std::nullopt, "h"},
      {"UTF-16LE label", std::string("h\0", 2), "utf-16le", "h"},
      {"unknown label", "\xc3\xa9", "no-such-thing", "\xc3\xa9"},
  };
  for (const auto& c : cases) {
    const shell::Bytes body(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(shell::decode_body_text(body, c.charset), c.text) << c.what;
  }
  // The parameter name matches in any case, the quotes are stripped, and the value comes back in
  // lower case.
  EXPECT_EQ(shell::content_type_charset("text/plain; Charset=\"UTF-16LE\""), "utf-16le");
  EXPECT_EQ(shell::content_type_charset("text/plain"), std::nullopt);
}

}  // namespace
