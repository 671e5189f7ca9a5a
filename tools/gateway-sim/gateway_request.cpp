// Strict parsing of gateway requests: the XML envelope with pugixml, the VAZI form by hand.
#include "gateway_request.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

namespace zt::sim::gateway {
namespace {

// These are all the types the parser accepts. ParseVazi also rejects UPDATEEMV and GETCONSUMERFEE,
// so only the XML form may send them.
const std::set<std::string> kKnownTypes = {
    "SALE", "PREAUTH",      "FORCE", "CREDIT",    "VOID",          "STORETOKEN",
    "REMOVETOKEN", "BATCHINQUIRY", "CLOSE", "UPDATEEMV", "GETCONSUMERFEE"};

const std::set<std::string> kPaymentTypes = {"SALE", "PREAUTH", "FORCE", "CREDIT", "STORETOKEN"};

// ReadBlock rejects any child of TRANSACTIONHEADER not named here. ZTUNIQUEID, EMVTAG, CUSTOMDATA
// and the ZTCUSTOMID names are also in kCustomerElements, so either block may carry them.
const std::set<std::string> kHeaderElements = {
    "ZTVERSION",   "ZTUSER",     "ZTPASS",     "ZTCLIENTID",   "ZTKEY",       "AUTHTOKEN",
    "ZTTRANSACTIONTYPE", "AUTHCODE", "ZTUNIQUEID", "ZTSALEAMOUNT", "ZTINVOICENUMBER",
    "ZTTRACE",     "CARDPRESENT", "ADJTAXRATE", "DISABLECF",   "CURRENCY",    "CUSTOMDATA",
    "ZTCUSTOMID1", "ZTCUSTOMID2", "ZTCUSTOMID3", "EMVTAG"};

const std::set<std::string> kCustomerElements = {
    "ACCHOLDERNAME", "ZTCID",    "ADDCUSTOMER", "REQUESTTOKEN",  "EMAIL",       "ADDRESS1",
    "ADDRESS2",      "CITY",     "COUNTRY",     "COUNTY",        "STATE",       "ZIP",
    "PRIMARYPHONE",  "ZTMEDIA",  "ZTTOKEN",     "CARDNUMBER",    "EXP_MM",      "EXP_YY",
    "CVV2",          "TRACK1",   "TRACK2",      "DEBITPIN",      "DEBITKSN",    "TRACK3",
    "EMVAUTOREVERSAL", "ZTUNIQUEID", "REASONCODE", "EMVTAG",     "EMVFALLBACK", "CONTACTLESS",
    "QUICKCHIP",     "DETAILITEMS", "DETAILRECORDS", "CUSTOMERNAME", "MRN",     "DESCRIPTION",
    "SOURCE",        "SOURCEVERSION", "CUSTOMDATA", "DEVICESN",   "ZTCUSTOMID1", "ZTCUSTOMID2",
    "ZTCUSTOMID3",   "ENCTYPE"};

// Elements whose content is the host's own markup, taken as it is.
const std::set<std::string> kOpaqueElements = {"DETAILITEMS", "DETAILRECORDS"};

// Names are matched case-sensitively, so "E_AMOUNT" is an unknown field.
const std::set<std::string> kVaziNames = {
    "e_transactiontype", "e_gatewayidentifier1", "e_gatewayidentifier2", "e_gatewayidentifier3",
    "e_gatewayidentifier4", "e_zt_tracenumber", "e_ordernumber", "e_zt_media", "e_requesttoken",
    "e_amount", "e_referencetransactionid", "e_zt_emvautoreversal", "e_track", "e_encryptedtrack",
    "e_zt_emvtag", "e_zt_emvfallback", "e_zt_contactless", "e_cc", "e_expiration", "e_cvv2", "APP",
    "CASHDRAWERID", "DEPTNAME", "GUARACCTID", "PATID", "PATNAME", "USERID", "USERNAME",
    "WORKSTATIONID", "e_address1", "e_address2", "e_city", "e_country", "e_county", "e_name",
    "e_zip", "e_state", "e_email", "e_phone", "CUSTOMERNAME", "DESCRIPTION", "SOURCE",
    "SOURCEVERSION", "CUSTOMDATA", "DEVICESN", "ENCTYPE", "ZTCUSTOMID1", "ZTCUSTOMID2",
    "ZTCUSTOMID3"};

// Upper-cases byte by byte and never changes the length. TagListItemValue relies on this to use
// offsets found in the upper-cased text on the original.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Lookup(const std::map<std::string, std::string>& m, const std::string& name) {
  const auto it = m.find(name);
  return it == m.end() ? std::string() : it->second;
}

bool AllDigits(const std::string& s) {
  // Empty text does not count as all digits. ParseAmount checks an empty whole part separately,
  // because it allows one.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Collects the leaf elements of one block; false with `error` on anything unexpected.
bool ReadBlock(const pugi::xml_node& block, const std::set<std::string>& known,
               std::map<std::string, std::string>* out, std::string* error) {
  // Attributes are rejected rather than ignored, first on the block itself and then on each child.
  if (block.first_attribute()) {
    *error = "ATTRIBUTES NOT ALLOWED ON " + std::string(block.name());
    return false;
  }
  for (pugi::xml_node child : block.children()) {
    // Only elements may sit directly in a block; any other node ends the parse.
    if (child.type() != pugi::node_element) {
      *error = "TEXT NOT ALLOWED IN " + std::string(block.name());
      return false;
    }
    const std::string name = child.name();
    if (!known.count(name)) {
      *error = "UNKNOWN ELEMENT " + name + " IN " + block.name();
      return false;
    }
    // Duplicates are checked within one map only. The same name once in TRANSACTIONHEADER and once
    // in CUSTOMER is therefore allowed.
    if (out->count(name)) {
      *error = "DUPLICATE ELEMENT " + name;
      return false;
    }
    if (child.first_attribute()) {
      *error = "ATTRIBUTES NOT ALLOWED ON " + name;
      return false;
    }
    std::string value;
    // DETAILITEMS and DETAILRECORDS keep their inner markup serialized without indentation:
    // <DETAILITEMS><I>1</I></DETAILITEMS> yields "<I>1</I>". Every other element may hold only
    // text and CDATA, joined in order.
    if (kOpaqueElements.count(name)) {
      std::ostringstream markup;
      for (pugi::xml_node part : child.children()) part.print(markup, "", pugi::format_raw);
      value = markup.str();
    } else {
      for (pugi::xml_node part : child.children()) {
        if (part.type() != pugi::node_pcdata && part.type() != pugi::node_cdata) {
          *error = "ELEMENT " + name + " MUST HOLD TEXT ONLY";
          return false;
        }
        value += part.value();
      }
    }
    (*out)[name] = value;
  }
  return true;
}

bool Require(const std::map<std::string, std::string>& block, const char* blockName,
             std::initializer_list<const char*> names, std::string* error) {
  // Require checks presence only, so an empty element satisfies it.
  for (const char* name : names) {
    if (!block.count(name)) {
      *error = std::string("MISSING ") + name + " IN " + blockName;
      return false;
    }
  }
  return true;
}

// pugixml keeps an "&" that starts no reference as text; XML does not allow it.
bool FindBareAmpersand(const std::string& body, std::size_t* offset) {
  // Each & is checked against the text up to the next ';' after it; with no ';', the reference is
  // empty and the & counts as bare. For example, "a &amp; b" passes, while "R&D;" fails at offset
  // 1.
  for (std::size_t i = body.find('&'); i != std::string::npos; i = body.find('&', i + 1)) {
    const std::size_t end = body.find(';', i);
    const std::string ref = end == std::string::npos ? std::string() : body.substr(i + 1, end - i - 1);
    bool ok = ref == "amp" || ref == "lt" || ref == "gt" || ref == "quot" || ref == "apos";
    // A numeric reference takes decimal digits after "#" ("&#65;") or hex digits after a lowercase
    // "#x" ("&#x41;"). "&#;" and "&#x;" leave no digits and fail.
    if (!ok && ref.size() > 1 && ref[0] == '#') {
      const bool hex = ref[1] == 'x';
      const std::string digits = ref.substr(hex ? 2 : 1);
      ok = !digits.empty() && std::all_of(digits.begin(), digits.end(), [hex](char c) {
        return hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : (c >= '0' && c <= '9');
      });
    }
    if (!ok) {
      *offset = i;
      return true;
    }
  }
  return false;
}

bool ParseXml(const std::string& body, GatewayRequest* r, std::string* error) {
  std::size_t bare = 0;
  // This check runs before pugixml, so the bare & is reported with its own offset instead of being
  // kept as text.
  if (FindBareAmpersand(body, &bare)) {
    *error = "XML NOT WELL FORMED: BARE & AT OFFSET " + std::to_string(bare);
    return false;
  }
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed =
      doc.load_buffer(body.data(), body.size(), pugi::parse_default | pugi::parse_declaration);
  if (!parsed) {
    *error = std::string("XML NOT WELL FORMED: ") + parsed.description() + " AT OFFSET " +
             std::to_string(parsed.offset);
    return false;
  }
  pugi::xml_node root;
  for (pugi::xml_node node : doc.children()) {
    if (node.type() == pugi::node_declaration) continue;
    // A second element, or a top-level node of any other kind, fails. A set root doubles as the
    // "already seen" flag.
    if (node.type() != pugi::node_element || root) {
      *error = "ONE PAYMENTREQUEST ELEMENT EXPECTED";
      return false;
    }
    root = node;
  }
  if (!root || std::string(root.name()) != "PAYMENTREQUEST") {
    *error = "ROOT ELEMENT MUST BE PAYMENTREQUEST";
    return false;
  }
  pugi::xml_node header, customer;
  for (pugi::xml_node child : root.children()) {
    const std::string name = child.name();
    // The !header and !customer checks send a second TRANSACTIONHEADER or CUSTOMER to the error
    // branch. A non-element child has an empty name, so its message gets no suffix.
    if (child.type() == pugi::node_element && name == "TRANSACTIONHEADER" && !header) {
      header = child;
    } else if (child.type() == pugi::node_element && name == "CUSTOMER" && !customer) {
      customer = child;
    } else {
      *error = "UNEXPECTED CONTENT IN PAYMENTREQUEST" + (name.empty() ? "" : ": " + name);
      return false;
    }
  }
  if (!header) {
    *error = "MISSING TRANSACTIONHEADER";
    return false;
  }
  // Blocks are read before required names are checked, so an unknown or duplicate element is
  // reported ahead of a missing one.
  if (!ReadBlock(header, kHeaderElements, &r->header, error)) return false;
  if (customer && !ReadBlock(customer, kCustomerElements, &r->customer, error)) return false;
  if (!Require(r->header, "TRANSACTIONHEADER", {"ZTVERSION", "ZTTRANSACTIONTYPE"}, error)) {
    return false;
  }
  if (r->header["ZTVERSION"] != "3") {
    *error = "UNSUPPORTED ZTVERSION";
    return false;
  }
  r->type = r->header["ZTTRANSACTIONTYPE"];
  if (!kKnownTypes.count(r->type)) {
    *error = "UNKNOWN TRANSACTION TYPE " + r->type;
    return false;
  }
  // BATCHINQUIRY and CLOSE skip the CUSTOMER requirement below, but they still need the
  // credentials, ZTSALEAMOUNT and CARDPRESENT.
  const bool batch = r->type == "BATCHINQUIRY" || r->type == "CLOSE";
  if (r->type == "GETCONSUMERFEE") {
    if (!customer) {
      *error = "MISSING CUSTOMER";
      return false;
    }
    if (!Require(r->customer, "CUSTOMER", {"ZTMEDIA"}, error)) return false;
  } else if (r->type == "UPDATEEMV") {
    if (!Require(r->header, "TRANSACTIONHEADER",
                 {"ZTUSER", "ZTPASS", "ZTCLIENTID", "ZTKEY", "ZTUNIQUEID", "EMVTAG"}, error)) {
      return false;
    }
  } else {
    if (!Require(r->header, "TRANSACTIONHEADER",
                 {"ZTUSER", "ZTPASS", "ZTCLIENTID", "ZTKEY", "ZTSALEAMOUNT", "CARDPRESENT"},
                 error)) {
      return false;
    }
    if (!batch) {
      if (!customer) {
        *error = "MISSING CUSTOMER";
        return false;
      }
      if (!Require(r->customer, "CUSTOMER", {"ZTMEDIA"}, error)) return false;
    }
  }
  // ZTSALEAMOUNT is parsed whenever present, for any type. Unlike the form parser, this path does
  // not refuse a negative amount.
  if (r->header.count("ZTSALEAMOUNT")) {
    r->amountText = r->header["ZTSALEAMOUNT"];
    if (!ParseAmount(r->amountText, &r->amountCents)) {
      *error = "INVALID ZTSALEAMOUNT";
      return false;
    }
    r->hasAmount = true;
  }
  return true;
}

// A form value as sent: "%XX" is the byte XX and "+" a blank; a "%" that starts no such pair
// makes the value malformed.
bool DecodeFormValue(const std::string& text, std::string* value) {
  value->clear();
  // Decoding example: "a%2Bb+c" gives "a+b c". A "%" closer than three characters to the end, or
  // "%zz", fails.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      value->push_back(' ');
    } else if (c != '%') {
      value->push_back(c);
    } else if (i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      value->push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      return false;
    }
  }
  return true;
}

