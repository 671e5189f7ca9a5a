// Fixed texts of the gateway protocol: the request envelope, the reply elements the client
// reads, the response texts that mean a gateway timeout, reversal reasons and the settings that
// name the endpoints.
#pragma once

namespace zt::gateway {

// Request envelope (XML requests).
constexpr const char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
constexpr const char kVersionElement[] = "<ZTVERSION>3</ZTVERSION>";
constexpr const char kMediaCreditCard[] = "CC";

// Transaction types the builders treat specially.
constexpr const char kTypeVoid[] = "VOID";
constexpr const char kTypeRefund[] = "REFUND";
constexpr const char kTypeCredit[] = "CREDIT";
constexpr const char kTypeForce[] = "FORCE";
constexpr const char kTypeBatchInquiry[] = "BATCHINQUIRY";
constexpr const char kTypeClose[] = "CLOSE";
constexpr const char kTypeConsumerFee[] = "GETCONSUMERFEE";
constexpr const char kTypeUpdateEmv[] = "UPDATEEMV";

// Tag-list items that carry raw card data and never go to the gateway in the EMV data.
constexpr const char* const kCardOnlyTagItems[] = {"T57", "TFF21", "TFF1F"};

// Reply elements read here.
constexpr const char kReplyUniqueId[] = "ZTUNIQUEID";
constexpr const char kReplyResponseText[] = "RESTEXT";

// Response texts that mean the gateway timed out; the transaction is then voided.
constexpr const char* const kGatewayTimeoutTexts[] = {"205-", "PLEASE RETRY-240", "TIMEOUT"};
// A timed-out transaction is voided at most this many times.
constexpr int kMaxTimeoutReversals = 3;

// An automatic reversal is posted at most this many times in one call, this long apart, before
// it is kept pending for the next call.
constexpr int kReversalAttempts = 3;
constexpr int kReversalRetryPauseMs = 1000;

// Types whose requests move no money: their unknown outcome is never reversed.
constexpr const char* const kMoneylessTypes[] = {"BATCHINQUIRY", "CLOSE", "REMOVETOKEN"};

// Reasons sent with an automatic reversal.
constexpr const char kReasonTransportFailure[] = "2502";
constexpr const char kReasonGatewayTimeout[] = "TIMEOUT";

// Error messages.
constexpr const char kMessageNoResponse[] = "SVR NO RESPONSE";
constexpr const char kMessageGenerateXml[] = "GENERATE XML ERROR";

// The no-response marker: a reply holding these four bytes counts as no reply.
constexpr const char kNoResponseMarker[] = "\xFD\xFD\xFD\xFD";

// Endpoints: codes, settings and their defaults.
constexpr const char kEndpointStaging[] = "1";
constexpr const char kEndpointLocal[] = "2";
constexpr const char kEndpointProduction[] = "3";
constexpr const char kSettingStagingUrl[] = "ZTINGENICO_STAGING_URL";
constexpr const char kSettingProductionUrl[] = "ZTINGENICO_PRODUCTION_URL";
constexpr const char kSettingGatewayDomain[] = "ZTINGENICO_GATEWAY_DOMAIN";
constexpr const char kSettingLocalUrl[] = "ZTINGENICO_LOCAL_URL";
constexpr const char kSettingCaBundle[] = "ZTINGENICO_CA_BUNDLE";
constexpr const char kDefaultStagingUrl[] = "https://staging.zentrip.com/API/ztapi.aspx";
constexpr const char kDefaultProductionUrl[] = "https://gateway.zentrip.com/API/ztapi.aspx";
constexpr const char kDefaultGatewayDomain[] = ".zentrip.com/API/ztapi.aspx";
constexpr const char kDefaultLocalUrl[] = "http://127.0.0.1:60214/API/ztapi.aspx";
constexpr const char kHttpsScheme[] = "https://";
// Plain http:// goes only to this machine, named as one of these (case-insensitive) or as a
// dotted address of 127.0.0.0/8; anything else must be https://.
constexpr const char kHttpScheme[] = "http://";
constexpr const char* const kLoopbackHostNames[] = {"localhost", "[::1]"};
constexpr int kLoopbackFirstOctet = 127;
// Result message and trace line of an endpoint refused for that.
constexpr const char kMessageHttpsRequired[] = "HTTPS REQUIRED";
constexpr const char kTraceClearTextRefused[] = "NOT HTTPS AND NOT THIS MACHINE, NOTHING SENT: ";
// Host prefixes of POSTZTAPI that select the local endpoint.
constexpr const char* const kLocalHostPrefixes[] = {"LOCAL", "local"};

// Transport.
constexpr const char kUserAgent[] = "Zentrip API";
constexpr const char* const kRequestHeaders[] = {"Accept: */*", "Content-Type: text/xml"};
constexpr int kDefaultPostTimeoutSeconds = 120;

}  // namespace zt::gateway
