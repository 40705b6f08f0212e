// Loopback servers for the transport tests: an HTTP/1.1 server that records
// what it receives and answers with scripted raw bytes, and a WebSocket
// server that runs a scripted session. Both run on their own thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include "test_pki.h"

namespace nettest {

using FieldList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string target;
  FieldList headers;  // in the order received
  std::string body;
};

// Accepts on 127.0.0.1; plain or TLS with the given certificate.
class ServerBase {
 public:
  explicit ServerBase(std::optional<KeyPair> tls);
  virtual ~ServerBase();
  std::uint16_t port() const { return port_; }
  int connections() const { return connections_.load(); }

 protected:
  void start();  // call from the derived constructor, once ready
  void stop();   // call first in the derived destructor
  virtual void on_accept(boost::asio::ip::tcp::socket socket) = 0;
  boost::asio::io_context io_;
  std::unique_ptr<boost::asio::ssl::context> tls_;

 private:
  void accept_next();
  boost::asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// How an answer goes out: whole (piece 0), or `piece` bytes at a time with
// `gap` between pieces; with `stall_after`, nothing more once that many bytes
// are out (the connection stays open).
struct Pacing {
  std::size_t piece = 0;
  std::chrono::milliseconds gap{0};
  std::optional<std::size_t> stall_after;
};

class HttpTestServer final : public ServerBase {
 public:
  // Raw bytes to answer with; nullopt keeps the connection open without
  // answering, and an empty answer closes it. When `silent`, the server
  // accepts and never reads or writes. With `keep_alive` a connection serves
  // requests until the client or an empty answer ends it; otherwise it is
  // closed after one answer.
  using Responder = std::function<std::optional<std::string>(const RecordedRequest&)>;
  HttpTestServer(Responder responder, std::optional<KeyPair> tls = std::nullopt, bool silent = false,
                 bool keep_alive = false, Pacing pacing = {});
  ~HttpTestServer() override;
  std::vector<RecordedRequest> requests() const;

 private:
  void on_accept(boost::asio::ip::tcp::socket socket) override;
  Responder responder_;
  bool silent_;
  bool keep_alive_;
  Pacing pacing_;
  mutable std::mutex mu_;
  std::vector<RecordedRequest> requests_;
};

// One step of a scripted WebSocket session, run by the server in order.
struct WsStep {
  enum Kind {
    SendText,
    SendBinary,
    SendPing,
    ReadMessage,   // read one data message (records it)
    Close,         // send a normal close and read until the peer answers
    CloseAndHold,  // send a normal close, then neither read nor end the connection
    ReadUntilEnd,  // read until the client closes or the stream ends
    Hang,          // stay silent until the server stops
  };
  Kind kind;
  std::string data;
};

struct WsRecord {
  FieldList handshake;  // upgrade request headers, in order
  std::string target;
  std::vector<std::string> messages;  // data messages from the client
  std::vector<std::string> pongs;     // pong payloads from the client
  bool got_close = false;             // a close frame from the client
  int close_code = -1;                // its code (0 when it carried none)
  std::string close_reason;
};

class WsTestServer final : public ServerBase {
 public:
  enum class Mode { Script, NoUpgradeAnswer, RefuseUpgrade };
  WsTestServer(std::vector<WsStep> script, std::optional<KeyPair> tls = std::nullopt, Mode mode = Mode::Script);
  ~WsTestServer() override;
  WsRecord record() const;
  bool session_done() const { return done_.load(); }

 private:
  void on_accept(boost::asio::ip::tcp::socket socket) override;
  std::vector<WsStep> script_;
  Mode mode_;
  mutable std::mutex mu_;
  WsRecord record_;
  std::atomic<bool> done_{false};
};

}  // namespace nettest