bool ParseVazi(const std::string& body, GatewayRequest* r, std::string* error) {
  // The trailing & guarantees that every find('&') in the loop succeeds, so end is never npos.
  // "a=1" fails here, while "a=1&" passes.
  if (body.empty() || body.back() != '&') {
    *error = "FORM TEXT MUST END WITH &";
    return false;
  }
  std::size_t start = 0;
  while (start < body.size()) {
    const std::size_t offset = start;
    const std::size_t end = body.find('&', start);
    const std::string pair = body.substr(start, end - start);
    start = end + 1;
    const std::size_t eq = pair.find('=');
    // A pair with no '=' or an empty name fails, and so does the empty pair between two adjacent
    // &. "e_cc=&" is accepted with an empty value.
    if (eq == std::string::npos || eq == 0) {
      // The pair itself is not echoed: it may be card data.
      *error = "MALFORMED PAIR AT OFFSET " + std::to_string(offset);
      return false;
    }
    const std::string name = pair.substr(0, eq);
    if (!kVaziNames.count(name)) {
      *error = "UNKNOWN FIELD " + name;
      return false;
    }
    if (r->header.count(name)) {
      *error = "DUPLICATE FIELD " + name;
      return false;
    }
    // operator[] creates the entry, which DecodeFormValue then fills in place.
    if (!DecodeFormValue(pair.substr(eq + 1), &r->header[name])) {
      *error = "BAD PERCENT ENCODING IN " + name;
      return false;
    }
  }
  if (!r->header.count("e_transactiontype")) {
    *error = "MISSING e_transactiontype";
    return false;
  }
  if (!r->header.count("e_zt_media")) {
    *error = "MISSING e_zt_media";
    return false;
  }
  // The type is matched case-insensitively and REFUND becomes CREDIT. The error below still echoes
  // the text as sent.
  r->type = Upper(r->header["e_transactiontype"]);
  if (r->type == "REFUND") r->type = "CREDIT";
  if (!kKnownTypes.count(r->type) || r->type == "UPDATEEMV" || r->type == "GETCONSUMERFEE") {
    *error = "UNKNOWN TRANSACTION TYPE " + r->header["e_transactiontype"];
    return false;
  }
  if (r->type == "SALE" || r->type == "PREAUTH") {
    if (!r->header.count("e_amount")) {
      *error = "MISSING e_amount";
      return false;
    }
  }
  // Any e_amount present is validated, even for types that don't require one. This form refuses
  // negative amounts.
  if (r->header.count("e_amount")) {
    r->amountText = r->header["e_amount"];
    if (!ParseAmount(r->amountText, &r->amountCents) || r->amountCents < 0) {
      *error = "INVALID e_amount";
      return false;
    }
    r->hasAmount = true;
  }
  return true;
}

