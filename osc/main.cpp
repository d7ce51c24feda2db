// cxosc: takes OSC over UDP and TCP (OSC 1.0 length prefixes, OSC 1.1
// SLIP) and drives the server through the library. One Asio thread reads
// every socket, makes the library calls and runs the scheduled bundles;
// the library's callbacks are handed to it.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/ip/network_v4.hpp>
#include <boost/asio/ip/network_v6.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/system_timer.hpp>
#include <boost/asio/write.hpp>
#ifdef __linux__
#include <sys/socket.h>
#endif

#include <atomic>
#include <cstring>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "bridge.h"
#include "cxplugin.hpp"
#include "oscquery.h"

namespace {

namespace asio = boost::asio;
using udp = asio::ip::udp;
using tcp = asio::ip::tcp;
using cxosc::Bridge;
using cxosc::PeerPtr;

constexpr std::size_t kMaxQueued = 1 << 20;  // bytes waiting for a TCP reader; beyond, it is dropped
constexpr unsigned char kEnd = 0xC0, kEsc = 0xDB, kEscEnd = 0xDC, kEscEsc = 0xDD;

void Log(const std::string& line) { std::fprintf(stderr, "cxosc: %s\n", line.c_str()); }
void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

struct HostPort {
  std::string host;
  uint16_t port = 0;
};

bool ParseHostPort(const std::string& text, HostPort& out) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  std::string host = text.substr(0, colon);
  if (host.size() > 1 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  unsigned port = 0;
  const char* end = text.data() + text.size();
  if (std::from_chars(text.data() + colon + 1, end, port).ptr != end || port > 65535 || host.empty()) return false;
  out = {host, static_cast<uint16_t>(port)};
  return true;
}

// Senders allowed in; loopback only unless --allow names networks.
class AllowList {
 public:
  bool Add(const std::string& item) {
    boost::system::error_code e;
    std::string text = item;
    if (text.find('/') == std::string::npos) text += text.find(':') == std::string::npos ? "/32" : "/128";
    if (text.find(':') == std::string::npos) {
      const auto net = asio::ip::make_network_v4(text, e);
      if (e) return false;
      v4_.push_back(net.canonical());
    } else {
      const auto net = asio::ip::make_network_v6(text, e);
      if (e) return false;
      v6_.push_back(net.canonical());
    }
    return true;
  }
  bool empty() const { return v4_.empty() && v6_.empty(); }
  bool Allows(asio::ip::address a) const {
    if (a.is_v6() && a.to_v6().is_v4_mapped()) a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
    if (empty()) return a.is_loopback();
    if (a.is_v4()) {
      for (const auto& n : v4_)
        if (asio::ip::network_v4(a.to_v4(), n.prefix_length()).canonical() == n) return true;
    } else {
      for (const auto& n : v6_)
        if (asio::ip::network_v6(a.to_v6(), n.prefix_length()).canonical() == n) return true;
    }
    return false;
  }

 private:
  std::vector<asio::ip::network_v4> v4_;
  std::vector<asio::ip::network_v6> v6_;
};

#ifdef __linux__
// Datagrams taken with one system call each batch.
struct Batch {
  static constexpr int kCount = 32;
  explicit Batch(std::size_t slot) : slot(slot), bytes(slot * kCount) {
    for (int k = 0; k < kCount; ++k) {
      vectors[k] = {bytes.data() + slot * static_cast<std::size_t>(k), slot};
      names[k].msg_hdr.msg_iov = &vectors[k];
      names[k].msg_hdr.msg_iovlen = 1;
    }
  }
  int Receive(int fd) {
    for (int k = 0; k < kCount; ++k) {
      names[k].msg_hdr.msg_name = &from[k];
      names[k].msg_hdr.msg_namelen = sizeof from[k];
    }
    const int got = ::recvmmsg(fd, names.data(), kCount, MSG_DONTWAIT, nullptr);
    return got < 0 ? 0 : got;
  }
  const unsigned char* Packet(int k) const { return bytes.data() + slot * static_cast<std::size_t>(k); }

