/*
 * Sends one mail through libcurl and blocks until the transfer ends. SendSmtpMail checks the host
 * and recipients, sets up a fresh handle, and lets libcurl pull the message text through
 * ReadUpload. Failures that are detected are raised as errors with a common message prefix; the
 * handle and the recipient list have owners that free them on that way out too.
 */
#include "shell/plugins/platform/SmtpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

namespace {

void InitCurl() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  // The result is kept in a static, so after a failed start each later call raises the same error
  // without trying again.
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (result != CURLE_OK)
    RaiseErrorFmt("Ошибка отправки почты: %s"_cp, {std::string(curl_easy_strerror(result))});
}

struct TUpload {
  const std::string* Data = nullptr;
  size_t Sent = 0;
};

size_t ReadUpload(char* buffer, size_t size, size_t count, void* user) {
  auto* upload = static_cast<TUpload*>(user);
  const size_t room = size * count;
  const size_t left = upload->Data->size() - upload->Sent;
  // Copies what fits and moves the position on; returning 0 tells libcurl that the text is
  // complete. With 40000 bytes and room for 16384, the calls return 16384, 16384, 7232 and then 0.
  const size_t n = std::min(room, left);
  if (n > 0) std::memcpy(buffer, upload->Data->data() + upload->Sent, n);
  upload->Sent += n;
  return n;
}

struct TCurlFree {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct TListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Each option set is checked: a libcurl without SMTP or TLS support fails here.
void Set(CURLcode code) {
  if (code != CURLE_OK)
    RaiseErrorFmt("Ошибка отправки почты: %s"_cp, {std::string(curl_easy_strerror(code))});
}

}  // namespace

void SendSmtpMail(const TSmtpMail& mail) {
  InitCurl();
  if (mail.Host.empty()) RaiseError("Ошибка отправки почты: не указан почтовый сервер"_cp);
  if (mail.Recipients.empty()) RaiseError("Ошибка отправки почты: не указан получатель"_cp);
  std::unique_ptr<CURL, TCurlFree> curl(curl_easy_init());
  if (!curl) RaiseError("Ошибка отправки почты: libcurl не создал соединение"_cp);
  CURL* c = curl.get();
  const std::string url = "smtp://" + mail.Host + ":" + std::to_string(mail.Port);
  Set(curl_easy_setopt(c, CURLOPT_URL, url.c_str()));
  Set(curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp"));
  // Keeps libcurl from using signals for its timeouts, which would affect the whole process.
  Set(curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L));
  Set(curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(mail.TimeoutMs)));
  const bool login = !mail.Login.empty();
  // With a login, encryption is required unless plain login is allowed, and the transfer fails
  // without it. In the other cases it is tried, and the mail goes on unencrypted if the server
  // does not offer it.
  const long useSsl = login && !mail.AllowPlainLogin ? CURLUSESSL_ALL : CURLUSESSL_TRY;
  Set(curl_easy_setopt(c, CURLOPT_USE_SSL, useSsl));
  Set(curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L));
  Set(curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L));
  if (!mail.CaFile.empty()) Set(curl_easy_setopt(c, CURLOPT_CAINFO, mail.CaFile.c_str()));
  if (login) {
    Set(curl_easy_setopt(c, CURLOPT_USERNAME, mail.Login.c_str()));
    Set(curl_easy_setopt(c, CURLOPT_PASSWORD, mail.Password.c_str()));
  }
  const std::string from = "<" + mail.Sender + ">";
  Set(curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str()));
  std::unique_ptr<curl_slist, TListFree> recipients;
  for (const std::string& to : mail.Recipients) {
    // The append copies the address and returns the list's head, or null with the old list
    // untouched. The old pointer is therefore released only after success; a plain reset would
    // free the nodes still in use.
    curl_slist* grown = curl_slist_append(recipients.get(), ("<" + to + ">").c_str());
    if (grown == nullptr) RaiseError("Ошибка отправки почты: нет памяти"_cp);
    (void)recipients.release();
    recipients.reset(grown);
  }
  Set(curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get()));
  // libcurl keeps only pointers to this state, the recipient list and the error buffer, so they
  // must live until the transfer is over.
  TUpload upload{&mail.Data, 0};
  Set(curl_easy_setopt(c, CURLOPT_READFUNCTION, ReadUpload));
  Set(curl_easy_setopt(c, CURLOPT_READDATA, &upload));
  Set(curl_easy_setopt(c, CURLOPT_UPLOAD, 1L));
  char error[CURL_ERROR_SIZE] = {0};
  Set(curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error));
  const CURLcode result = curl_easy_perform(c);
  if (result != CURLE_OK) {
    // The buffer holds the more detailed text; when libcurl wrote nothing there, the general text
    // of the code is used.
    const std::string reason = error[0] != 0 ? std::string(error) : std::string(curl_easy_strerror(result));
    RaiseErrorFmt("Ошибка отправки почты: %s"_cp, {reason});
  }
}

}  // namespace zn
