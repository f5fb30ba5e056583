// The page's HTTP service against loopback servers: what reaches the wire,
// the allow-list before any connection and on every redirect, the streamed
// body on its channel, cancellation and a server that never answers.
#include "shell/services/http/page_http_service.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>

#include "fake_app.hpp"
#include "loopback_server.hpp"
#include "shell/services/http/data_url.hpp"
#include "shell/services/http/request_headers.hpp"

namespace {

using namespace std::chrono_literals;
using shell::Json;
using testing_support::Answer;

// The channel id the page names as "__CHANNEL__:77". Every delivered message must arrive on it.
constexpr std::uint32_t kChannel = 77;

// Records what the service sends on page channels.
class ChannelApp : public testing_support::FakeApp {
 public:
  // Deliveries may come from service threads, so they are recorded under the mutex. When the page
  // holds messages, the taken callback is stored; otherwise it runs at once. The index must equal
  // the number of messages so far, plus one after the end, so a gap or reordering fails. A message
  // without a payload marks the channel's end.
  void deliver_channel_message(const std::string&, std::uint32_t channel, std::uint64_t index,
                               std::optional<shell::ReplyPayload> message,
                               std::function<void()> taken) override {
    std::lock_guard lock(mutex);
    if (taken && page_holds_messages) {
      held.push_back(std::move(taken));
    } else if (taken) {
      taken();
    }
    EXPECT_EQ(channel, kChannel);
    EXPECT_EQ(index, messages.size() + (ended ? 1 : 0)) << "messages go out in order";
    if (!message) {
      ended = true;
      return;
    }
    // Each payload must hold Bytes; std::get throws on any other alternative.
    messages.push_back(std::get<shell::Bytes>(*message));
  }

  // The page has taken a message when its taken callback has run; until the
  // test lets it, a holding page takes none.
  std::vector<std::function<void()>> take_held() {
    std::lock_guard lock(mutex);
    // Hands over the held callbacks and clears the list. The caller runs them, telling the service
    // the page has taken those messages.
    return std::exchange(held, {});
  }

  std::mutex mutex;
  std::vector<shell::Bytes> messages;
  bool ended = false;
  bool page_holds_messages = false;
  std::vector<std::function<void()>> held;
};

// What a page exchange gave: the head, and the body put together from the
// channel's messages.
struct Exchange {
  // The answers of the three steps. A step after a failed one is never called and keeps its
  // default.
  Answer fetch, head, read;
  std::string body;
};

// A loopback address on port 8000 that takes connections and never answers.
class SilentServer {
 public:
  SilentServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 20 && host_.empty(); ++attempt) {
      const std::string candidate = "127.0.0." + std::to_string(2 + random() % 250);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(8000);
      inet_pton(AF_INET, candidate.c_str(), &address.sin_addr);
      if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
          listen(fd_, 4) == 0) {
        host_ = candidate;
      }
    }
  }
  ~SilentServer() { close(fd_); }
  const std::string& host() const { return host_; }

 private:
  int fd_ = -1;
  std::string host_;
};

class PageHttpServiceTest : public ::testing::Test {
 protected:
  // The main server sits on port 8000 of a loopback address it holds alone, because the allow list
  // admits only port 8000. The other server runs on a random port of the same host, so it lies
  // outside the list and records anything that reaches it.
  void SetUp() override {
    host = testing_support::bind_port_8000_alone(server);
    ASSERT_FALSE(host.empty());
    const auto echo = [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(mutex);
      seen = request;
      response.set_header("X-Answer", "yes");
      response.set_content(request.method + " " + request.body, "text/plain");
    };
    server.Post("/echo", echo);
    server.Put("/echo", echo);
    server.Get("/echo", echo);
    testing_support::serve_redirect_chain(server);
    server.Get("/away", [this](const httplib::Request&, httplib::Response& response) {
      response.set_redirect(elsewhere("/taken"));
    });
    server.Get("/slow-head", [](const httplib::Request&, httplib::Response& response) {
      std::this_thread::sleep_for(1500ms);
      response.set_content("late", "text/plain");
    });
    server.Get("/big", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(big_body(), "application/octet-stream");
    });
    thread = testing_support::serve(server);

