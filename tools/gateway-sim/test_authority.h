// A certificate authority for testing HTTPS against the simulator: a CA key and certificate,
// and a server key and certificate for 127.0.0.1 and localhost signed by it. Generated with the
// OpenSSL library into a folder; files already there are reused.
#pragma once

#include <string>

namespace zt::sim::gateway {

struct AuthorityFiles {
  std::string caCert;      // PEM: give this to the client as its CA bundle
  std::string caKey;
  std::string serverCert;
  std::string serverKey;
};

AuthorityFiles AuthorityFilesIn(const std::string& dir);

// Makes sure the four files exist in `dir` (creating the folder), generating what is missing
// or does not fit together. False with `error` set on failure.
bool EnsureTestAuthority(const std::string& dir, AuthorityFiles* files, std::string* error);

}  // namespace zt::sim::gateway
