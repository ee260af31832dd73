// The HTTP transport's contract, the same on libcurl and WinHTTP: what it
// sends, how it hands the body over and which kind each failure becomes.
#include "platform/http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "core/text.h"
#include "platform/fs.h"
#include "platform/sha256.h"
#include "support/release_server.h"
#include "support/threads.h"

namespace {

using Keza::Core::CancellationSignal;
using Keza::Platform::HttpClient;
using Keza::Platform::kHttpChunkBytes;
using KezaTest::ReleaseServer;
using Clock = std::chrono::steady_clock;

// None means that the body was read to its end, whatever the status was. Other stands for an
// exception outside the expected classes.
enum class Kind { None, Request, Timeout, Body, Network, Cancelled, Other };

struct Outcome {
  Kind kind = Kind::None;
  bool atHeaders = false;  // failed before the response was returned
  // Filled only from an HttpRequestError thrown by Get; the status of a response that did arrive
  // is not copied here.
  std::optional<int> status;
  std::int64_t bytes = 0;
  std::string message;
};

// The casts also match derived classes and the first fit decides, so a class has to be asked for
// before any base of it that is listed here.
Kind KindOf(const std::exception& error) {
  if (dynamic_cast<const Keza::Core::CancellationError*>(&error))
    return Kind::Cancelled;
  if (dynamic_cast<const Keza::Core::HttpTimeoutError*>(&error))
    return Kind::Timeout;
  if (dynamic_cast<const Keza::Core::HttpBodyError*>(&error)) return Kind::Body;
  if (dynamic_cast<const Keza::Core::NetworkError*>(&error))
    return Kind::Network;
  if (dynamic_cast<const Keza::Core::HttpRequestError*>(&error))
    return Kind::Request;
  return Kind::Other;
}

// The separator tells a Windows build and the variable tells Wine. Wine started without WINEPREFIX
// set counts as Windows here.
bool UnderWine() {
  return Keza::Platform::kSeparator == '\\' &&
         std::getenv("WINEPREFIX") != nullptr;
}

// Get and the reads have separate try blocks, which is how a failure before the response is told
// from one in the body. A failed read keeps the count of the bytes that came before it.
Outcome Fetch(HttpClient& client, const std::string& url,
              const CancellationSignal& signal) {
  Outcome outcome;
  std::unique_ptr<Keza::Platform::HttpResponse> response;
  try {
    response = client.Get(url, signal);
  } catch (const std::exception& error) {
    outcome.kind = KindOf(error);
    outcome.message = error.what();
    outcome.atHeaders = true;
    if (auto* request =
            dynamic_cast<const Keza::Core::HttpRequestError*>(&error))
      outcome.status = request->Status();
    return outcome;
  }
  std::vector<std::uint8_t> buffer(kHttpChunkBytes);
  try {
    // A count of 0 marks the end of the body and ends the loop; a broken body has to throw
    // instead.
    while (const std::size_t n = response->Read(buffer.data(), buffer.size()))
      outcome.bytes += static_cast<std::int64_t>(n);
  } catch (const std::exception& error) {
    outcome.kind = KindOf(error);
    outcome.message = error.what();
  }
  return outcome;
}

TEST(HttpTransport, SendsNoCacheOverHttp11AndKeepsNoCookies) {
  ReleaseServer server;
  HttpClient client;
  CancellationSignal signal;
  // Two requests are needed, since a cookie set by the first answer could come back only with the
  // second.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Fetch(client, server.ManifestUri(), signal).kind, Kind::None);
  }
  const auto requests = server.Requests("manifest");
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request["version"], "HTTP/1.1");
    EXPECT_EQ(request["headers"].value("Cache-Control", ""), "no-cache");
    // Offering an encoding would allow a compressed body, whose length and bytes are not those of
    // the file.
    EXPECT_FALSE(request["headers"].contains("Accept-Encoding"));
    // Every normal answer sets a cookie; none comes back.
    EXPECT_FALSE(request["headers"].contains("Cookie"));
  }
}