    other.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(mutex);
      asked_elsewhere.push_back(request.path);
      response.set_content("elsewhere", "text/plain");
    });
    other_port = other.bind_to_any_port(host);
    ASSERT_GT(other_port, 0);
    other_thread = testing_support::serve(other);

    // Admits plain http to any host on port 8000. https on the same port and the other server's
    // port are both refused.
    allow_list.allow = {{{"url", "http://*:8000"}}};
    scope.command = {&allow_list};
    app.with_identity();
    // This version is what ends the User-Agent the service sends by default.
    app.context_.config.identity.version = "0.1.1";
    shell::PageRequestDefaults defaults;
    defaults.origin = "app://localhost";
    // The wait for a response head is limited to one second, shorter than the 1.5 s that
    // /slow-head sleeps.
    defaults.head_limit = 1s;
    app.add(std::make_unique<shell::PageHttpService>(defaults));
    // setup must succeed before any command is handled.
    ASSERT_TRUE(app.service("http")->setup(app, nullptr));
  }
  void TearDown() override {
    // Each server is stopped before its thread is joined, because the serving thread returns only
    // once its server stops.
    server.stop();
    thread.join();
    other.stop();
    other_thread.join();
  }

  std::string url(const std::string& path) const { return "http://" + host + ":8000" + path; }
  std::string elsewhere(const std::string& path) const {
    return "http://" + host + ":" + std::to_string(other_port) + path;
  }
  // Built once and shared by the /big handler and the comparisons: 5 MiB, 5,242,880 bytes.
  static const std::string& big_body() {
    static const std::string body = testing_support::patterned_bytes(5 << 20);
    return body;
  }

  // Runs the command with the fixture's scope and window "main". call_with gathers the answer
  // under the "plugin:http|" command name.
  Answer call(const std::string& command, Json args) {
    return testing_support::call_with(
        [&](shell::PageCall& page_call) {
          page_call.scope = scope;
          page_call.window = "main";
          app.service("http")->handle(app, command, page_call);
        },
        "plugin:http|" + command, std::move(args));
  }

  // fetch, fetch_send and fetch_read_body, as the page's wrapper calls them.
  Exchange exchange(Json config) {
    {
      std::lock_guard lock(app.mutex);
      // The channel record is reset first, since one test may run several exchanges.
      app.messages.clear();
      app.ended = false;
    }
    Exchange result;
    result.fetch = call("fetch", {{"clientConfig", std::move(config)}});
    if (!result.fetch.ok) return result;
    result.head = call("fetch_send", {{"rid", result.fetch.value}});
    if (!result.head.ok) return result;
    // The body is read with the rid from fetch_send's answer, not the one fetch returned.
    result.read =
        call("fetch_read_body", {{"rid", result.head.value["rid"]},
                                 {"streamChannel", "__CHANNEL__:" + std::to_string(kChannel)}});
    std::lock_guard lock(app.mutex);
    EXPECT_TRUE(app.ended) << "the channel ends with the body";
    // Every message before the last is data followed by a 0 flag, and the last is the single byte
    // 1. For example, "POST show text" arrives as its 14 bytes plus 0, then {1}.
    for (std::size_t i = 0; i < app.messages.size(); ++i) {
      const auto& message = app.messages[i];
      if (i + 1 == app.messages.size()) {
        EXPECT_EQ(message, shell::Bytes{1}) << "the last message is the end flag alone";
      } else {
        EXPECT_GE(message.size(), 2u) << "no empty pieces";
        EXPECT_EQ(message.back(), 0) << "each piece is followed by the flag 0";
        result.body.append(message.begin(), message.end() - 1);
      }
    }
    return result;
  }

  static Json post(const std::string& url, const std::string& body = "") {
    return {{"method", "POST"},
            {"url", url},
            {"headers", Json::array()},
            {"data", body.empty() ? Json(nullptr) : Json(shell::Bytes(body.begin(), body.end()))}};
  }

  httplib::Server server, other;
  std::thread thread, other_thread;
  std::string host;
  int other_port = 0;
  std::mutex mutex;
  httplib::Request seen;
  std::vector<std::string> asked_elsewhere;
  shell::PermissionScope allow_list;
  shell::CallScope scope;
  ChannelApp app;
};

