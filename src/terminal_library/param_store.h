// The terminal layer's parameter stores. A request store collects the values and EMV tags of the
// next message a thread sends; an answer store holds one message received from the PIN pad and
// the cursor that walks its EMV tags. Both are binary-safe: a value is a byte string that may
// hold NUL bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "terminal_library/wire_protocol.h"

namespace zt {

class RequestStore {
 public:
  // Replaces every value of `param` with one value (kept at the place of the first one).
  int Set(int32_t param, const char* data, int32_t length);
  // Appends one more value of `param` (repeated form elements).
  int Add(int32_t param, const char* data, int32_t length);
  // Clears the values of `param`; -1 clears every value and every EMV tag.
  int Reset(int32_t param);
  // Adds one EMV tag to the next message numbered `message`.
  int AddTag(int32_t message, int32_t tag, const char* data, int32_t length);
  // The message `number` with the stored values and its tags. Empties the store: values never
  // carry over into the next message, whatever became of this one.
  wire::Message Take(int32_t number);
  // True when no value and no EMV tag is stored.
  bool Empty() const { return params_.empty() && tags_.empty(); }

 private:
  struct PendingTag {
    int32_t message;
    wire::Tag tag;
  };
  std::vector<wire::Param> params_;
  std::vector<PendingTag> tags_;
};

// One received message as the commands and the decoder read it.
class AnswerStore {
 public:
  explicit AnswerStore(wire::Message message) : message_(std::move(message)) {}

  int32_t Number() const { return message_.number; }
  const wire::Message& Content() const { return message_; }

  // Length of the first value of `param`; kRbaParamNotFound when absent.
  int ParamLen(int32_t param) const;
  // Copies the first value of `param` into `buffer`, whose size is *length on entry. A value
  // longer than the buffer is cut to the buffer's size (the commands ask for "at most n
  // characters"). On return *length holds the bytes copied; a NUL follows them when there is
  // room. Never writes past the buffer.
  int Param(int32_t param, char* buffer, int32_t* length) const;

  // Length of the next EMV tag value of this message (`message` must be its number), or
  // kRbaNoMoreTags. Tags with an empty value are passed over: they carry nothing, and a length
  // of 0 would make a reader ask again forever.
  int NextTagLen(int32_t message);
  // Copies the next tag value and moves past it; returns the tag number. A buffer too small
  // for the value gives kRbaBufferTooSmall and leaves the cursor where it is: a tag value is
  // never cut.
  int NextTag(int32_t message, char* buffer, int32_t* length);

 private:
  void SkipEmptyTags();
  wire::Message message_;
  std::size_t tagCursor_ = 0;
};

}  // namespace zt
