// An SMTP server for the feedback mail's tests: one thread on 127.0.0.1 (a free port),
// one client at a time, recording the dialogue. It offers STARTTLS when asked, with a
// server certificate for 127.0.0.1 signed by a test authority made at start (its PEM file
// is handed to the client), and AUTH PLAIN; it accepts every mail and can refuse
// connections by not listening at all (then the port is closed).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zn::testing {

class TSmtpTestServer {
 public:
  // What one connection did.
  struct TSession {
    std::vector<std::string> Commands;  // client lines, "[TLS]" where TLS began
    std::string Data;                   // the message after DATA, up to the final dot
    std::string Raw;                    // every byte received before TLS (plain text)
  };

  TSmtpTestServer(bool offerStartTls, const std::string& folder) : offerTls_(offerStartTls) {
    MakeCertificates(folder);
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ < 0) throw std::runtime_error("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener_, 4) != 0)
      throw std::runtime_error("bind");
    socklen_t len = sizeof addr;
    if (getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) throw std::runtime_error("name");
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~TSmtpTestServer() {
    stop_ = true;
    thread_.join();
    close(listener_);
    SSL_CTX_free(ctx_);
  }

  uint16_t Port() const { return port_; }
  const std::string& CaFile() const { return caFile_; }
  std::vector<TSession> Sessions() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sessions_;
  }

 private:
  struct TConn {
    int Fd = -1;
    SSL* Tls = nullptr;
    std::string Buffer;
  };

  void MakeCertificates(const std::string& folder) {
    EVP_PKEY* caKey = EVP_EC_gen("P-256");
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* ca = NewCert(caKey, nullptr, caKey, "Zenbar test authority", true);
    X509* cert = NewCert(key, ca, caKey, "127.0.0.1", false);
    caFile_ = folder + "/smtp-test-ca.pem";
    FILE* f = std::fopen(caFile_.c_str(), "w");
    if (f == nullptr) throw std::runtime_error("ca file");
    PEM_write_X509(f, ca);
    std::fclose(f);
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate(ctx_, cert) != 1 || SSL_CTX_use_PrivateKey(ctx_, key) != 1)
      throw std::runtime_error("tls context");
    X509_free(cert);
    X509_free(ca);
    EVP_PKEY_free(key);
    EVP_PKEY_free(caKey);
  }

  static X509* NewCert(EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, const char* name, bool isCa) {
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    static long serial = 1;
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24);
    X509_set_pubkey(cert, key);
    X509_NAME* subject = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
    X509_set_issuer_name(cert, issuer != nullptr ? X509_get_subject_name(issuer) : subject);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, issuer != nullptr ? issuer : cert, cert, nullptr, nullptr, 0);
    auto add = [&](int nid, const char* value) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
      X509_add_ext(cert, ext, -1);
      X509_EXTENSION_free(ext);
    };
    if (isCa) {
      add(NID_basic_constraints, "critical,CA:TRUE");
      add(NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
      add(NID_basic_constraints, "CA:FALSE");
      add(NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    }
    X509_sign(cert, issuerKey, EVP_sha256());
    return cert;
  }

  void Run() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      TConn conn;
      conn.Fd = accept(listener_, nullptr, nullptr);
      if (conn.Fd < 0) continue;
      TSession session;
      Serve(conn, session);
      if (conn.Tls != nullptr) {
        SSL_shutdown(conn.Tls);
        SSL_free(conn.Tls);
      }
      close(conn.Fd);
      std::lock_guard<std::mutex> lock(mutex_);
      sessions_.push_back(std::move(session));
    }
  }

  bool Send(TConn& c, const std::string& text) {
    const std::string line = text + "\r\n";
    if (c.Tls != nullptr) return SSL_write(c.Tls, line.data(), static_cast<int>(line.size())) > 0;
    return write(c.Fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  }

  // The next line without its CR LF; false when the client is gone (5 s at most each).
  bool ReadLine(TConn& c, TSession& s, std::string& line) {
    for (;;) {
      const size_t end = c.Buffer.find("\r\n");
      if (end != std::string::npos) {
        line = c.Buffer.substr(0, end);
        c.Buffer.erase(0, end + 2);
        return true;
      }
      char chunk[4096];
      int n = 0;
      if (c.Tls != nullptr) {
        n = SSL_read(c.Tls, chunk, sizeof chunk);
      } else {
        pollfd p{c.Fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) return false;
        n = static_cast<int>(read(c.Fd, chunk, sizeof chunk));
        if (n > 0) s.Raw.append(chunk, static_cast<size_t>(n));
      }
      if (n <= 0) return false;
      c.Buffer.append(chunk, static_cast<size_t>(n));
    }
  }

  void Serve(TConn& c, TSession& s) {
    if (!Send(c, "220 test ESMTP")) return;
    std::string line;
    while (ReadLine(c, s, line)) {
      const std::string verb = line.substr(0, 4);
      if (verb != "AUTH") s.Commands.push_back(line);
      else s.Commands.push_back(line.substr(0, 10));
      if (verb == "EHLO") {
        Send(c, "250-test");
        if (offerTls_ && c.Tls == nullptr) Send(c, "250-STARTTLS");
        Send(c, "250-AUTH PLAIN");
        Send(c, "250 8BITMIME");
      } else if (verb == "STAR") {
        Send(c, "220 go ahead");
        c.Tls = SSL_new(ctx_);
        SSL_set_fd(c.Tls, c.Fd);
        if (SSL_accept(c.Tls) != 1) return;
        s.Commands.push_back("[TLS]");
      } else if (verb == "AUTH") {
        // Without an initial response the credentials come on the next line.
        if (line.find(' ', 5) == std::string::npos) {
          Send(c, "334 ");
          if (!ReadLine(c, s, line)) return;
        }
        Send(c, "235 ok");
      } else if (verb == "MAIL" || verb == "RCPT") {
        Send(c, "250 ok");
      } else if (verb == "DATA") {
        Send(c, "354 go");
        std::string data;
        while (ReadLine(c, s, line) && line != ".") data += line + "\r\n";
        s.Data = data;
        Send(c, "250 queued");
      } else if (verb == "QUIT") {
        Send(c, "221 bye");
        return;
      } else {
        Send(c, "250 ok");
      }
    }
  }

  bool offerTls_;
  int listener_ = -1;
  uint16_t port_ = 0;
  SSL_CTX* ctx_ = nullptr;
  std::string caFile_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<TSession> sessions_;
  std::thread thread_;
};

}  // namespace zn::testing
