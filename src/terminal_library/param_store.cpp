/*
 * Implements the two parameter stores. A request store validates each value against the two-byte
 * parameter range and the wire payload limit, copies it as a byte string, and queues it; Take
 * turns the queue into one wire message and empties the store. An answer store wraps one received
 * message: it serves the first value of each parameter and walks the non-empty EMV tags in order
 * with a cursor that only advances on a successful copy.
 */
#include "terminal_library/param_store.h"

#include <algorithm>
#include <cstring>

#include "terminal_library/link_library.h"

namespace zt {
namespace {

// Parameter numbers travel as two bytes on the wire.
constexpr int32_t kMaxParamNumber = 0xFFFF;

bool ValidValue(const char* data, int32_t length) {
  // A null pointer is accepted only with length 0, which gives an empty value.
  return length >= 0 && (data != nullptr || length == 0) &&
         static_cast<uint32_t>(length) <= wire::kMaxPayload;
}

bool ValidParam(int32_t param) { return param >= 0 && param <= kMaxParamNumber; }

std::string Bytes(const char* data, int32_t length) {
  // Length 0 never touches data, so a null pointer with length 0 is read as an empty value.
  return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace

int RequestStore::Set(int32_t param, const char* data, int32_t length) {
  if (!ValidParam(param) || !ValidValue(data, length)) return kRbaBadParameter;
  auto first = std::find_if(params_.begin(), params_.end(),
                            [param](const wire::Param& p) { return p.id == param; });
  if (first == params_.end()) {
    params_.push_back({param, Bytes(data, length)});
    return kRbaOk;
  }
  // Example: queue [5:a, 7:x, 5:b] and Set(5, "c") gives [5:c, 7:x]; the first value keeps its
  // place and later duplicates are removed.
  first->value = Bytes(data, length);
  params_.erase(std::remove_if(first + 1, params_.end(),
                               [param](const wire::Param& p) { return p.id == param; }),
                params_.end());
  return kRbaOk;
}

int RequestStore::Add(int32_t param, const char* data, int32_t length) {
  if (!ValidParam(param) || !ValidValue(data, length)) return kRbaBadParameter;
  params_.push_back({param, Bytes(data, length)});
  return kRbaOk;
}

int RequestStore::Reset(int32_t param) {
  // -1 is handled before ValidParam, which would reject it.
  if (param == -1) {
    params_.clear();
    tags_.clear();
    return kRbaOk;
  }
  if (!ValidParam(param)) return kRbaBadParameter;
  params_.erase(std::remove_if(params_.begin(), params_.end(),
                               [param](const wire::Param& p) { return p.id == param; }),
                params_.end());
  return kRbaOk;
}

int RequestStore::AddTag(int32_t message, int32_t tag, const char* data, int32_t length) {
  if (tag < 0 || !ValidValue(data, length)) return kRbaBadParameter;
  tags_.push_back({message, {static_cast<uint32_t>(tag), Bytes(data, length)}});
  return kRbaOk;
}

wire::Message RequestStore::Take(int32_t number) {
  wire::Message m;
  m.number = number;
  m.params = std::move(params_);
  // Tags queued for other message numbers are not carried over; the clear below drops them.
  for (PendingTag& t : tags_)
    if (t.message == number) m.tags.push_back(std::move(t.tag));
  // A moved-from vector is valid but unspecified, so it is cleared to be sure it is empty.
  params_.clear();
  tags_.clear();
  return m;
}

int AnswerStore::ParamLen(int32_t param) const {
  const std::string* v = message_.Find(param);
  return v ? static_cast<int>(v->size()) : kRbaParamNotFound;
}

int AnswerStore::Param(int32_t param, char* buffer, int32_t* length) const {
  if (!buffer || !length || *length < 0) return kRbaBadParameter;
  const std::string* v = message_.Find(param);
  if (!v) return kRbaParamNotFound;
  const std::size_t room = static_cast<std::size_t>(*length);
  // Example: with *length 4 and value "12345", copies "1234" with no NUL; with *length 8, copies
  // five bytes and writes a NUL at index 5.
  const std::size_t n = std::min(room, v->size());
  if (n > 0) std::memcpy(buffer, v->data(), n);
  if (n < room) buffer[n] = '\0';
  *length = static_cast<int32_t>(n);
  return kRbaOk;
}

void AnswerStore::SkipEmptyTags() {
  while (tagCursor_ < message_.tags.size() && message_.tags[tagCursor_].value.empty()) ++tagCursor_;
}

int AnswerStore::NextTagLen(int32_t message) {
  // A different message number counts as no tags left, not as an error.
  if (message != message_.number) return kRbaNoMoreTags;
  SkipEmptyTags();
  if (tagCursor_ >= message_.tags.size()) return kRbaNoMoreTags;
  return static_cast<int>(message_.tags[tagCursor_].value.size());
}

int AnswerStore::NextTag(int32_t message, char* buffer, int32_t* length) {
  if (!buffer || !length || *length < 0) return kRbaBadParameter;
  if (message != message_.number) return kRbaNoMoreTags;
  SkipEmptyTags();
  if (tagCursor_ >= message_.tags.size()) return kRbaNoMoreTags;
  const wire::Tag& t = message_.tags[tagCursor_];
  const std::size_t room = static_cast<std::size_t>(*length);
  // Unlike Param, a value is never cut; the cursor stays, so the caller can retry with a larger
  // buffer.
  if (t.value.size() > room) return kRbaBufferTooSmall;
  std::memcpy(buffer, t.value.data(), t.value.size());
  if (t.value.size() < room) buffer[t.value.size()] = '\0';
  *length = static_cast<int32_t>(t.value.size());
  ++tagCursor_;
  return static_cast<int>(t.tag);
}

}  // namespace zt