// PAN of a track 2 (";PAN=...") or track 1 ("%BPAN^NAME^...") text.
std::string TrackPan(const std::string& track) {
  std::string t = track;
  // One leading ';' or '%' is dropped. Track 1 (starting with B) ends the PAN at '^'; track 2 ends
  // it at '=' or 'D'. For example, ";4111111111111111=2512?" gives "4111111111111111", and text
  // with no separator gives "".
  if (!t.empty() && (t[0] == ';' || t[0] == '%')) t.erase(0, 1);
  if (!t.empty() && (t[0] == 'B' || t[0] == 'b')) {
    const std::size_t caret = t.find('^');
    return caret == std::string::npos ? std::string() : t.substr(1, caret - 1);
  }
  const std::size_t sep = t.find_first_of("=Dd");
  return sep == std::string::npos ? std::string() : t.substr(0, sep);
}

// Anything with a non-digit, such as encrypted or masked data, becomes "", which CardNumber
// returns as no card.
std::string DigitsOnly(const std::string& s) { return AllDigits(s) ? s : std::string(); }

}  // namespace

bool IsPaymentType(const std::string& type) { return kPaymentTypes.count(type) > 0; }

bool ParseGatewayRequest(const std::string& body, GatewayRequest* request, std::string* error) {
  *request = GatewayRequest();
  if (body.empty()) {
    *error = "EMPTY REQUEST";
    return false;
  }
  // The XML form starts with its declaration or root; the VAZI form with a field name.
  const std::size_t first = body.find_first_not_of(" \t\r\n");
  // A body of only whitespace has no first character, so it goes to the form parser, which rejects
  // it for not ending with &.
  if (first != std::string::npos && body[first] == '<') {
    request->format = RequestFormat::kXml;
    return ParseXml(body, request, error);
  }
  request->format = RequestFormat::kVazi;
  return ParseVazi(body, request, error);
}

