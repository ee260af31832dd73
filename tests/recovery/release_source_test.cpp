// The release source against the local release server: statuses, lengths,
// limits, progress and retry lines, cancellation, and the manifest and
// package fetches with their rules.
#include "recovery/release_source.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <thread>

#include "core/errors.h"
#include "core/text.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/sha256.h"
#include "support/release_server.h"
#include "support/temp_dir.h"

namespace {

using Keza::Core::CancellationError;
using Keza::Core::CancellationSignal;
using Keza::Core::HttpRequestError;
using Keza::Core::InvalidDataError;
using Keza::Core::IoError;
using Keza::Core::MemoryStream;
using Keza::Core::RecordingLineSink;
using KezaLauncherRecovery::ReleaseSource;
using KezaTest::ReleaseServer;
using std::chrono::milliseconds;
using Lines = std::vector<std::string>;

// One text answers for several manifest rules, so the case tables break one rule per case; the
// message alone does not say which rule refused.
constexpr char kNotOurLauncher[] = "更新服务未返回本游戏的完整登录器清单。";
constexpr char kPackageMismatch[] =
    "下载包的大小或 SHA-256 与签名清单不符，请重新打开修复入口。";

// Attempt runs from 1 to 2: the first request is not numbered, so a transfer that uses both
// retries makes three requests.
std::string Retry(int attempt) {
  return "连接下载服务器中断，正在自动重试（" + std::to_string(attempt) +
         "/2）。";
}

// Binary mode keeps the line endings of the key file as they are. A path that cannot be opened
// gives an empty string, not an error.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The digest is in upper-case hex and is compared as plain text with the server's own digest, so
// both sides have to use the same case.
std::string Sha256Hex(const std::vector<std::uint8_t>& data) {
  Keza::Platform::Sha256 sha;
  sha.Update(data.data(), data.size());
  const auto digest = sha.Finish();
  return Keza::Core::HexUpper(digest.data(), digest.size());
}

// Runs the action and hands back the error of the expected type; any other
// exception fails the test on its way out.
template <typename Error>
std::optional<Error> Catch(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& error) {
    // The error is copied out as the type asked for, so a derived error also matches but is
    // reduced to that base. An action that ends without an error gives nullopt, which the callers
    // turn into a failure with ASSERT_TRUE.
    return error;
  }
  return std::nullopt;
}

// Records the pauses and answers at once, as if each pause had passed.
class RecordingSleeper final : public Keza::Core::Sleeper {
 public:
  // A signal cancelled before the pause gives false, which tells the caller that the pause was cut
  // short. The duration is recorded in both cases.
  bool Sleep(milliseconds duration, const CancellationSignal& signal) override {
    pauses.push_back(duration);
    return !signal.IsCancelled();
  }
  std::vector<milliseconds> pauses;
};

// The pause doubles: 2 seconds before retry 1 and 4 seconds before retry 2.
const std::vector<milliseconds> kBothPauses{milliseconds(2000),
                                            milliseconds(4000)};

// Each test gets its own server, line sink and sleeper. The order of the members matters: source_
// is built from the server's address and refers to the sink and the sleeper, so it is declared
// last, built last and destroyed first.
class ReleaseSourceTest : public ::testing::Test {
 protected:
  ReleaseSourceTest()
      : source_(std::make_unique<ReleaseSource>(server_.ManifestUri(),
                                                ReadWhole(KEZA_TEST_PUBLIC_KEY),
                                                lines_, sleeper_)) {}

  Keza::Core::Uri PackageUri() const {
    return *Keza::Core::ParseAbsoluteUri(server_.PackageUri());
  }
  // Changes the body the server sends. Tests that also fetch the manifest call this first, so that
  // the signed size and digest they receive belong to the new body.
  void SetPackageSize(std::int64_t size) const {
    server_.Control("/control/package?size=" + std::to_string(size));
  }
  // Replaces the manifest's fields (after a reset to the defaults).
  void SetFields(const nlohmann::json& fields,
                 const std::string& more = "") const {
    // The reset keeps one case's fields from leaking into the next. The text in more is appended
    // to the query unencoded, so it has to start with an ampersand, as in "&drop=Files".
    server_.Control("/control/manifest?reset=1&fields=" +
                    ReleaseServer::Encode(fields.dump()) + more);
  }
  std::size_t PackageRequests() const {
    // Counts what the server has logged since the last clear-log, so a loop that wants a count per
    // case clears the log first.
    return server_.Requests("package").size();
  }
  std::string PackageSha256() const {
    return server_.State()["package"]["sha256"];
  }
  void Download(Keza::Core::Stream& destination, std::int64_t limit,
                bool exact) {
    // Uses the fixture's signal. A test that needs a fresh signal or other settings calls a source
    // directly.
    source_->Download(PackageUri(), destination, limit, exact, signal_);
  }

