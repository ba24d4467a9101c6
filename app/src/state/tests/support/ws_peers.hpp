#pragma once
// WebSocket peers for tests, on loopback, each with an io_context and thread
// of its own. Every call is bounded by a time-out. Beast stays out of this header.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pylonne::testing {

using namespace std::chrono_literals;

struct PeerMessage {
  enum class Kind { Text, Binary, Closed, Error, Timeout };
  Kind kind = Kind::Timeout;
  std::string data;             // the message, or the error text
  bool closeBodyEmpty = false;  // Closed: the peer's close frame had no code and no reason
};

struct Handshake {
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // in order
  std::optional<std::string> header(const std::string& name) const;
  std::size_t count(const std::string& name) const;
};

// A charging station (WebSocket client) for the local CSMS.
class Station {
 public:
  Station();
  ~Station();
  // Each element of `protocols` goes into a Sec-WebSocket-Protocol header of its own.
  // Returns the error text of a failed connection.
  std::optional<std::string> connect(std::uint16_t port, const std::string& target = "/CP-TEST",
                                     const std::vector<std::string>& protocols = {},
                                     std::chrono::milliseconds timeout = 5s);
  std::optional<std::string> selected_protocol() const;
  void send_text(const std::string& text);
  void send_binary(const std::string& data);
  // A masked text frame written straight to the socket, whatever its bytes.
  void send_raw_text_frame(const std::string& bytes);
  void ping(const std::string& data);
  PeerMessage read(std::chrono::milliseconds timeout = 5s);
  // Reads texts until one whose OCPP-J id is `id`.
  std::optional<std::string> read_answer(const std::string& id,
                                         std::chrono::milliseconds timeout = 5s);
  std::vector<std::string> pongs() const;
  // Begins the closing handshake and reads until it completes.
  PeerMessage close(std::chrono::milliseconds timeout = 5s);
  // Drops the TCP connection without a closing handshake.
  void drop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A CSMS (WebSocket server) for the charge-point client, plain or TLS.
class CsmsPeer {
 public:
  struct Options {
    std::string certFile;  // TLS when set
    std::string keyFile;
    std::optional<std::string> subprotocol;  // selected in the 101 response
  };
  explicit CsmsPeer(Options options = {});
  ~CsmsPeer();
  std::uint16_t port() const;
  // Waits for one connection and completes its handshake; false on time-out or failure.
  bool accept(std::chrono::milliseconds timeout = 5s);
  const Handshake& handshake() const;
  void send_text(const std::string& text);
  void send_binary(const std::string& data);
  // An unmasked text frame written straight to the socket, whatever its bytes (plain only).
  void send_raw_text_frame(const std::string& bytes);
  void ping(const std::string& data);
  PeerMessage read(std::chrono::milliseconds timeout = 5s);
  std::vector<std::string> pongs() const;
  PeerMessage close(std::chrono::milliseconds timeout = 5s);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// A self-signed certificate for "localhost" made with the openssl CLI in a
// fresh directory; empty paths when that fails.
struct TestCertificate {
  std::string dir;
  std::string certFile;
  std::string keyFile;
};
TestCertificate make_test_certificate();

}  // namespace pylonne::testing