TEST_F(PageHttpServiceTest, APostReachesTheServerWithTheServicesHeaders) {
  Json config = post(url("/echo"), "show text");
  // The page's headers include ones the service must replace or drop. Content-Length 3 gives way
  // to the real 9 bytes of "show text". Host and Origin are replaced, the forbidden Cookie,
  // Sec-Fetch-Mode and Proxy-Authorization are dropped, and the spaces around " 12 " are trimmed.
  config["headers"] = Json::parse(R"([["content-type", "text/plain;charset=UTF-8"],
    ["x-cue", " 12 "], ["Cookie", "a=b"], ["Host", "elsewhere.example"],
    ["Origin", "http://evil.example"], ["Sec-Fetch-Mode", "cors"], ["Proxy-Authorization", "x"],
    ["Connection", "close"], ["Content-Length", "3"]])");
  const Exchange done = exchange(config);
  ASSERT_TRUE(done.read.ok) << done.fetch.value << done.head.value << done.read.value;
  // The echo route answers with the method, a space and the request body.
  EXPECT_EQ(done.body, "POST show text");
  EXPECT_EQ(done.head.value["status"], 200);
  EXPECT_EQ(done.head.value["statusText"], "OK");
  EXPECT_EQ(done.head.value["url"], url("/echo"));
  // The head lists headers as [name, value] pairs.
  EXPECT_TRUE(std::find(done.head.value["headers"].begin(), done.head.value["headers"].end(),
                        Json::array({"X-Answer", "yes"})) != done.head.value["headers"].end());

  std::lock_guard lock(mutex);
  EXPECT_EQ(seen.get_header_value("Content-Type"), "text/plain;charset=UTF-8");
  EXPECT_EQ(seen.get_header_value("Content-Length"), "9");
  EXPECT_EQ(seen.get_header_value("Accept"), "*/*");
  EXPECT_EQ(seen.get_header_value("User-Agent"), "brevindel-connector-http/0.1.1");
  EXPECT_EQ(seen.get_header_value("Origin"), "app://localhost");
  EXPECT_EQ(seen.get_header_value("Host"), host + ":8000");
  EXPECT_EQ(seen.get_header_value("x-cue"), "12");
  for (const char* dropped : {"Cookie", "Sec-Fetch-Mode", "Proxy-Authorization"}) {
    EXPECT_FALSE(seen.has_header(dropped)) << dropped;
  }
  EXPECT_EQ(seen.get_header_value_count("Origin"), 1u);
  EXPECT_NE(seen.get_header_value("Connection"), "close");
  EXPECT_FALSE(seen.has_header("Accept-Encoding"));
}

TEST_F(PageHttpServiceTest, HeadersTheServiceAddsDependOnTheRequest) {
  struct Case {
    std::string method;
    Json headers;
    std::string header;
    std::string expected;  // empty: not sent
  };
  // POST and PUT without a body send Content-Length 0, while GET sends none. A Range header brings
  // Accept-Encoding: identity. The page's own Accept-Encoding is not forwarded, but its Accept and
  // User-Agent replace the defaults.
  const Case cases[] = {
      {"POST", Json::array(), "Content-Length", "0"},
      {"PUT", Json::array(), "Content-Length", "0"},
      {"GET", Json::array(), "Content-Length", ""},
      {"GET", Json::parse(R"([["Range", "bytes=0-3"]])"), "Accept-Encoding", "identity"},
      {"GET", Json::parse(R"([["Accept-Encoding", "gzip"]])"), "Accept-Encoding", ""},
      {"GET", Json::parse(R"([["Accept", "application/json"]])"), "Accept", "application/json"},
      {"GET", Json::parse(R"([["User-Agent", "the page"]])"), "User-Agent", "the page"},
  };
  for (const auto& c : cases) {
    const Exchange done = exchange(
        {{"method", c.method}, {"url", url("/echo")}, {"headers", c.headers}, {"data", nullptr}});
    ASSERT_TRUE(done.read.ok) << c.method << " " << c.header;
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen.method, c.method);
    EXPECT_EQ(seen.get_header_value(c.header), c.expected) << c.method << " " << c.headers;
    // Whatever the case, the checked header is never sent twice.
    EXPECT_LE(seen.get_header_value_count(c.header), 1u) << c.header;
  }
}