  ReleaseServer server_;
  RecordingLineSink lines_;
  RecordingSleeper sleeper_;
  CancellationSignal signal_;
  std::unique_ptr<ReleaseSource> source_;
};

// --- transfers ------------------------------------------------------------

TEST(ReleaseSourceTransient, TellsTheFourRetriableKindsApart) {
  using namespace Keza::Core;
  EXPECT_TRUE(ReleaseSource::IsTransient(HttpTimeoutError("t")));
  EXPECT_TRUE(ReleaseSource::IsTransient(HttpBodyError("b")));
  // A request error without a status means that no answer arrived, and that counts as transient.
  EXPECT_TRUE(ReleaseSource::IsTransient(HttpRequestError("r")));
  // Of the statuses tried here, 408, 429 and those from 500 to 599 are worth another try; 407 and
  // 499 sit right beside these groups and are not.
  for (int status : {408, 429, 500, 503, 599}) {
    EXPECT_TRUE(ReleaseSource::IsTransient(HttpRequestError("s", status)))
        << status;
  }
  for (int status : {301, 400, 403, 404, 407, 499}) {
    EXPECT_FALSE(ReleaseSource::IsTransient(HttpRequestError("s", status)))
        << status;
  }
  // A plain network error is final, unlike the time-out and body errors above. The reset test
  // further down depends on this difference.
  EXPECT_FALSE(ReleaseSource::IsTransient(NetworkError("reset")));
  EXPECT_FALSE(ReleaseSource::IsTransient(IoError("io")));
  EXPECT_FALSE(ReleaseSource::IsTransient(CancellationError("c")));
  EXPECT_FALSE(ReleaseSource::IsTransient(InvalidDataError("d")));
  EXPECT_FALSE(ReleaseSource::IsTransient(std::runtime_error("other")));
}

