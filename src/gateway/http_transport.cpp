// One HTTP(S) POST per gateway request, with libcurl. The gateway's certificate and host name
// are verified (TLS 1.2 or later); ZTINGENICO_CA_BUNDLE names a PEM file of a private authority
// when the gateway's certificate does not chain to the system's trusted ones.
#include <curl/curl.h>

#include <new>

#include "gateway/gateway_client.h"
#include "gateway/gateway_texts.h"
#include "output/trace_log.h"
#include "platform/platform.h"
#include "record/error_codes.h"

namespace zt {
namespace {

size_t CollectReply(char* data, size_t size, size_t count, void* userdata) {
  const size_t bytes = size * count;
  try {
    static_cast<std::string*>(userdata)->append(data, bytes);
  } catch (const std::bad_alloc&) {
    return 0;  // libcurl stops the transfer; the post fails
  }
  return bytes;
}

// Global set-up and clean-up around each post: the library holds nothing between calls.
class CurlGlobal {
 public:
  CurlGlobal() : ok_(curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK) {}
  ~CurlGlobal() {
    if (ok_) curl_global_cleanup();
  }
  CurlGlobal(const CurlGlobal&) = delete;
  CurlGlobal& operator=(const CurlGlobal&) = delete;

 private:
  bool ok_;
};

struct CurlHandle {
  CURL* easy = curl_easy_init();
  curl_slist* headers = nullptr;
  ~CurlHandle() {
    if (easy) curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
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
  if (timeoutSeconds <= 0) timeoutSeconds = gateway::kDefaultPostTimeoutSeconds;
  CurlGlobal global;
  CurlHandle handle;
  if (!handle.easy) FailPost(CURLE_FAILED_INIT, "no handle");
  for (const char* header : gateway::kRequestHeaders) {
    curl_slist* list = curl_slist_append(handle.headers, header);
    if (!list) FailPost(CURLE_OUT_OF_MEMORY, "header list");
    handle.headers = list;
  }

  std::string reply;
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
  curl_easy_setopt(easy, CURLOPT_TIMEOUT, static_cast<long>(timeoutSeconds));
  // No signals: the timeout must work on any thread of the host.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CollectReply);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);

  const CURLcode result = curl_easy_perform(easy);
  if (result != CURLE_OK) FailPost(result, errorText);
  // The reply is a text: a NUL byte inside it ends it.
  const std::size_t nul = reply.find('\0');
  if (nul != std::string::npos) reply.resize(nul);
  return reply;
}

}  // namespace zt
