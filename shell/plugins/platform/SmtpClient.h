// Sending one mail over SMTP, on libcurl.
//
// The message is handed over as prepared (header lines, an empty line, the body); no MIME
// parts are added. STARTTLS is used whenever the server offers it, with the server's
// certificate and name checked; when a login is given and plain logins are not allowed,
// TLS is required and a server without STARTTLS fails the send before anything of the
// login goes out. The password is never logged and never part of an error text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zn {

struct TSmtpMail {
  std::string Host;
  uint16_t Port = 25;
  // Empty: no authentication.
  std::string Login;
  std::string Password;
  // A login may go over a connection without TLS.
  bool AllowPlainLogin = false;
  // The envelope sender and recipients.
  std::string Sender;
  std::vector<std::string> Recipients;
  // The message as it goes out after DATA (header, empty line, body).
  std::string Data;
  // Certificates of the authorities to trust (PEM file); empty: the system's.
  std::string CaFile;
  // The longest the whole send may take.
  int32_t TimeoutMs = 60000;
};

// Raises EZnException "Ошибка отправки почты: <reason>" when the mail is not accepted.
void SendSmtpMail(const TSmtpMail& mail);

}  // namespace zn