TEST_F(ReleaseSourceTest, StatusErrorsAreRetriedOnlyWhenTransient) {
  struct Case {
    int status;
    bool transient;
  };
  const Case cases[] = {{404, false}, {301, false}, {400, false}, {403, false},
                        {408, true},  {429, true},  {500, true},  {503, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // Log, lines and pauses are all cleared, because the counts below are for one case and the
    // fixture lives through the whole loop.
    server_.Control("/control/clear-log");
    lines_.lines.clear();
    sleeper_.pauses.clear();
    const std::string status = "status:" + std::to_string(c.status);
    if (c.transient) {
      // Three answers cover the first request and both retries. With all of them failing, the
      // error of the last one has to reach the caller with its status.
      server_.Queue("package", {status, status, status});
    } else {
      server_.Queue("package", {status});
    }
    MemoryStream destination;
    const auto error =
        Catch<HttpRequestError>([&] { Download(destination, 1000, false); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Status(), c.status);
    EXPECT_EQ(PackageRequests(), c.transient ? 3u : 1u);
    // A final status leaves no line and no pause. A transient one writes a line per retry, and
    // none for the third failure, since no further request follows it.
    const Lines retries = c.transient ? Lines{Retry(1), Retry(2)} : Lines{};
    EXPECT_EQ(lines_.lines, retries);
    EXPECT_EQ(sleeper_.pauses,
              c.transient ? kBothPauses : std::vector<milliseconds>{});
  }
  // The 301 named a target that was never asked for.
  EXPECT_TRUE(server_.Requests("redirected").empty());
}

TEST_F(ReleaseSourceTest, TwoUnavailableAnswersThenTheBody) {
  SetPackageSize(5000);
  server_.Queue("package", {"status:503", "status:503", "ok"});
  // The destination starts with 9,000 old bytes and its position at their end. A length of 5,000
  // with the right digest shows that the transfer empties the stream before it writes, rather than
  // appending or leaving an old tail.
  MemoryStream destination(std::vector<std::uint8_t>(9000, 'x'));
  destination.Seek(9000);
  // A declared length equal to the limit is still allowed.
  Download(destination, 5000, false);
  EXPECT_EQ(lines_.lines, (Lines{Retry(1), Retry(2)}));
  EXPECT_EQ(sleeper_.pauses, kBothPauses);
  EXPECT_EQ(destination.Length(), 5000);
  EXPECT_EQ(destination.Position(), 5000);
  EXPECT_EQ(Sha256Hex(destination.Data()), PackageSha256());
}

TEST_F(ReleaseSourceTest, SuccessStatusesOtherThan200AreAbnormal) {
  // These statuses report success, yet they raise an IoError with the status in its text. One
  // request per case and an empty line list show that they are not retried.
  for (int status : {204, 206}) {
    SCOPED_TRACE(status);
    server_.Control("/control/clear-log");
    server_.Queue("package", {"status:" + std::to_string(status)});
    MemoryStream destination;
    const auto error =
        Catch<IoError>([&] { Download(destination, 1000, false); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Message(),
              "更新服务响应异常，HTTP " + std::to_string(status) + "。");
    EXPECT_EQ(PackageRequests(), 1u);
  }
  EXPECT_TRUE(lines_.lines.empty());
}

TEST_F(ReleaseSourceTest, DeclaredLengthsAreCheckedBeforeAnyBodyByte) {
  SetPackageSize(100000);
  struct Case {
    std::int64_t limit;
    bool exact;
  };
  // Over the limit, and with exact on a length one short of the limit.
  for (const Case c :
       {Case{99999, false}, Case{99999, true}, Case{100001, true}}) {
    SCOPED_TRACE(c.limit);
    MemoryStream destination;
    const auto error =
        Catch<IoError>([&] { Download(destination, c.limit, c.exact); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Message(), "更新服务响应异常，HTTP 200。");
    // The refusal comes from the headers alone, so the destination is still untouched.
    EXPECT_EQ(destination.Length(), 0);
  }
  EXPECT_EQ(PackageRequests(), 3u);
  EXPECT_TRUE(lines_.lines.empty());
}

// A line tells the highest tenth reached after a chunk, so tenths passed within one chunk are not
// announced one by one. Lines appear with exact set; without it the limit is a mere ceiling and no
// percentage is written.
TEST_F(ReleaseSourceTest, ProgressLinesFollowTheTenthsOfTheLimit) {
  SetPackageSize(100000);
  struct Case {
    const char* behaviour;
    std::int64_t limit;
    bool exact;
    Lines lines;
  };
  const Case cases[] = {
      // A first chunk of 81,920 bytes crosses eight tenths at once, and a
      // body of exactly the limit ends at 100.
      {"ok", 100000, true, {"下载 80%", "下载 100%"}},
      // Without a declared length a shorter body passes.
      {"nolength", 200000, true, {"下载 40%", "下载 50%"}},
      {"ok", 100000, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    lines_.lines.clear();
    server_.Queue("package", {c.behaviour});
    MemoryStream destination;
    Download(destination, c.limit, c.exact);
    EXPECT_EQ(lines_.lines, c.lines);
    EXPECT_EQ(destination.Length(), 100000);
  }
}

// Without a declared length the limit can be enforced only while reading. The first 81,920 bytes
// fit in 100,000 and are written as 80 percent; another full chunk would make 163,840, so the
// error is raised before that write.
TEST_F(ReleaseSourceTest, AnUndeclaredBodyStopsAtTheChunkThatPassesTheLimit) {
  SetPackageSize(200000);
  server_.Queue("package", {"nolength"});
  MemoryStream destination;
  const auto error =
      Catch<InvalidDataError>([&] { Download(destination, 100000, true); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Message(), "下载内容超出清单大小。");
  EXPECT_EQ(destination.Length(), 81920);  // the second chunk is not written
  EXPECT_EQ(lines_.lines, Lines{"下载 80%"});
  // Too much data is an InvalidDataError, which is not transient, so the body is not asked for
  // again.
  EXPECT_EQ(PackageRequests(), 1u);
}

TEST_F(ReleaseSourceTest, AMidBodyCloseIsRetriedAndAnnouncesItsTenthsAgain) {
  SetPackageSize(100000);
  // The first answer closes after 90,000 of its 100,000 bytes: 81,920 bytes give 80 percent, and
  // the remaining 8,080 give 90.
  server_.Queue("package", {"cut:90000", "ok"});
  MemoryStream destination;
  Download(destination, 100000, true);
  EXPECT_EQ(lines_.lines,
            (Lines{"下载 80%", "下载 90%", Retry(1), "下载 80%", "下载 100%"}));
  // The right digest shows that the second answer replaced the 90,000 bytes of the first and was
  // not added after them. This is also why the tenths start over.
  EXPECT_EQ(Sha256Hex(destination.Data()), PackageSha256());
  EXPECT_EQ(PackageRequests(), 2u);
}

TEST_F(ReleaseSourceTest, AResetDuringTheBodyIsNotRetried) {
  SetPackageSize(100000);
  // The good answer stays in the queue: a second request would receive it and hide the error
  // expected here.
  server_.Queue("package", {"reset:1000", "ok"});
  MemoryStream destination;
  const auto error = Catch<Keza::Core::NetworkError>(
      [&] { Download(destination, 100000, false); });
  ASSERT_TRUE(error);
  EXPECT_EQ(PackageRequests(), 1u);
  EXPECT_TRUE(lines_.lines.empty());
}

TEST_F(ReleaseSourceTest, HeadersHeldPastTheTimeOutAreRetried) {
  // A time-out of 300 milliseconds keeps the test short, as the server holds its headers for
  // longer than that. The key is empty because a plain transfer does not verify a signature.
  ReleaseSource source(server_.ManifestUri(), "", lines_, sleeper_,
                       milliseconds(300));
  SetPackageSize(1000);
  server_.Queue("package", {"hold:2", "ok"});
  MemoryStream destination;
  source.Download(PackageUri(), destination, 1000, false, signal_);
  EXPECT_EQ(lines_.lines, Lines{Retry(1)});
  EXPECT_EQ(destination.Length(), 1000);
}

TEST_F(ReleaseSourceTest, CancellationInAPauseEndsTheTransfer) {
  // The recording sleeper answers at once and leaves nothing to interrupt, so this test needs real
  // pauses.
  Keza::Core::RealSleeper sleeper;
  ReleaseSource source(server_.ManifestUri(), "", lines_, sleeper);
  server_.Queue("package", {"status:503", "status:503"});
  std::thread canceller([&] {
    std::this_thread::sleep_for(milliseconds(300));
    signal_.Cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  MemoryStream destination;
  const auto error = Catch<CancellationError>([&] {
    source.Download(PackageUri(), destination, 1000, false, signal_);
  });
  // The thread is joined before the first ASSERT, which may leave the function: destroying a
  // thread that is still joinable ends the whole program.
  canceller.join();
  ASSERT_TRUE(error);
  // The first pause lasts 2,000 milliseconds and the cancellation comes at about 300. Ending below
  // 1,500 therefore shows that the pause itself was interrupted, not that its end was awaited.
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(1500));
  EXPECT_EQ(lines_.lines, Lines{Retry(1)});
  EXPECT_EQ(PackageRequests(), 1u);
}

TEST_F(ReleaseSourceTest, CancellationInARequestOrAReadIsNotRetried) {
  SetPackageSize(100000);
  // The answers are taken in this order: the first round waits for headers, the second has part of
  // its body and waits for the rest.
  server_.Queue("package", {"hold:10", "stall:1000"});
  for (const char* where : {"request", "read"}) {
    SCOPED_TRACE(where);
    // Each round has its own signal; with a shared one the second round would start already
    // cancelled and would not reach its read.
    CancellationSignal signal;
    std::thread canceller([&] {
      std::this_thread::sleep_for(milliseconds(300));
      signal.Cancel();
    });
    MemoryStream destination;
    const auto error = Catch<CancellationError>([&] {
      source_->Download(PackageUri(), destination, 100000, false, signal);
    });
    canceller.join();
    EXPECT_TRUE(error);
  }
  EXPECT_TRUE(lines_.lines.empty());
  EXPECT_TRUE(sleeper_.pauses.empty());
  // One request per round: a cancellation is not taken for a broken connection, although both
  // interrupt the same calls.
  EXPECT_EQ(PackageRequests(), 2u);
}

TEST_F(ReleaseSourceTest, TheBuiltInSettingsComeFromTheExecutable) {
  // This constructor takes neither address nor key, so both have to come from what was built into
  // the program. They are compared with the values the test was built with.
  ReleaseSource source(lines_, sleeper_);
  EXPECT_EQ(source.PublicKeyPem(), ReadWhole(KEZA_TEST_PUBLIC_KEY));
  EXPECT_EQ(source.ManifestUri().ToString(), KEZA_TEST_MANIFEST_URI);
  source.Dispose();
}

// --- the manifest ---------------------------------------------------------

TEST_F(ReleaseSourceTest, CurrentReturnsTheVerifiedManifest) {
  const auto manifest = source_->Current(signal_);
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->Version(), "1.0.0");
  EXPECT_EQ(manifest->DownloadUrl(), server_.PackageUri());
  // The file list can be null, so it is checked before it is dereferenced.
  ASSERT_TRUE(manifest->Files());
  EXPECT_EQ(manifest->Files()->size(), 1u);
  const auto requests = server_.Requests("manifest");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["path"], "/client-download/launcher-manifest");
}

TEST_F(ReleaseSourceTest, ANullEnvelopeIsEmptyButAnEmptyBodyIsNoJson) {
  const std::string envelope = server_.State()["envelope"];
  // The server takes a raw body as base64 in its control text, so that an empty body or bytes
  // outside ASCII arrive unchanged.
  auto base64 = [](const std::string& text) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 3) {
      // The cast to an unsigned byte comes before the shift: where char is signed, a byte such as
      // 0xEF would otherwise extend its sign over the other bits of the group.
      std::uint32_t n = static_cast<std::uint8_t>(text[i]) << 16;
      if (i + 1 < text.size()) n |= static_cast<std::uint8_t>(text[i + 1]) << 8;
      if (i + 2 < text.size()) n |= static_cast<std::uint8_t>(text[i + 2]);
      out += kAlphabet[(n >> 18) & 63];
      out += kAlphabet[(n >> 12) & 63];
      // Three bytes make four letters, and each absent byte becomes an equals sign. The four bytes
      // of "null" form one full group and one with a single byte, giving "bnVsbA==".
      out += i + 1 < text.size() ? kAlphabet[(n >> 6) & 63] : '=';
      out += i + 2 < text.size() ? kAlphabet[n & 63] : '=';
    }
    return out;
  };
  // The text null is valid JSON, so it passes the reader and is refused afterwards with a message
  // of its own.
  server_.Queue("manifest", {"raw:" + base64("null")});
  const auto empty =
      Catch<InvalidDataError>([&] { source_->Current(signal_); });
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->Message(), "更新清单为空。");

  // Both bodies fail in the JSON reader itself: the empty one has no value, and the other starts
  // with a UTF-8 byte order mark, which is not skipped.
  for (const std::string& body : {std::string(), "\xEF\xBB\xBF" + envelope}) {
    server_.Queue("manifest", {"raw:" + base64(body)});
    EXPECT_THROW(source_->Current(signal_), Keza::Core::JsonReadError);
  }
  // The same envelope without the mark passes.
  server_.Queue("manifest", {"raw:" + base64(envelope)});
  EXPECT_TRUE(source_->Current(signal_));
}

TEST(ReleaseSourceVersion, AcceptsTwoToFourLenientComponents) {
  // A component may have white space around it, a sign, leading zeros and trailing NUL characters,
  // as long as its value lies between 0 and 2147483647; this is why "-0" passes. The explicit
  // length of 5 keeps the NULs in the string.
  for (const std::string& text : std::vector<std::string>{
           "1.0", "2.5.10.3", "+1.0", "-0.1", " 1 . 02 ", "0.2147483647",
           std::string("1.2\0\0", 5), "\t7\n.8"}) {
    EXPECT_TRUE(ReleaseSource::IsVersionNumber(text)) << text;
  }
  // Refused are a wrong number of components, empty ones, negative values, 2147483648 as one above
  // the range, a space between digits, a space after a NUL, and digits outside ASCII such as the
  // full-width two.
  for (const std::string& text : std::vector<std::string>{
           "1", "1.2.3.4.5", "1..2", "1.2a", "1.-1", "1.2147483648", "", ".",
           "1.", "+-1.0", "1.2 3", std::string("1.2\0 ", 5), "1.\xEF\xBC\x92",
           "1.0x0"}) {
    EXPECT_FALSE(ReleaseSource::IsVersionNumber(text)) << text;
  }
}

TEST_F(ReleaseSourceTest, OnlyThisGamesCompleteLauncherPasses) {
  // The address is compared as written: localhost is refused even though it reaches the same
  // server, and so are another scheme and an absent port.
  const std::string hostPort = "127.0.0.1:" + std::to_string(server_.Port());
  const std::string good = "http://" + hostPort + "/client-download/Vizadu.zip";
  struct Case {
    const char* what;
    nlohmann::json fields;
    std::string drop;
    bool passes;
  };
  // The launcher's name is compared with regard to case, while the package's name in the address
  // is not. A query after the name is ignored, but a slash after it or letters before it make it
  // another name.
  const Case cases[] = {
      {"launcher case", {{"LauncherFile", "sorvane(盾).exe"}}, "", false},
      {"no files", {}, "&drop=Files", false},
      {"version 1", {{"Version", "1"}}, "", false},
      {"version 1.2a", {{"Version", "1.2a"}}, "", false},
      {"version -0.1", {{"Version", "-0.1"}}, "", true},
      {"capitals",
       {{"DownloadUrl", "http://" + hostPort + "/client-download/VIZADU.ZIP"}},
       "",
       true},
      {"query", {{"DownloadUrl", good + "?v=2"}}, "", true},
      {"slash after", {{"DownloadUrl", good + "/"}}, "", false},
      {"letters before",
       {{"DownloadUrl", "http://" + hostPort + "/client-download/xVizadu.zip"}},
       "",
       false},
      {"https",
       {{"DownloadUrl", "https://" + hostPort + "/client-download/Vizadu.zip"}},
       "",
       false},
      {"no port",
       {{"DownloadUrl", "http://127.0.0.1/client-download/Vizadu.zip"}},
       "",
       false},
      {"other host",
       {{"DownloadUrl", "http://localhost:" + std::to_string(server_.Port()) +
                            "/client-download/Vizadu.zip"}},
       "",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Empty braces make a null JSON value, which would be sent as the text null; the server is
    // given an empty object instead.
    SetFields(c.fields.is_null() ? nlohmann::json::object() : c.fields, c.drop);
    if (c.passes) {
      EXPECT_TRUE(source_->Current(signal_));
    } else {
      const auto error =
          Catch<InvalidDataError>([&] { source_->Current(signal_); });
      ASSERT_TRUE(error);
      EXPECT_EQ(error->Message(), kNotOurLauncher);
    }
  }
}

TEST_F(ReleaseSourceTest, TheLauncherScopeIsCheckedOnlyAfterTheOtherRules) {
  // The first entry is the launcher itself and within the scope; the second lies outside it. Both
  // have a well-formed size and digest, so no rule about the entries' form gets in the way.
  const nlohmann::json outside =
      nlohmann::json::array({{{"Path", "Sorvane(盾).exe"},
                              {"Bytes", 1024},
                              {"Sha256", std::string(64, 'A')}},
                             {{"Path", "Tundrel/Content/Paks/game.pak"},
                              {"Bytes", 1},
                              {"Sha256", std::string(64, 'A')}}});
  // This manifest breaks two rules at once, the version and the scope, and the version's message
  // has to win.
  SetFields({{"Files", outside}, {"Version", "1"}});
  auto error = Catch<InvalidDataError>([&] { source_->Current(signal_); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Message(), kNotOurLauncher);

  // The reset inside SetFields brings back the default version, which leaves the scope as the one
  // broken rule.
  SetFields({{"Files", outside}});
  error = Catch<InvalidDataError>([&] { source_->Current(signal_); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Message(), "清单含有登录器范围以外的文件，已停止修复。");
}

TEST_F(ReleaseSourceTest, AForgedSignatureFailsInTheCodec) {
  server_.Control("/control/manifest?signature=forged");
  const auto error =
      Catch<InvalidDataError>([&] { source_->Current(signal_); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Message(), "登录器更新配置签名不匹配。");
}

// --- the package ----------------------------------------------------------

// Points the user's temporary directory at a folder of the test's own, so
// that what the package fetch leaves behind can be seen.
class PrivateTemporaryDirectory {
 public:
  PrivateTemporaryDirectory() {
    // Which of these names is read depends on the platform, so all three are redirected.
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name,
                          old ? std::optional<std::string>(old) : std::nullopt);
      Put(std::string(name) + "=" + dir_.Path());
    }
  }
  // The variables are put back before the members are destroyed, so they no longer name the folder
  // when it is removed.
  ~PrivateTemporaryDirectory() {
    for (const auto& [name, old] : saved_) {
      Put(name + "=" + old.value_or(""));
    }
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(KezaTest::FsPath(dir_.Path()))) {
      names.push_back(KezaTest::Utf8(entry.path().filename()));
    }
    return names;
  }
  const std::string& Path() const { return dir_.Path(); }

 private:
  // putenv keeps the text it is given: it must live to the end.
  static void Put(const std::string& assignment) {
    // The strings are held by pointer because a growing vector moves its elements, and a short
    // string carries its text inside itself. The environment would then point to memory that is
    // gone.
    static std::vector<std::unique_ptr<std::string>> kept;
    kept.push_back(std::make_unique<std::string>(assignment));
    ::putenv(kept.back()->data());
  }

  KezaTest::TempDir dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(ReleaseSourceTest, ArchiveReturnsTheCheckedPackageAtItsStart) {
  SetPackageSize(300000);
  PrivateTemporaryDirectory temp;
  const auto manifest = source_->Current(signal_);
  // Drops what the manifest fetch may have written, so the comparison covers the package's lines
  // alone.
  lines_.lines.clear();
  auto package = source_->Archive(*manifest, signal_);
  // After the first line the tenths follow the chunks: 81,920 of 300,000 bytes are 27 percent,
  // 163,840 are 54, 245,760 are 81, and the rest completes 100.
  EXPECT_EQ(lines_.lines, (Lines{"下载修复包。", "下载 20%", "下载 50%",
                                 "下载 80%", "下载 100%"}));
  EXPECT_EQ(package->Position(), 0);
  EXPECT_EQ(package->Length(), 300000);

  auto* file = dynamic_cast<Keza::Platform::File*>(package.get());
  ASSERT_NE(file, nullptr);
  const std::string name =
      file->Path().substr(file->Path().find_last_of("\\/") + 1);
  // The name has the eight-and-three form, drawn from 32 characters: the letters a to z and the
  // digits 0 to 5.
  EXPECT_TRUE(std::regex_match(name, std::regex("[a-z0-5]{8}\\.[a-z0-5]{3}")))
      << name;
  EXPECT_EQ(Keza::Platform::Join(temp.Path(), name), file->Path());

  std::vector<std::uint8_t> content(300000);
  std::size_t read = 0;
  while (read < content.size()) {
    const std::size_t n =
        package->Read(content.data() + read, content.size() - read);
    // A read may return fewer bytes than asked for, hence the loop. Zero means the end; stopping
    // there turns a short file into a digest failure instead of an endless loop.
    if (n == 0) break;
    read += n;
  }
  EXPECT_EQ(Sha256Hex(content), PackageSha256());
  package.reset();
  // The file lives as long as its stream: closing the package removes it without a separate call.
  EXPECT_TRUE(temp.Entries().empty());
}

TEST_F(ReleaseSourceTest, AMismatchedPackageLeavesNoFileBehind) {
  SetPackageSize(5000);
  struct Case {
    const char* what;
    nlohmann::json fields;
    const char* behaviour;
    const char* message;
  };
  // The body stays at 5,000 bytes. The second case signs 6,000 but declares no length, so the
  // transfer passes and the check afterwards finds the difference. The third declares 5,000, which
  // the exact transfer refuses from the headers.
  const Case cases[] = {
      {"wrong digest",
       {{"PackageSha256", std::string(64, 'b')}},
       "ok",
       kPackageMismatch},
      {"short without a length",
       {{"PackageBytes", 6000}},
       "nolength",
       kPackageMismatch},
      {"declared length differs",
       {{"PackageBytes", 6000}},
       "ok",
       "更新服务响应异常，HTTP 200。"},
  };
  PrivateTemporaryDirectory temp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetFields(c.fields);
    const auto manifest = source_->Current(signal_);
    server_.Queue("package", {c.behaviour});
    try {
      source_->Archive(*manifest, signal_);
      ADD_FAILURE() << "no error";
    } catch (const Keza::Core::Error& error) {
      EXPECT_EQ(error.Message(), c.message);
    }
    EXPECT_TRUE(temp.Entries().empty());
  }
}

}  // namespace