TEST(HttpTransport, HandsOverStatusAndFollowsNoRedirect) {
  ReleaseServer server;
  // The behaviours are used up one per request, in this order.
  server.Queue("package", {"status:301", "status:503"});
  HttpClient client;
  CancellationSignal signal;
  // A 301 comes back as an ordinary response and not as an exception. The empty "redirected" log
  // at the end shows that its target was never requested.
  auto moved = client.Get(server.PackageUri(), signal);
  EXPECT_EQ(moved->Status(), 301);
  EXPECT_EQ(moved->ReasonPhrase(), "Moved Permanently");
  moved.reset();
  auto unavailable = client.Get(server.PackageUri(), signal);
  EXPECT_EQ(unavailable->Status(), 503);
  EXPECT_EQ(unavailable->ReasonPhrase(), "Service Unavailable");
  EXPECT_EQ(unavailable->ContentLength(), 10);  // "status 503"
  unavailable.reset();
  EXPECT_TRUE(server.Requests("redirected").empty());
}

TEST(HttpTransport, ReadsFillWholeChunksWithOrWithoutALength) {
  ReleaseServer server({"--package-size=200000"});
  const std::string digest = server.State()["package"]["sha256"];
  server.Queue("package", {"ok", "chunked:1000", "nolength"});
  HttpClient client;
  CancellationSignal signal;
  // Runs in step with the behaviours queued above: only the first has a length, and the others
  // must report none instead of 0.
  const std::optional<std::int64_t> lengths[] = {200000, std::nullopt,
                                                 std::nullopt};
  for (const auto& length : lengths) {
    auto response = client.Get(server.PackageUri(), signal);
    EXPECT_EQ(response->Status(), 200);
    EXPECT_EQ(response->ContentLength(), length);
    std::vector<std::uint8_t> buffer(kHttpChunkBytes);
    std::vector<std::size_t> counts;
    Keza::Platform::Sha256 sha;
    while (const std::size_t n = response->Read(buffer.data(), buffer.size())) {
      counts.push_back(n);
      sha.Update(buffer.data(), n);
    }
    // 200000 is 81920 + 81920 + 36160, also when the body arrives in pieces of 1000. Read has to
    // gather data until the buffer is full or the body ends; returning what one receive brought
    // would give other counts.
    EXPECT_EQ(counts, (std::vector<std::size_t>{81920, 81920, 36160}));
    const auto sum = sha.Finish();
    EXPECT_EQ(Keza::Core::HexUpper(sum.data(), sum.size()), digest);
  }
}

TEST(HttpTransport, MapsEachFailureOntoItsKind) {
  struct Case {
    const char* behaviour;
    Kind kind;
    bool atHeaders;
  };
  // Wine's WinHTTP ends a chunked body quietly when the connection closes
  // before the final chunk or the framing breaks; Windows and curl fail.
  const Kind chunkFault = UnderWine() ? Kind::None : Kind::Body;
  // A length of 300000 promises more than the 200000 bytes there are, so the end comes too early
  // and is a body error. A reset during the body is a network error, while a connection lost
  // before the headers is a request error.
  const Case cases[] = {
      {"cut:1000", Kind::Body, false},
      {"chunkcut:1000", chunkFault, false},
      {"badchunk:1000", chunkFault, false},
      {"length:300000", Kind::Body, false},
      {"reset:1000", Kind::Network, false},
      {"resetnow", Kind::Request, true},
      {"close", Kind::Request, true},
  };
  ReleaseServer server({"--package-size=200000"});
  HttpClient client;
  CancellationSignal signal;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    server.Queue("package", {c.behaviour});
    const Outcome outcome = Fetch(client, server.PackageUri(), signal);
    EXPECT_EQ(outcome.kind, c.kind) << outcome.message;
    EXPECT_EQ(outcome.atHeaders, c.atHeaders) << outcome.message;
    // The quiet end still delivers too few bytes, so a caller can notice it only by checking the
    // size or the hash.
    if (c.kind == Kind::None) {
      EXPECT_LT(outcome.bytes, 200000);
    }
    if (c.kind == Kind::Request) {
      // No status line arrived, so there is none to report.
      EXPECT_EQ(outcome.status, std::nullopt);
    }
  }
}