bool ParseAmount(const std::string& text, long long* cents) {
  std::string t = text;
  bool negative = false;
  if (!t.empty() && t[0] == '-') {
    negative = true;
    t.erase(0, 1);
  }
  const std::size_t point = t.find('.');
  // Exactly two digits must follow the point, so "12.5" and "12" fail. "12.34" gives 1234 and
  // ".50" gives 50.
  if (point == std::string::npos || t.size() - point != 3) return false;
  const std::string whole = t.substr(0, point);
  const std::string fraction = t.substr(point + 1);
  if (!(whole.empty() || AllDigits(whole)) || !AllDigits(fraction)) return false;
  if (whole.size() > 12) return false;  // beyond any amount a card is charged
  // 64 bits: twelve digits of whole units do not fit a 32-bit long (Windows).
  long long value = (whole.empty() ? 0 : std::stoll(whole)) * 100 + std::stoll(fraction);
  *cents = negative ? -value : value;
  return true;
}

std::string FormatCents(long long cents) {
  const bool negative = cents < 0;
  // The magnitude is computed in unsigned arithmetic so that the most negative long long still
  // converts. For example, -5 gives "-0.05" and 1234 gives "12.34".
  const unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(cents)
                                                : static_cast<unsigned long long>(cents);
  std::string fraction = std::to_string(magnitude % 100);
  if (fraction.size() < 2) fraction = "0" + fraction;
  return (negative ? "-" : "") + std::to_string(magnitude / 100) + "." + fraction;
}