TEST_F(PageHttpServiceTest, TheAllowListRefusesBeforeAnyConnection) {
  struct Case {
    std::string url;
    std::string refusal;
  };
  // Each URL is refused at fetch with its own message: another port, https on the allowed port, an
  // unsupported scheme, and a file URL.
  const Case cases[] = {
      {elsewhere("/taken"), "url not allowed on the configured scope: " + elsewhere("/taken")},
      {"https://" + host + ":8000/x",
       "url not allowed on the configured scope: https://" + host + ":8000/x"},
      {"ftp://" + host + ":8000/x", "scheme ftp not supported"},
      {"file:///etc/passwd", "invalid URL: file:///etc/passwd"},
  };
  for (const auto& c : cases) {
    const Answer fetched = call("fetch", {{"clientConfig", post(c.url)}});
    EXPECT_FALSE(fetched.ok) << c.url;
    EXPECT_EQ(fetched.value, c.refusal);
  }
  std::lock_guard lock(mutex);
  // The other server was never contacted, so every refusal happened before a connection.
  EXPECT_TRUE(asked_elsewhere.empty());
}

TEST_F(PageHttpServiceTest, RedirectsAreFollowedTenTimesAndEachIsChecked) {
  Json get = {{"method", "GET"}, {"url", url("/hop/10")}};
  const Exchange ten = exchange(get);
  ASSERT_TRUE(ten.read.ok) << ten.head.value;
  EXPECT_EQ(ten.body, "arrived");
  // The head reports the URL reached after the redirects, not the one requested.
  EXPECT_EQ(ten.head.value["url"], url("/hop/0"));

  get["url"] = url("/hop/11");
  const Exchange eleven = exchange(get);
  EXPECT_FALSE(eleven.head.ok);
  EXPECT_EQ(eleven.head.value,
            "error sending request for url (" + url("/hop/1") + "): too many redirects");

  // /away redirects to the other server. The target is checked against the allow list before it is
  // requested, so fetch_send fails and that server is never asked.
  get["url"] = url("/away");
  const Exchange away = exchange(get);
  EXPECT_FALSE(away.head.ok);
  EXPECT_EQ(away.head.value, "url not allowed on the configured scope: " + elsewhere("/taken"));
  std::lock_guard lock(mutex);
  EXPECT_TRUE(asked_elsewhere.empty()) << "the refused target was never asked";
}

TEST_F(PageHttpServiceTest, ALargeBodyComesInBoundedPieces) {
  const Exchange done = exchange({{"method", "GET"}, {"url", url("/big")}});
  ASSERT_TRUE(done.read.ok) << done.read.value;
  EXPECT_TRUE(done.body == big_body()) << done.body.size() << " bytes";
  std::lock_guard lock(app.mutex);
  // At 1 MiB of data plus one flag byte per message, 5 MiB needs at least five pieces and the end
  // message, which makes six.
  EXPECT_GE(app.messages.size(), 6u);
  for (const auto& message : app.messages) EXPECT_LE(message.size(), (1u << 20) + 1);
}

