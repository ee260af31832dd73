// Starts tests/support/release_server.py for one test and stops it again.
//
// The server is a Linux program in both builds. Under Wine, CreateProcess
// runs a Linux executable as a plain child that cannot be waited for or
// killed, so the server is started through the shell (std::system: sh on
// Linux, cmd's "start /unix" under Wine), reports its port through a file, is
// stopped with /control/stop and exits by itself after a lifetime in any case.
#pragma once

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/cancellation.h"
#include "platform/fs.h"
#include "platform/http.h"
#include "platform/random.h"

#ifndef KEZA_TEST_PYTHON
#define KEZA_TEST_PYTHON "/usr/bin/python3"
#endif

namespace KezaTest {

class ReleaseServer {
 public:
  // Extra command-line options of the server, such as "--package-size=10".
  explicit ReleaseServer(std::vector<std::string> options = {}) {
    std::array<std::uint8_t, 8> random{};
    Keza::Platform::RandomBytes(random.data(), random.size());
    std::string suffix;
    for (auto byte : random) suffix += "0123456789abcdef"[byte & 15];
    portFile_ = "/tmp/keza-release-server-" + suffix + ".port";

    // cmd starts only files with a known extension; its "start /unix" runs
    // a Linux program by its Linux path.
    const bool windows = Keza::Platform::kSeparator == '\\';
    std::string command = windows ? "start /unix " KEZA_TEST_PYTHON
                                  : std::string(KEZA_TEST_PYTHON);
    for (const std::string& argument :
         {std::string(KEZA_SOURCE_DIR "/tests/support/release_server.py"),
          std::string("--private-key=" KEZA_TEST_PRIVATE_KEY),
          "--port-file=" + portFile_, "--log-file=" + portFile_ + ".log",
          std::string("--lifetime=300")}) {
      command += " " + argument;
    }
    for (const auto& option : options) command += " " + option;
    command += windows ? " >NUL 2>NUL" : " >/dev/null 2>&1 &";
    if (std::system(command.c_str()) != 0 && !windows) {
      throw std::runtime_error("could not start the release server");
    }

    const auto until =
        std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (port_ == 0) {
      std::ifstream in(portFile_);
      if (!(in >> port_)) port_ = 0;
      if (port_ != 0) break;
      if (std::chrono::steady_clock::now() > until) {
        throw std::runtime_error("the release server did not start: " +
                                 command);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  ~ReleaseServer() {
    try {
      Control("/control/stop");
    } catch (...) {
      // It ends by itself at the end of its lifetime.
    }
    std::remove(portFile_.c_str());
    std::remove((portFile_ + ".log").c_str());
  }

  ReleaseServer(const ReleaseServer&) = delete;
  ReleaseServer& operator=(const ReleaseServer&) = delete;

  int Port() const { return port_; }
  std::string Url(const std::string& pathAndQuery) const {
    return "http://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
  }
  std::string ManifestUri() const {
    return Url("/client-download/launcher-manifest");
  }
  std::string PackageUri() const { return Url("/client-download/Vizadu.zip"); }

  // A control request; returns the answer's body.
  std::string Control(const std::string& pathAndQuery) const {
    Keza::Core::CancellationSignal signal(std::chrono::seconds(30));
    Keza::Platform::HttpClient client;
    auto response = client.Get(Url(pathAndQuery), signal);
    std::string body;
    std::vector<std::uint8_t> buffer(Keza::Platform::kHttpChunkBytes);
    while (const std::size_t n = response->Read(buffer.data(), buffer.size())) {
      body.append(reinterpret_cast<const char*>(buffer.data()), n);
    }
    if (response->Status() != 200) {
      throw std::runtime_error("control " + pathAndQuery + ": " + body);
    }
    return body;
  }

  // Appends behaviours for "manifest" or "package".
  void Queue(const std::string& target,
             std::initializer_list<std::string> behaviours) const {
    std::string query = "/control/queue?target=" + target;
    for (const auto& b : behaviours) query += "&b=" + Encode(b);
    Control(query);
  }

  nlohmann::json State() const {
    return nlohmann::json::parse(Control("/control/state"));
  }
  // The requests for a target ("manifest", "package", "redirected").
  std::vector<nlohmann::json> Requests(const std::string& target) const {
    std::vector<nlohmann::json> out;
    const nlohmann::json state = State();
    for (const auto& request : state["requests"]) {
      if (request["target"] == target) out.push_back(request);
    }
    return out;
  }

  static std::string Encode(const std::string& text) {
    std::string out;
    for (const unsigned char c : text) {
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
          (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' ||
          c == '~') {
        out += static_cast<char>(c);
      } else {
        out += '%';
        out += "0123456789ABCDEF"[c >> 4];
        out += "0123456789ABCDEF"[c & 15];
      }
    }
    return out;
  }

 private:
  std::string portFile_;
  int port_ = 0;
};

}  // namespace KezaTest
