// Credential masking for the exchange record and the journal file.
#include "credential_masking.h"

#include <algorithm>

namespace zt::sim::gateway {
namespace {

constexpr char kHidden[] = "****";

// XML elements holding a credential.
constexpr const char* kCredentialElements[] = {"ZTPASS", "ZTKEY"};
// Form fields holding one: the password and the key.
constexpr const char* kCredentialFields[] = {"e_gatewayidentifier4", "e_gatewayidentifier2"};

// Replaces the value between `start` and `end` with kHidden (an empty value stays empty);
// returns where to go on searching.
std::size_t Hide(std::string& text, std::size_t start, std::size_t end) {
  if (end == start) return start;
  text.replace(start, end - start, kHidden);
  return start + sizeof kHidden - 1;
}

}  // namespace

std::string MaskCredentials(const std::string& text) {
  std::string out = text;
  for (const char* name : kCredentialElements) {
    const std::string open = std::string("<") + name + ">";
    const std::string close = std::string("</") + name + ">";
    std::size_t pos = 0;
    while ((pos = out.find(open, pos)) != std::string::npos) {
      const std::size_t start = pos + open.size();
      const std::size_t end = std::min(out.find(close, start), out.size());  // unclosed: the rest
      pos = Hide(out, start, end);
    }
  }
  for (const char* name : kCredentialFields) {
    const std::string key = std::string(name) + "=";
    std::size_t pos = 0;
    while ((pos = out.find(key, pos)) != std::string::npos) {
      const bool atStart = pos == 0 || out[pos - 1] == '&' || out[pos - 1] == '\n';
      const std::size_t start = pos + key.size();
      pos = atStart ? Hide(out, start, std::min(out.find_first_of("&\n", start), out.size()))
                    : start;
    }
  }
  return out;
}

}  // namespace zt::sim::gateway