  std::size_t slot;
  std::vector<unsigned char> bytes;
  std::array<iovec, kCount> vectors{};
  std::array<mmsghdr, kCount> names{};
  std::array<sockaddr_storage, kCount> from{};
};
#endif

class UdpPeer : public cxosc::Peer {
 public:
  UdpPeer(udp::socket& socket, udp::endpoint to) : socket_(socket), to_(std::move(to)) {}
  void Send(const std::vector<char>& packet) override {
    boost::system::error_code ignored;  // a full buffer drops the datagram, as UDP does
    socket_.send_to(asio::buffer(packet), to_, 0, ignored);
  }
  std::string Name() const override { return "udp " + to_.address().to_string() + ":" + std::to_string(to_.port()); }

 private:
  udp::socket& socket_;
  udp::endpoint to_;
};

// One TCP client: frames read with a length prefix (OSC 1.0) or SLIP
// (OSC 1.1, chosen when the first byte is SLIP's END), answers framed alike.
class TcpSession : public std::enable_shared_from_this<TcpSession> {
 public:
  TcpSession(tcp::socket socket, Bridge& bridge, const std::size_t maxPacket)
      : socket_(std::move(socket)), bridge_(bridge), maxPacket_(maxPacket) {
    boost::system::error_code ignored;
    socket_.set_option(tcp::no_delay(true), ignored);
    const auto remote = socket_.remote_endpoint(ignored);
    name_ = "tcp " + remote.address().to_string() + ":" + std::to_string(remote.port());
  }
  void Start(PeerPtr self) {
    peer_ = std::move(self);
    Read();
  }
  void Send(const std::vector<char>& packet) {
    if (closed_) return;
    std::string framed;
    if (slip_) {
      framed += static_cast<char>(kEnd);
      for (const char c : packet) {
        const auto b = static_cast<unsigned char>(c);
        if (b == kEnd)
          framed += {static_cast<char>(kEsc), static_cast<char>(kEscEnd)};
        else if (b == kEsc)
          framed += {static_cast<char>(kEsc), static_cast<char>(kEscEsc)};
        else
          framed += c;
      }
      framed += static_cast<char>(kEnd);
    } else {
      const auto n = static_cast<uint32_t>(packet.size());
      framed +=
          {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
      framed.append(packet.data(), packet.size());
    }
    queued_ += framed.size();
    if (queued_ > kMaxQueued) {
      Log(name_ + " takes no answers; dropped");
      return Close();
    }
    out_.push_back(std::move(framed));
    if (out_.size() == 1) Write();
  }
  bool closed() const { return closed_; }
  const std::string& name() const { return name_; }

 private:
  void Read() {
    socket_.async_read_some(asio::buffer(chunk_),
                            [self = shared_from_this()](boost::system::error_code e, std::size_t n) {
                              if (e) return self->Close();
                              self->Take(self->chunk_.data(), n);
                              if (!self->closed_) self->Read();
                            });
  }
  void Write() {
    asio::async_write(socket_, asio::buffer(out_.front()),
                      [self = shared_from_this()](boost::system::error_code e, std::size_t) {
                        if (e) return self->Close();
                        self->queued_ -= self->out_.front().size();
                        self->out_.pop_front();
                        if (!self->out_.empty()) self->Write();
                      });
  }
  void Close() {
    if (closed_) return;
    closed_ = true;
    boost::system::error_code ignored;
    socket_.close(ignored);
    if (peer_) bridge_.Forget(*peer_);
    peer_.reset();
  }
  void Take(const unsigned char* data, std::size_t n) {
    if (!mode_) {
      slip_ = data[0] == kEnd;
      mode_ = true;
    }
    if (slip_) return TakeSlip(data, n);
    frame_.insert(frame_.end(), data, data + n);
    std::size_t at = 0;
    while (!closed_ && frame_.size() - at >= 4) {
      const uint32_t size = (uint32_t{frame_[at]} << 24) | (uint32_t{frame_[at + 1]} << 16) |
                            (uint32_t{frame_[at + 2]} << 8) | frame_[at + 3];
      if (size > maxPacket_) {
        // The stream cannot be read on past a length it will not take.
        bridge_.Error(peer_, "", cxosc::kTooLarge,
                      "packet of " + std::to_string(size) + " bytes, over " + std::to_string(maxPacket_));
        return Close();
      }
      if (frame_.size() - at - 4 < size) break;
      bridge_.Packet(peer_, frame_.data() + at + 4, size);
      at += 4 + size;
    }
    frame_.erase(frame_.begin(), frame_.begin() + static_cast<std::ptrdiff_t>(at));
  }
  void TakeSlip(const unsigned char* data, std::size_t n) {
    for (std::size_t k = 0; k < n && !closed_; ++k) {
      const unsigned char b = data[k];
      if (b == kEnd) {
        if (!skipping_ && !escaped_ && !frame_.empty())
          bridge_.Packet(peer_, frame_.data(), frame_.size());
        else if (escaped_ && !skipping_)
          bridge_.Error(peer_, "", cxosc::kBadFraming, "SLIP escape before END");
        frame_.clear();
        skipping_ = escaped_ = false;
        continue;
      }
      if (skipping_) continue;
      if (escaped_) {
        escaped_ = false;
        if (b == kEscEnd)
          frame_.push_back(kEnd);
        else if (b == kEscEsc)
          frame_.push_back(kEsc);
        else {
          bridge_.Error(peer_, "", cxosc::kBadFraming, "SLIP escape of " + std::to_string(b));
          skipping_ = true;  // up to the next END
        }
      } else if (b == kEsc) {
        escaped_ = true;
      } else {
        frame_.push_back(b);
      }
      if (frame_.size() > maxPacket_) {
        bridge_.Error(peer_, "", cxosc::kTooLarge, "SLIP frame over " + std::to_string(maxPacket_) + " bytes");
        frame_.clear();
        skipping_ = true;
      }
    }
  }

  tcp::socket socket_;
  Bridge& bridge_;
  std::size_t maxPacket_;
  std::string name_;
  PeerPtr peer_;
  std::array<unsigned char, 16384> chunk_{};
  std::vector<unsigned char> frame_;
  std::deque<std::string> out_;
  std::size_t queued_ = 0;
  bool mode_ = false, slip_ = false, escaped_ = false, skipping_ = false, closed_ = false;
};

class TcpPeer : public cxosc::Peer {
 public:
  explicit TcpPeer(std::weak_ptr<TcpSession> s, std::string name) : s_(std::move(s)), name_(std::move(name)) {}
  void Send(const std::vector<char>& packet) override {
    if (const auto s = s_.lock()) s->Send(packet);
  }
  std::string Name() const override { return name_; }
  bool Gone() const override {
    const auto s = s_.lock();
    return !s || s->closed();
  }

