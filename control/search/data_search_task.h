// The DataSearch task: serves module 5 on this host, one message at a time,
// each handler running to its end before the mailbox is read again. With it
// the module's abort flags and its two report values.
#pragma once

#include <atomic>
#include <cstdint>

#include "control/mapdb/positions/great_circle.h"
#include "control/runtime/memory/counted_ptr.h"
#include "control/runtime/messaging/message.h"

namespace qp {

inline constexpr uint16_t kDataSearchVersionMajor = 3;

// Set by a cancel (kinds 68, 67, 66) from whatever thread sends it, polled by
// the running search; 0 or 1.
[[nodiscard]] std::atomic<uint8_t>& FindAbortFlag();
[[nodiscard]] std::atomic<uint8_t>& FeatureSearchAbortFlag();
[[nodiscard]] std::atomic<uint8_t>& SelectionAbortFlag();
// What kinds 71 and 74 last stored; nothing reads them.
[[nodiscard]] std::atomic<uint16_t>& DRReport1Value();
[[nodiscard]] std::atomic<uint16_t>& DRReport2Value();

// The scratch leg of the searches that measure from one reference position to
// many (kinds 19 and 21); only the DataSearch task uses it.
[[nodiscard]] GreatCircleLeg& DRSharedLeg();

// The cancels, also called directly by a client on this host.
void DRAbortSelection();
void DRAbortFeatureSearch();
void DRAbortFind();

// Serves one message as the task does: a message of module 5 whose id has a
// handler goes to it; anything else is dropped without an answer.
void DRDispatch(CountedPtr<Message>& message);

// The entry of task row 11; returns once the firmware stops.
int32_t DRTaskMain(int32_t parameter);

// Puts DRTaskMain into its row of the task table, and the map text hooks in
// place, before FirmwareStart.
void DRModuleLoad();

}  // namespace qp