TEST_F(PageHttpServiceTest, TheBodyFlowsAtThePagesPace) {
  // While held, no taken callback runs, so the service must stop sending once two pieces are
  // unacknowledged.
  app.page_holds_messages = true;
  std::atomic<bool> finished = false;
  Exchange done;
  std::thread reader([&] {
    done = exchange({{"method", "GET"}, {"url", url("/big")}});
    finished = true;
  });
  const auto sent = [&] {
    std::lock_guard lock(app.mutex);
    return app.messages.size();
  };
  // Waits up to 2 s for two messages, then 300 ms more to see that no third one follows.
  for (int i = 0; i < 200 && sent() < 2; ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(sent(), 2u) << "two pieces wait for the page, no more";

  // Keeps releasing held messages until the exchange finishes. Each release lets the service send
  // more.
  while (!finished) {
    for (auto& taken : app.take_held()) taken();
    std::this_thread::sleep_for(1ms);
  }
  reader.join();
  ASSERT_TRUE(done.read.ok) << done.read.value;
  EXPECT_TRUE(done.body == big_body()) << done.body.size() << " bytes";
}

TEST_F(PageHttpServiceTest, CancelEndsAWaitingRequest) {
  // /slow-head answers only after 1.5 s, so fetch_send is still waiting when cancel arrives after
  // 100 ms.
  const Answer fetched =
      call("fetch", {{"clientConfig", {{"method", "GET"}, {"url", url("/slow-head")}}}});
  ASSERT_TRUE(fetched.ok) << fetched.value;
  Answer head;
  std::thread sender([&] { head = call("fetch_send", {{"rid", fetched.value}}); });
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(call("fetch_cancel", {{"rid", fetched.value}}).ok);
  sender.join();
  EXPECT_FALSE(head.ok);
  EXPECT_EQ(head.value, "Request cancelled");

  // Cancelling again still succeeds. The resource id is gone, though, so sending with it fails,
  // naming the id as its JSON text.
  EXPECT_TRUE(call("fetch_cancel", {{"rid", fetched.value}}).ok) << "nothing left to cancel";
  const Answer again = call("fetch_send", {{"rid", fetched.value}});
  EXPECT_EQ(again.value, "resource id " + fetched.value.dump() + " is invalid");
}

TEST_F(PageHttpServiceTest, AServerThatNeverAnswersEndsAsAFailure) {
  SilentServer silent;
  ASSERT_FALSE(silent.host().empty());
  const std::string address = "http://" + silent.host() + ":8000/gamecontrol/qorv/check";
  const Exchange done = exchange(post(address, "show"));
  ASSERT_TRUE(done.fetch.ok) << done.fetch.value;
  EXPECT_FALSE(done.head.ok);
  // The silent server accepts the connection but never answers, so the send ends in a timeout
  // rather than hanging.
  EXPECT_EQ(done.head.value,
            "error sending request for url (" + address + "): operation timed out");
}

TEST_F(PageHttpServiceTest, TheProxyEnvironmentIsHonoured) {
  httplib::Server proxy;
  std::vector<std::string> relayed;
  // The proxy answers every request itself and records its target. A request sent through a proxy
  // carries the absolute URL as its target, which is why the record holds url("/echo").
  proxy.set_pre_routing_handler([&](const httplib::Request& request, httplib::Response& response) {
    relayed.push_back(request.target);
    response.set_content("from the proxy", "text/plain");
    return httplib::Server::HandlerResponse::Handled;
  });
  const int proxy_port = proxy.bind_to_any_port("127.0.0.1");
  ASSERT_GT(proxy_port, 0);
  auto proxy_thread = testing_support::serve(proxy);
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy_port);

  {
    // Each ScopedEnv sets a variable for the block, or unsets it when given nullopt. Both
    // spellings of no_proxy are cleared so neither exempts the host.
    testing_support::ScopedEnv http_proxy("http_proxy", proxy_url);
    testing_support::ScopedEnv no_proxy("NO_PROXY", std::nullopt);
    testing_support::ScopedEnv no_proxy_lower("no_proxy", std::nullopt);
    const Exchange through = exchange({{"method", "GET"}, {"url", url("/echo")}});
    EXPECT_EQ(through.body, "from the proxy");
  }
  {
    testing_support::ScopedEnv http_proxy("http_proxy", proxy_url);
    // no_proxy names the host, so the request goes direct. The echo answers "GET " because the
    // body is empty.
    testing_support::ScopedEnv no_proxy("no_proxy", host);
    const Exchange direct = exchange({{"method", "GET"}, {"url", url("/echo")}});
    EXPECT_EQ(direct.body, "GET ");
  }
  proxy.stop();
  proxy_thread.join();
  // Only the first exchange passed through the proxy.
  EXPECT_EQ(relayed, std::vector<std::string>{url("/echo")});
}