 private:
  std::weak_ptr<TcpSession> s_;
  std::string name_;
};

struct Options {
  HostPort server{"127.0.0.1", 0};
  std::string name = "cxosc";
  HostPort listen{"127.0.0.1", 9000};
  std::optional<HostPort> reply;
  AllowList allow;
  int queryPort = -1;
  cxosc::BridgeOptions bridge;
};

int Usage(const char* problem) {
  if (problem) std::fprintf(stderr, "cxosc: %s\n", problem);
  std::fputs(
      "usage: cxosc --server HOST:PORT [--name NAME] [--listen HOST:PORT] [--allow CIDR,...]\n"
      "             [--reply HOST:PORT] [--query-port PORT] [--max-scheduled N]\n"
      "OSC over UDP and TCP on --listen (127.0.0.1:9000), every function of the library at\n"
      "/cx/<family>/<method>; OSCQuery over HTTP on --query-port.\n",
      problem ? stderr : stdout);
  return problem ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  bool haveServer = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--help" || arg == "-h") return Usage(nullptr);
    if (!value) return Usage(("missing the value of " + arg).c_str());
    ++i;
    HostPort hp;
    if (arg == "--server" && ParseHostPort(value, hp)) {
      o.server = hp;
      haveServer = true;
    } else if (arg == "--name") {
      o.name = value;
    } else if (arg == "--listen" && ParseHostPort(value, hp)) {
      o.listen = hp;
    } else if (arg == "--reply" && ParseHostPort(value, hp)) {
      o.reply = hp;
    } else if (arg == "--allow") {
      std::string list = value;
      for (std::size_t at = 0; at <= list.size();) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        if (!o.allow.Add(list.substr(at, comma - at)))
          return Usage(("not a network: " + list.substr(at, comma - at)).c_str());
        at = comma + 1;
      }
    } else if (arg == "--query-port" && std::atoi(value) >= 0 && std::atoi(value) <= 65535) {
      o.queryPort = std::atoi(value);
    } else if (arg == "--max-scheduled" && std::atoi(value) > 0) {
      o.bridge.maxScheduled = static_cast<std::size_t>(std::atoi(value));
    } else {
      return Usage(("bad option: " + arg + " " + value).c_str());
    }
  }
  if (!haveServer) return Usage("--server HOST:PORT is needed");

