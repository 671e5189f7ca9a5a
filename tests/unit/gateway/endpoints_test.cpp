// Endpoint URLs from codes, host labels and POSTZTAPI host prefixes.
#include <gtest/gtest.h>

#include <string>

#include "gateway/gateway_client.h"
#include "support/scoped_setting.h"

namespace zt::test {
namespace {

// A valid label has 1 to 63 letters, digits or inner hyphens. Each refused character in the table
// would change the URL's host, path, port or user part once the label is spliced into a host name.
TEST(Endpoints, DnsLabels) {
  struct Case {
    std::string label;
    bool valid;
    const char* why;
  };
  const Case cases[] = {
      {"mybox", true, "letters"},
      {"Local", true, "mixed case"},
      {"a-1", true, "hyphen inside, digit"},
      {std::string(63, 'a'), true, "63 characters"},
      {std::string(64, 'a'), false, "64 characters"},
      {"", false, "empty"},
      {"-a", false, "leading hyphen"},
      {"a-", false, "trailing hyphen"},
      {"a.b", false, "a dot would add a domain level"},
      {"a_b", false, "underscore"},
      {"a/b", false, "a slash would change the path"},
      {"user@evil", false, "an at sign would make the rest the host"},
      {"evil:443", false, "a colon would change the port"},
      {"a b", false, "blank"},
  };
  // The label is streamed along with the reason because the 63- and 64-character rows differ only
  // in length.
  for (const Case& c : cases) EXPECT_EQ(IsDnsLabel(c.label), c.valid) << c.why << ": " << c.label;
}

// Plain http:// only to this machine, judged on the URL as written: every "allowed" row names
// loopback without a name lookup, every refused one could leave the machine (or parsers
// disagree on where it goes).
TEST(Endpoints, ClearTextOnlyToThisMachine) {
  // The refused flag is true when the URL may not be used for plain-text posting.
  struct Case {
    const char* url;
    bool refused;
    const char* why;
  };
  // An https URL passes whatever its host. An http URL passes only when the host is written
  // literally as localhost, a four-part decimal 127.x.y.z address with octets up to 255 and no
  // leading zeros, or [::1]. Any port must be plain digits in range, and user info is never
  // allowed.
  const Case cases[] = {
      {"https://gateway.zentrip.com/API/ztapi.aspx", false, "https to anywhere"},
      {"HTTPS://gateway.zentrip.com/", false, "scheme in capitals"},
      {"http://127.0.0.1:60214/API/ztapi.aspx", false, "the simulator's default"},
      {"http://localhost:60214/API/ztapi.aspx", false, "localhost"},
      {"HTTP://LocalHost/API", false, "scheme and host in any case"},
      {"http://127.255.3.4/", false, "anywhere in 127.0.0.0/8"},
      {"http://[::1]:60214/API", false, "IPv6 loopback"},
      {"http://localhost?x=@evil.com", false, "an at sign after the authority is not user info"},
      {"http://localhost#@evil.com", false, "nor in the fragment"},
      {"http://gateway.zentrip.com/API/ztapi.aspx", true, "a remote host"},
      {"HTTP://gateway.zentrip.com/", true, "scheme in capitals"},
      {"http://127.0.0.1.evil.com/", true, "loopback address as a name's first labels"},
      {"http://localhost.evil/", true, "localhost as a name's first label"},
      {"http://localhost./", true, "trailing dot: a name to look up"},
      {"http://localhost@evil.com/", true, "user info: the host is evil.com"},
      {"http://evil.com@localhost/", true, "user info at all: parsers disagree"},
      {"http://user:pw@127.0.0.1/", true, "user info on loopback"},
      {"http://localhost\\@evil.com/", true, "backslash tricks"},
      {"http://127.1/", true, "shortened address: a resolver's reading, not as written"},
      {"http://2130706433/", true, "address as one number"},
      {"http://0x7f.0.0.1/", true, "hexadecimal"},
      {"http://0127.0.0.1/", true, "leading zero: octal to a resolver"},
      {"http://127.0.0.256/", true, "octet out of range"},
      {"http://127.0.0/", true, "three parts"},
      {"http://128.0.0.1/", true, "outside 127.0.0.0/8"},
      {"http://[::2]/", true, "not the IPv6 loopback"},
      {"http://[::ffff:127.0.0.1]/", true, "mapped addresses are not taken"},
      {"http://[::1%25lo]/", true, "zone id"},
      {"http://[::1/", true, "unclosed bracket"},
      {"http://localhost:/", true, "colon without a port"},
      {"http://localhost:99999/", true, "port out of range"},
      {"http://localhost:80x/", true, "port with a letter"},
      {"http://localhost:80:81/", true, "two ports"},
      {"http:///API", true, "no host"},
      {"http://", true, "nothing"},
      {"http:/localhost/", true, "one slash"},
      {"localhost:60214/API/ztapi.aspx", true, "no scheme: curl would guess http"},
      {"ftp://127.0.0.1/", true, "another scheme"},
      {"file:///etc/passwd", true, "a file"},
      {" http://127.0.0.1/", true, "leading blank"},
      {"", true, "empty"},
  };
  // Each row is checked with its reason and URL streamed out, because many rows differ by a single
  // character.
  for (const Case& c : cases)
    EXPECT_EQ(IsRefusedClearTextUrl(c.url), c.refused) << c.why << ": " << c.url;
}

// With every endpoint setting unset, codes 1, 2 and 3 give the fixed staging, local and production
// URLs. Any other valid DNS label, including "4", becomes a subdomain of the default gateway
// domain. Empty text or an invalid label gives "".
TEST(Endpoints, CodesAndLabels) {
  // Unsetting all four settings puts the built-in defaults in force for the whole table.
  ScopedSetting staging("ZTINGENICO_STAGING_URL", std::nullopt);
  ScopedSetting production("ZTINGENICO_PRODUCTION_URL", std::nullopt);
  ScopedSetting domain("ZTINGENICO_GATEWAY_DOMAIN", std::nullopt);
  ScopedSetting local("ZTINGENICO_LOCAL_URL", std::nullopt);
  struct Case {
    const char* value;
    const char* url;
  };
  const Case cases[] = {
      {"1", "https://staging.zentrip.com/API/ztapi.aspx"},
      {"2", "http://127.0.0.1:60214/API/ztapi.aspx"},
      {"3", "https://gateway.zentrip.com/API/ztapi.aspx"},
      {"mybox", "https://mybox.zentrip.com/API/ztapi.aspx"},
      {"4", "https://4.zentrip.com/API/ztapi.aspx"},
      {"", ""},
      {"evil.com/x?", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(EndpointUrl(c.value), c.url) << "'" << c.value << "'";
}

TEST(Endpoints, SettingsReplaceTheDefaults) {
  ScopedSetting staging("ZTINGENICO_STAGING_URL", "https://s.example/API/ztapi.aspx");
  ScopedSetting production("ZTINGENICO_PRODUCTION_URL", "https://p.example/API/ztapi.aspx");
  ScopedSetting domain("ZTINGENICO_GATEWAY_DOMAIN", ".gw.example/API/ztapi.aspx");
  ScopedSetting local("ZTINGENICO_LOCAL_URL", "http://127.0.0.1:1234/API/ztapi.aspx");
  EXPECT_EQ(EndpointUrl("1"), "https://s.example/API/ztapi.aspx");
  EXPECT_EQ(EndpointUrl("2"), "http://127.0.0.1:1234/API/ztapi.aspx");
  EXPECT_EQ(EndpointUrl("3"), "https://p.example/API/ztapi.aspx");
  EXPECT_EQ(EndpointUrl("box"), "https://box.gw.example/API/ztapi.aspx");
}

// Only "local" and "LOCAL" select the local endpoint; any other spelling goes through the label
// path. Dots are turned into underscores first, so "a.b" fails the label check and yields "".
TEST(Endpoints, HostPrefixes) {
  ScopedSetting domain("ZTINGENICO_GATEWAY_DOMAIN", std::nullopt);
  ScopedSetting local("ZTINGENICO_LOCAL_URL", std::nullopt);
  struct Case {
    const char* prefix;
    const char* url;
    const char* why;
  };
  const Case cases[] = {
      {"local", "http://127.0.0.1:60214/API/ztapi.aspx", "local endpoint"},
      {"LOCAL", "http://127.0.0.1:60214/API/ztapi.aspx", "local endpoint"},
      {"Local", "https://Local.zentrip.com/API/ztapi.aspx", "only two spellings mean local"},
      {"a.b", "", "dots become underscores, which no host name holds"},
      {"", "", "empty"},
      {"x/../y", "", "path characters"},
  };
  // The reason is streamed because two rows expect the same URL for different spellings.
  for (const Case& c : cases) EXPECT_EQ(HostPrefixUrl(c.prefix), c.url) << c.why;
}

}  // namespace
}  // namespace zt::test
