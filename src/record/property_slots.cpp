#include "record/property_slots.h"

#include "platform/platform.h"

namespace zt {

std::atomic<ztIngenicoFuncs::MyZtIngenicoFuncs*> currentInstance{nullptr};

void RecordInstance(ztIngenicoFuncs::MyZtIngenicoFuncs* instance) { currentInstance = instance; }

namespace {

// Message number -> slot, and whether ClearData keeps the slot. 23 and 87 share the card-read
// slot; every number not listed shares the common slot.
struct SlotRow {
  long message;
  int slot;
  bool keptByClear;
};

constexpr SlotRow kSlotTable[] = {
    {4, 0, false},    {7, 1, false},    {9, 2, false},    {10, 3, false},
    {21, 4, false},   {23, 5, false},   {87, 5, false},   {24, 6, true},
    {29, 7, false},   {31, 8, false},   {50, 9, false},   {61, 10, true},
    {62, 11, true},   {113, 12, false}, {114, 13, false}, {115, 14, false},
    {117, 15, false}, {1001, 16, false},
};
constexpr int kCommonSlot = 17;

bool KeptByClear(int slot) {
  for (const SlotRow& row : kSlotTable)
    if (row.slot == slot) return row.keptByClear;
  return false;
}

}  // namespace

int PropertySlots::SlotFor(long index) {
  for (const SlotRow& row : kSlotTable)
    if (row.message == index) return row.slot;
  return kCommonSlot;
}

std::string PropertySlots::Take(long index) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string& slot = slots_[SlotFor(index)];
  std::string out = slot;
  // Answers carry card data: what the slot held is wiped, not just released.
  Wipe(slot);
  return out;
}

std::string PropertySlots::Store(long index, std::string value) {
  std::string copy;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string& slot = slots_[SlotFor(index)];
    Wipe(slot);
    slot = std::move(value);
    Wipe(value);
    copy = slot;
  }
  stored_.notify_all();
  return copy;
}

void PropertySlots::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (int i = 0; i < kSlotCount; ++i)
    if (!KeptByClear(i)) Wipe(slots_[i]);
}

std::string PropertySlots::Peek(long index) {
  std::lock_guard<std::mutex> lock(mutex_);
  return slots_[SlotFor(index)];
}

bool PropertySlots::WaitForAny(std::initializer_list<long> indexes, int waitMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto filled = [&] {
    for (long index : indexes)
      if (!slots_[SlotFor(index)].empty()) return true;
    return false;
  };
  stored_.wait_for(lock, platform::Scaled(waitMs), [&] { return filled() || linkLost_; });
  return filled();
}

std::string PropertySlots::Poll(long index, int reads, int intervalMs) {
  for (int i = 0; i < reads; ++i) {
    std::string text = Take(index);
    if (!text.empty()) return text;
    if (!WaitForAny({index}, intervalMs) && LinkLost()) return {};
  }
  return {};
}

void PropertySlots::NoteLinkUp() {
  std::lock_guard<std::mutex> lock(mutex_);
  linkLost_ = false;
}

void PropertySlots::NoteLinkLost() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    linkLost_ = true;
  }
  stored_.notify_all();
}

bool PropertySlots::LinkLost() {
  std::lock_guard<std::mutex> lock(mutex_);
  return linkLost_;
}

PropertySlots& propertySlots() {
  // Built on first use and never destroyed, so a late callback on the terminal thread during
  // process exit cannot touch a destroyed table.
  static PropertySlots* slots = new PropertySlots;
  return *slots;
}

}  // namespace zt