TEST_F(PageHttpServiceTest, DataUrlsAreAnsweredWithoutTheNetwork) {
  // The data URL is answered without any server. The head lists only the content type the URL
  // names.
  const Exchange done = exchange({{"method", "GET"}, {"url", "data:text/csv;base64,YSxi"}});
  ASSERT_TRUE(done.read.ok) << done.head.value;
  EXPECT_EQ(done.body, "a,b");
  EXPECT_EQ(done.head.value["headers"], Json::parse(R"([["content-type", "text/csv"]])"));
}

TEST(DataUrlTest, BodiesAndTypes) {
  struct Case {
    std::string url;
    std::string body;  // the refusal when type is empty
    std::string type;
  };
  // The empty media type defaults to text/plain;charset=US-ASCII. Percent escapes are decoded, and
  // ";BASE64" matches regardless of case. Spaces and a "#" fragment are dropped while "?" stays in
  // the data, and an unreadable media type falls back to the default. A single Base64 character
  // and a missing comma are both refused.
  const Case cases[] = {
      {"data:,a%20b", "a b", "text/plain;charset=US-ASCII"},
      {"data:;charset=utf-8,x", "x", "text/plain;charset=utf-8"},
      {"data:text/plain;BASE64,aGk", "hi", "text/plain"},
      {"data:text/plain ; base64,aG k=#frag", "hi", "text/plain"},
      {"data:nonsense,x?y", "x?y", "text/plain;charset=US-ASCII"},
      {"data:text/plain;base64,a", "invalid base64 in the data URL", ""},
      {"data:text/plain", "a data URL needs a \",\" before its data", ""},
  };
  for (const auto& c : cases) {
    auto decoded = shell::decode_data_url(shell::parse_url(c.url).value());
    // An empty type marks a case where body holds the expected refusal.
    if (c.type.empty()) {
      ASSERT_FALSE(decoded) << c.url;
      EXPECT_EQ(decoded.error().message, c.body);
      continue;
    }
    ASSERT_TRUE(decoded) << c.url << ": " << decoded.error().message;
    EXPECT_EQ(std::string(decoded.value().body.begin(), decoded.value().body.end()), c.body)
        << c.url;
    EXPECT_EQ(decoded.value().mime_type, c.type) << c.url;
  }
}

TEST(RequestHeadersTest, ForbiddenToThePage) {
  struct Case {
    const char* name;
    const char* value;
    bool forbidden;
  };
  // Refused: Accept-Encoding, names starting "Sec-" or "proxy-", and X-HTTP-Method-Override when
  // its list names Trace in any case. X-Method-Override with PATCH is accepted, as are ordinary
  // headers such as Content-Type, Authorization and Range.
  const Case cases[] = {
      {"accept-encoding", "gzip", true},     {"Sec-CH-UA", "x", true},
      {"proxy-connection", "x", true},       {"X-HTTP-Method-Override", "get, Trace", true},
      {"X-Method-Override", "PATCH", false}, {"Content-Type", "text/plain", false},
      {"Authorization", "Basic x", false},   {"Range", "bytes=0-1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::is_forbidden_request_header(c.name, c.value), c.forbidden) << c.name;
  }
}

}  // namespace
