// One HTTP(S) POST per gateway request, with libcurl. The gateway's certificate and host name
// are verified (TLS 1.2 or later); plain http goes only to this machine (endpoints.cpp).
// ZTINGENICO_CA_BUNDLE names a PEM file of a private authority
// when the gateway's certificate does not chain to the system's trusted ones.
#include <curl/curl.h>

#include <mutex>
#include <new>
#include <utility>

#include "gateway/gateway_client.h"
#include "gateway/gateway_texts.h"
#include "gateway/transport_memory.h"
#include "output/trace_log.h"
#include "platform/platform.h"
#include "record/error_codes.h"
#include "text/secure_string.h"

namespace zt {
namespace {

size_t CollectReply(char* data, size_t size, size_t count, void* userdata) {
  const size_t bytes = size * count;
  try {
    static_cast<SecureString*>(userdata)->append(data, bytes);
  } catch (const std::bad_alloc&) {
    return 0;  // libcurl stops the transfer; the post fails
  }
  return bytes;
}

// The transfer handle of the last post, kept for the next one: its TLS session cache lets the
// next post to the same gateway resume the session instead of a full handshake. Connections are
// never reused (CURLOPT_FORBID_REUSE): libcurl sends a request again when a reused connection
// turns out dead, and a payment must never go twice. Posts on other threads meanwhile (a
// POSTZTAPI beside a payment) take a handle of their own.
class CurlHandle {
 public:
  CurlHandle() {
    {
      std::lock_guard<std::mutex> lock(IdleMutex());
      std::swap(easy, Idle());
    }
    if (!easy) easy = curl_easy_init();
  }
  ~CurlHandle() {
    curl_slist_free_all(headers);
    if (!easy) return;
    curl_easy_reset(easy);  // nothing of this post's options reaches the next one
    {
      std::lock_guard<std::mutex> lock(IdleMutex());
      if (!Idle()) std::swap(easy, Idle());
    }
    if (easy) curl_easy_cleanup(easy);
  }
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;

  CURL* easy = nullptr;
  curl_slist* headers = nullptr;

 private:
  // Never destroyed: a post during the process's exit must still find them.
  static std::mutex& IdleMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
  }
  static CURL*& Idle() {
    static CURL* idle = nullptr;
    return idle;
  }
};

[[noreturn]] void FailPost(CURLcode code, const std::string& detail) {
  WriteTrace("HTTP POST ERROR", 0);
  std::string line = "HTTP POST FAILED: ";
  line += curl_easy_strerror(code);
  if (!detail.empty()) line += " (" + detail + ")";
  WriteTrace(line, static_cast<int>(code));
  throw FlowError(kErrHttpPost);
}

}  // namespace

std::string HttpPost(const std::string& body, const std::string& url, int timeoutSeconds) {
  // Every post passes here: a card or a password never leaves this machine unencrypted.
  if (IsRefusedClearTextUrl(url)) RefuseClearTextUrl(url);
  if (timeoutSeconds <= 0) timeoutSeconds = gateway::kDefaultPostTimeoutSeconds;
  if (!InitTransportLibraries()) FailPost(CURLE_FAILED_INIT, "libcurl set-up");
  static std::once_flag toldNotWiped;
  if (const char* why = TransportMemoryNotWiped())
    std::call_once(toldNotWiped,
                   [why] { WriteTrace(std::string("TLS BUFFERS NOT WIPED: ") + why, 0); });
  CurlHandle handle;
  if (!handle.easy) FailPost(CURLE_FAILED_INIT, "no handle");
  for (const char* header : gateway::kRequestHeaders) {
    curl_slist* list = curl_slist_append(handle.headers, header);
    if (!list) FailPost(CURLE_OUT_OF_MEMORY, "header list");
    handle.headers = list;
  }

  // The reply grows as libcurl hands it over: the blocks it outgrows are wiped.
  SecureString reply;
  char errorText[CURL_ERROR_SIZE] = {0};
  const std::string caBundle = platform::Setting(gateway::kSettingCaBundle, "");
  CURL* easy = handle.easy;
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (!caBundle.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, caBundle.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, handle.headers);
  curl_easy_setopt(easy, CURLOPT_HEADER, 0L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, gateway::kUserAgent);
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https,http");  // no other scheme, ever
  curl_easy_setopt(easy, CURLOPT_TIMEOUT, static_cast<long>(timeoutSeconds));
  // No signals: the timeout must work on any thread of the host.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CollectReply);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);

  const CURLcode result = curl_easy_perform(easy);
  if (result != CURLE_OK) FailPost(result, errorText);
  // The reply is a text: a NUL byte inside it ends it.
  const std::size_t nul = reply.find('\0');
  if (nul != std::string::npos) reply.resize(nul);
  return reply.Plain();
}

}  // namespace zt