  asio::io_context io;
  boost::system::error_code e;
  const asio::ip::address listenAddress = asio::ip::make_address(o.listen.host, e);
  if (e) return Usage(("not an address to listen on: " + o.listen.host).c_str());
  if (!listenAddress.is_loopback() && o.allow.empty())
    return Usage("listening beyond loopback needs --allow CIDR,... (OSC has no authentication)");

  // UDP and TCP on one port; a port of 0 takes one free for both.
  udp::socket udpSocket(io);
  tcp::acceptor acceptor(io);
  for (int attempt = 0;; ++attempt) {
    udpSocket = udp::socket(io);
    acceptor = tcp::acceptor(io);
    udpSocket.open(listenAddress.is_v4() ? udp::v4() : udp::v6(), e);
    if (!e) udpSocket.bind(udp::endpoint(listenAddress, o.listen.port), e);
    if (!e) {
      const uint16_t port = udpSocket.local_endpoint().port();
      acceptor.open(listenAddress.is_v4() ? tcp::v4() : tcp::v6(), e);
      if (!e) acceptor.set_option(tcp::acceptor::reuse_address(true), e);
      if (!e) acceptor.bind(tcp::endpoint(listenAddress, port), e);
      if (!e) acceptor.listen(asio::socket_base::max_listen_connections, e);
    }
    if (!e) break;
    if (o.listen.port != 0 || attempt > 20) {
      Log("cannot listen on " + o.listen.host + ":" + std::to_string(o.listen.port) + ": " + e.message());
      return 1;
    }
  }
  udpSocket.set_option(asio::socket_base::receive_buffer_size(4 << 20), e);
  const uint16_t oscPort = udpSocket.local_endpoint().port();

  Bridge bridge(o.bridge, Log);
  std::optional<udp::endpoint> replyTo;
  if (o.reply) {
    const auto a = asio::ip::make_address(o.reply->host, e);
    if (e) return Usage("--reply needs an address");
    replyTo = udp::endpoint(a, o.reply->port);
  }

  // Scheduled bundles: a timer on the machine's clock for the earliest.
  asio::system_timer timer(io);
  std::function<void()> arm = [&] {
    const auto next = bridge.NextDue();
    if (!next) return;
    timer.expires_at(*next);
    timer.async_wait([&](boost::system::error_code error) {
      if (error) return;
      bridge.RunDue();
      arm();
    });
  };
  auto packet = [&](const PeerPtr& from, const unsigned char* data, std::size_t size) {
    const auto before = bridge.NextDue();
    bridge.Packet(from, data, size);
    if (bridge.NextDue() != before) arm();
  };

  std::array<unsigned char, 65536> datagram{};
#ifdef __linux__
  Batch batch(o.bridge.maxPacket + 1);  // one byte more shows a datagram over the limit
#endif
  udp::endpoint sender;
  PeerPtr lastPeer;  // a sender's packets in a row share one peer
  udp::endpoint lastSender;
  udpSocket.non_blocking(true, e);
  auto take = [&](const unsigned char* data, std::size_t n) {
    if (!o.allow.Allows(sender.address())) {
      if (bridge.stats.outside++ % 1000 == 0)
        Log("dropped a packet from " + sender.address().to_string() + ", outside --allow (" +
            std::to_string(bridge.stats.outside) + " so far)");
      return;
    }
    if (!lastPeer || sender != lastSender) {
      lastPeer = std::make_shared<UdpPeer>(udpSocket, replyTo ? *replyTo : sender);
      lastSender = sender;
    }
    packet(lastPeer, data, n);
  };
  std::function<void()> receive = [&] {
    udpSocket.async_receive_from(asio::buffer(datagram), sender, [&](boost::system::error_code error, std::size_t n) {
      if (error == asio::error::operation_aborted) return;
      if (!error) take(datagram.data(), n);
      // What else has arrived is taken without going back to the event loop,
      // a bounded number at a time so that TCP and the timer are served too.
      for (int more = 0; more < 256;) {
#ifdef __linux__
        const int got = batch.Receive(udpSocket.native_handle());
        for (int k = 0; k < got; ++k) {
          sender.resize(batch.names[k].msg_hdr.msg_namelen);
          std::memcpy(sender.data(), &batch.from[k], sender.size());
          take(batch.Packet(k), batch.names[k].msg_len);
        }
        if (got < Batch::kCount) break;
        more += got;
#else
        n = udpSocket.receive_from(asio::buffer(datagram), sender, 0, error);
        if (error) break;
        take(datagram.data(), n);
        ++more;
#endif
      }
      receive();
    });
  };
  receive();