std::string TagListItemValue(const std::string& list, const std::string& key) {
  const std::string upperList = Upper(list);
  const std::string upperKey = Upper(key) + ":";
  std::size_t pos = 0;
  // Items match only at their start, case-insensitively, and only when a ';' closes them. For
  // example, "t5a:4111;T9F26:AB;" with key "T5A" returns "4111", taken from the original text.
  while (pos < upperList.size()) {
    const std::size_t end = upperList.find(';', pos);
    if (end == std::string::npos) break;
    if (upperList.compare(pos, upperKey.size(), upperKey) == 0) {
      return list.substr(pos + upperKey.size(), end - pos - upperKey.size());
    }
    pos = end + 1;
  }
  return {};
}

std::string GatewayRequest::Header(const std::string& name) const { return Lookup(header, name); }
std::string GatewayRequest::Customer(const std::string& name) const {
  return Lookup(customer, name);
}

std::string GatewayRequest::UniqueId() const {
  // The form names the referenced transaction e_referencetransactionid. XML prefers CUSTOMER's
  // ZTUNIQUEID and falls back to the header's.
  if (format == RequestFormat::kVazi) return Header("e_referencetransactionid");
  const std::string fromCustomer = Customer("ZTUNIQUEID");
  return fromCustomer.empty() ? Header("ZTUNIQUEID") : fromCustomer;
}