TEST(HttpTransport, RefusedConnectionIsARequestErrorWithoutStatus) {
  HttpClient client;
  CancellationSignal signal;
  // Relies on nothing listening on port 1 of the local machine, so the connection is refused at
  // once.
  const Outcome outcome =
      Fetch(client, "http://127.0.0.1:1/client-download/Vizadu.zip", signal);
  EXPECT_EQ(outcome.kind, Kind::Request);
  EXPECT_TRUE(outcome.atHeaders);
  EXPECT_EQ(outcome.status, std::nullopt);
}

TEST(HttpTransport, HeldBackHeadersTimeOutButASlowBodyDoesNot) {
  ReleaseServer server({"--package-size=1000"});
  server.Queue("package", {"hold:5"});
  // Half a second is far below the 5 seconds for which the headers are held. The bound of 3
  // seconds below then shows that the client gave up by itself and did not wait for the server.
  HttpClient client(std::chrono::milliseconds(500));
  CancellationSignal signal;
  const auto start = Clock::now();
  const Outcome held = Fetch(client, server.PackageUri(), signal);
  EXPECT_EQ(held.kind, Kind::Timeout);
  EXPECT_TRUE(held.atHeaders);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));

  // The time-out covers the headers only: a body that pauses longer than
  // that still arrives whole.
  server.Queue("package", {"pause:100:1"});
  const Outcome fine = Fetch(client, server.PackageUri(), signal);
  EXPECT_EQ(fine.kind, Kind::None);
  EXPECT_EQ(fine.bytes, 1000);
}

TEST(HttpTransport, CancellationEndsTheWaitForHeadersAndForTheBody) {
  ReleaseServer server({"--package-size=200000"});
  server.Queue("package", {"hold:10", "stall:1000"});
  HttpClient client;
  for (const bool atHeaders : {true, false}) {
    SCOPED_TRACE(atHeaders ? "headers" : "body");
    // A new signal for each round, because the first one stays cancelled, while the client is
    // reused to show that a cancelled request does not spoil it.
    CancellationSignal signal;
    std::thread canceller([&] {
      // Gives the request time to be waiting already, so that the cancellation has to wake it and
      // is not just noticed beforehand.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      signal.Cancel();
    });
    const auto start = Clock::now();
    const Outcome outcome = Fetch(client, server.PackageUri(), signal);
    // The thread refers to the local signal and has to end before the signal does. An ASSERT
    // placed before this line could return with the thread unjoined, which ends the process.
    canceller.join();
    EXPECT_EQ(outcome.kind, Kind::Cancelled);
    EXPECT_EQ(outcome.atHeaders, atHeaders);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  }
}

// A thread of the client that is still ending while the process exits can
// hang the exit, so the client's destructor must leave none behind.
TEST(HttpTransport, ADestroyedClientLeavesNoThreadOfItsOwn) {
  ReleaseServer server({"--package-size=1000"});
  CancellationSignal signal;
  // One round first, so that whatever the system keeps for later is there
  // before the count.
  {
    HttpClient client;
    Fetch(client, server.PackageUri(), signal);
  }
  const int before = KezaTest::ThreadCount();
  // A running process has at least one thread, so a lower number means the count did not work and
  // the comparisons would be empty.
  ASSERT_GT(before, 0);
  for (int round = 0; round < 20; ++round) {
    {
      // The inner block destroys the client before the count. The server lives through all rounds
      // and does not disturb the comparison.
      HttpClient client;
      EXPECT_EQ(Fetch(client, server.PackageUri(), signal).bytes, 1000);
    }
    // Stops at the first round that leaves a thread behind, so the message names where the count
    // first changed.
    ASSERT_EQ(KezaTest::ThreadCount(), before) << "round " << round;
  }
}

}  // namespace