  std::function<void()> accept = [&] {
    acceptor.async_accept([&](boost::system::error_code error, tcp::socket socket) {
      if (error == asio::error::operation_aborted) return;
      if (!error) {
        const auto remote = socket.remote_endpoint(error);
        if (error || !o.allow.Allows(remote.address())) {
          if (bridge.stats.outside++ % 1000 == 0)
            Log("refused a TCP connection from " + (error ? std::string("?") : remote.address().to_string()) +
                ", outside --allow");
        } else {
          auto session = std::make_shared<TcpSession>(std::move(socket), bridge, o.bridge.maxPacket);
          session->Start(std::make_shared<TcpPeer>(session, session->name()));
        }
      }
      accept();
    });
  };
  accept();

  std::optional<cxosc::QueryServer> query;
  if (o.queryPort >= 0) {
    query.emplace(io, cxosc::QueryInfo{o.name, o.listen.host, oscPort});
    std::string error;
    if (!query->Start(o.listen.host, static_cast<uint16_t>(o.queryPort), error)) {
      Log(error);
      return 1;
    }
  }

  // The server: connected with the C++ layer's policy, the first time too.
  std::mutex mutex;
  std::condition_variable stopped;
  bool stopping = false;
  std::thread connector([&] {
    const cx::Reconnect policy;
    std::optional<cx::Dome> dome;
    std::chrono::milliseconds delay = policy.initial_delay;
    std::unique_lock lock(mutex);
    while (!stopping && !dome) {
      lock.unlock();
      try {
        dome.emplace(o.server.host, o.server.port, o.name, policy);
      } catch (const cx::ConnectError& error) {
        Log(std::string("cannot connect: ") + error.what() + "; again in " + std::to_string(delay.count()) + " ms");
      }
      lock.lock();
      if (!dome) {
        stopped.wait_for(lock, delay, [&] { return stopping; });
        delay = std::min(delay * 2, policy.max_delay);
      }
    }
    if (!dome) return;
    auto publish = [&io, &bridge](const char* kind) {
      return [&io, &bridge, kind](const std::string& text) {
        asio::post(io, [&bridge, kind, text] { bridge.Publish(kind, text); });
      };
    };
    dome->on_message(publish("message"));
    dome->on_command(publish("command"));
    bool was = false;
    while (!stopping) {
      const bool now = dome->connected();
      if (now != was)
        Say(now ? "connected to " + o.server.host + ":" + std::to_string(o.server.port)
                : "server dropped; reconnecting");
      was = now;
      stopped.wait_for(lock, std::chrono::milliseconds(20), [&] { return stopping; });
    }
    lock.unlock();
    dome.reset();
  });

  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](boost::system::error_code, int) { io.stop(); });

  Say("osc at " + o.listen.host + ":" + std::to_string(oscPort) + " (UDP and TCP)");
  if (query) Say("oscquery at http://" + o.listen.host + ":" + std::to_string(query->port()) + "/");
  io.run();

  {
    std::lock_guard lock(mutex);
    stopping = true;
  }
  stopped.notify_all();
  connector.join();
  const cxosc::BridgeStats& s = bridge.stats;
  Log("packets " + std::to_string(s.packets) + ", messages " + std::to_string(s.messages) + ", calls " +
      std::to_string(s.calls) + ", errors " + std::to_string(s.errors) + ", bundles " + std::to_string(s.bundles) +
      " (" + std::to_string(s.scheduled) + " scheduled, " + std::to_string(s.late) + " late, " +
      std::to_string(s.refused) + " refused), outside --allow " + std::to_string(s.outside));
  return 0;
}