std::string GatewayRequest::Invoice() const {
  return format == RequestFormat::kVazi ? Header("e_ordernumber") : Header("ZTINVOICENUMBER");
}

std::string GatewayRequest::Trace() const {
  return format == RequestFormat::kVazi ? Header("e_zt_tracenumber") : Header("ZTTRACE");
}

std::string GatewayRequest::Token() const {
  // No VAZI field name carries a token, so a form request always returns "".
  return format == RequestFormat::kVazi ? std::string() : Customer("ZTTOKEN");
}

std::string GatewayRequest::EmvTags() const {
  if (format == RequestFormat::kVazi) return Header("e_zt_emvtag");
  const std::string fromCustomer = Customer("EMVTAG");
  return fromCustomer.empty() ? Header("EMVTAG") : fromCustomer;
}

bool GatewayRequest::WantsToken() const {
  // Each format compares against its own spelling, case-sensitively: "true" for VAZI, "TRUE" for
  // XML.
  if (format == RequestFormat::kVazi) return Header("e_requesttoken") == "true";
  return Customer("REQUESTTOKEN") == "TRUE";
}

bool GatewayRequest::IsAutomaticReversal() const {
  if (type != "VOID") return false;
  // The VAZI form flags every VOID with an id as a reversal and cannot tell a host's own VOID
  // without one from the library's: all count as reversals.
  if (format == RequestFormat::kVazi) return true;
  return Customer("EMVAUTOREVERSAL") == "TRUE" || !Customer("REASONCODE").empty();
}

std::string GatewayRequest::CardNumber() const {
  if (format == RequestFormat::kVazi) {
    if (!Header("e_cc").empty()) return DigitsOnly(Header("e_cc"));
    if (!Header("e_track").empty()) return DigitsOnly(TrackPan(Header("e_track")));
    return DigitsOnly(TagListItemValue(EmvTags(), "T5A"));
  }
  // Sources are tried in order: keyed number, track 2, track 1, chip 5A. The first non-empty
  // source decides, even when DigitsOnly then turns it into "".
  if (!Customer("CARDNUMBER").empty()) return DigitsOnly(Customer("CARDNUMBER"));
  if (!Customer("TRACK2").empty()) return DigitsOnly(TrackPan(Customer("TRACK2")));
  if (!Customer("TRACK1").empty()) return DigitsOnly(TrackPan(Customer("TRACK1")));
  std::string pan = TagListItemValue(EmvTags(), "T5A");
  // The chip pads an odd-length number with "F".
  while (!pan.empty() && (pan.back() == 'F' || pan.back() == 'f')) pan.pop_back();
  return DigitsOnly(pan);
}

}  // namespace zt::sim::gateway
