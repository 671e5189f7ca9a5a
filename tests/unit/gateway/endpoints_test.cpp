// Endpoint URLs from codes, host labels and POSTZTAPI host prefixes.
#include <gtest/gtest.h>

#include <string>

#include "gateway/gateway_client.h"
#include "support/scoped_setting.h"

namespace zt::test {
namespace {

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
  for (const Case& c : cases) EXPECT_EQ(IsDnsLabel(c.label), c.valid) << c.why << ": " << c.label;
}

TEST(Endpoints, CodesAndLabels) {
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
  for (const Case& c : cases) EXPECT_EQ(HostPrefixUrl(c.prefix), c.url) << c.why;
}

}  // namespace
}  // namespace zt::test
