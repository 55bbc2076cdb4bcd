// Option item operations: the settings of every firmware module as blocks of
// bytes. Setting an item changes memory only; saving writes the item's record;
// deleting an option erases its items' records at once.
#include <cstdint>
#include <cstring>
#include <utility>

#include "control/datastore/ds_database.h"
#include "control/datastore/order_list.h"
#include "control/datastore/stored_records.h"

namespace qp {
namespace {

// The most bytes an item holds: its size is a signed 16-bit count, as in the
// messages that carry it.
constexpr int32_t kMaxOptionItemBytes = INT16_MAX;

// Leaves nothing to read in the stream, so a caller whose lookup failed does not pick up bytes
// from an earlier use.
void EmptyStream(MemoryStream& stream) {
    stream.Reserve(0);
    stream.SetReadPosition(0);
    stream.SetWritePosition(0);
}

}  // namespace

uint32_t DSDatabase::GetNumOptions(uint16_t& count) {
    RecursiveLockGuard guard(lock_);
    count = static_cast<uint16_t>(num_options_);
    return kOk;
}

uint32_t DSDatabase::GetOptionID(int16_t index, uint32_t& option_id) {
    RecursiveLockGuard guard(lock_);
    return NumberAt(option_order_, num_options_, index, option_id);
}

uint32_t DSDatabase::GetOptionIndex(int32_t option_id, uint16_t& index) {
    RecursiveLockGuard guard(lock_);
    return Answer(FindOption(option_id), index, [](const DSOption& option) { return option.OrderIndex; });
}

uint32_t DSDatabase::GetNumOptionItems(int32_t option_id, uint16_t& count) {
    RecursiveLockGuard guard(lock_);
    const DSOption* option = FindOption(option_id);
    // As with groups, a missing option has 0 items and the status is still kOk.
    count = option == nullptr ? 0 : static_cast<uint16_t>(option->NumItems);
    return kOk;
}

// One kOptionCharge for the option, one more for each slot, even an empty one, and the bytes held.
// Slots of 4, 0 and 10 bytes make 4 * kOptionCharge + 14. The sum must equal what SetOptionItem
// took over time, because RemoveOption gives back exactly this amount.
int32_t DSDatabase::OptionCharge(const DSOption& option) {
    int32_t charge = kOptionCharge + kOptionCharge * option.NumItems;
    for (int32_t i = 0; i < option.NumItems; ++i) {
        charge += option.Items[i].Size;
    }
    return charge;
}

uint32_t DSDatabase::SetOptionItem(int32_t option_id, int16_t item, const MemoryStream& data) {
    RecursiveLockGuard guard(lock_);
    if (option_id < 0 || option_id >= kMaxOptions) {
        return kBadNumber;
    }
    if (item < 0 || item >= kMaxOptionItems) {
        return kBadItemNumber;
    }
    // A negative write position is treated as empty data.
    const int32_t n = data.WritePosition() < 0 ? 0 : data.WritePosition();
    // Data longer than the stream's own buffer is refused here, so the compare and the copy below
    // stay within it.
    if (n > kMaxOptionItemBytes || n > data.Capacity()) {
        return kNoRoom;
    }
    DSOption* option = FindOption(option_id);
    const int32_t slots = option == nullptr ? 0 : option->NumItems;
    const int32_t held = item < slots ? option->Items[item].Size : 0;
    // Setting the same bytes again returns before Saved is cleared, so the item does not need
    // another write. The test for n == 0 keeps memcmp away from buffers that may be null.
    if (item < slots && n == held &&
        (n == 0 || std::memcmp(option->Items[item].Data.data.Get(), data.Buffer(), static_cast<size_t>(n)) == 0)) {
        return kOk;
    }
    // Items is indexed directly by item number, so the array must reach up to the item. With 2
    // slots, setting item 5 makes 6 slots and charges for 4 new ones.
    const int32_t new_slots = item < slots ? slots : item + 1;
    // Item 2 with 10 bytes in a new option costs kOptionCharge for the option, 3 * kOptionCharge
    // for slots 0 to 2, and 10 for the data.
    const int32_t growth =
        (option == nullptr ? kOptionCharge : 0) + kOptionCharge * (new_slots - slots) + (n > held ? n - held : 0);
    // The whole cost is taken in one step before any change, so a refusal leaves no half-made
    // option or longer array behind.
    if (!SizeCounterTake(growth, kSettingsSizeLimit)) {
        return kNoRoom;
    }
    if (option == nullptr) {
        options_[option_id] = CountedNew<DSOption>();
        OrderListInsert(option_order_, num_options_, options_, option_id);
        option = options_[option_id].Get();
    }
    if (new_slots > slots) {
        CountedPtr<DSOptionItem> items = CountedArrayNew<DSOptionItem>(static_cast<uint32_t>(new_slots));
        for (int32_t i = 0; i < slots; ++i) {
            // Moving hands over the data buffers together with each item's record offset and Saved
            // mark, so the existing items keep their stored records.
            items[i] = std::move(option->Items[i]);
        }
        option->Items = std::move(items);
        option->NumItems = static_cast<int16_t>(new_slots);
    }
    DSOptionItem& entry = option->Items[item];
    // The buffer and Size change only when the value outgrows them, in step with growth, which
    // gives nothing back for a shorter value.
    if (n > entry.Size) {
        entry.Data.data = CountedArrayNew<uint8_t>(static_cast<uint32_t>(n));
        entry.Data.size = static_cast<uint32_t>(n);
        entry.Size = static_cast<int16_t>(n);
    }
    if (n > 0) {
        std::memcpy(entry.Data.data.Get(), data.Buffer(), static_cast<size_t>(n));
    }
    entry.Saved = 0;
    // The bits are added to those of earlier items, and are worked out only now because the entry
    // must already hold its new bytes.
    family_reset_bits_ |= FamilyResetBitsForOptionItem(option_id, entry);
    return kOk;
}

uint32_t DSDatabase::GetOptionItem(int32_t option_id, int16_t item, MemoryStream& out) {
    RecursiveLockGuard guard(lock_);
    const DSOption* option = FindOption(option_id);
    if (option == nullptr) {
        EmptyStream(out);
        return kNotFound;
    }
    // The bound is the option's own slot count, not kMaxOptionItems, since the array is only as
    // long as the highest item set. An empty slot is answered like a missing one.
    if (item < 0 || item >= option->NumItems || option->Items[item].Size == 0) {
        EmptyStream(out);
        return kBadNumber;
    }
    const DSOptionItem& entry = option->Items[item];
    out.Reserve(static_cast<uint16_t>(entry.Size));
    std::memcpy(out.Buffer(), entry.Data.data.Get(), static_cast<size_t>(entry.Size));
    // Reading starts at the first byte and ends at Size; a failure mark left from an earlier use
    // of the stream is dropped.
    out.SetReadPosition(0);
    out.SetWritePosition(entry.Size);
    out.ClearFailed();
    return kOk;
}

// The option must exist. The reference into options_ is used until the slot is cleared in the last
// line.
void DSDatabase::RemoveOption(int32_t option_id) {
    const DSOption& option = *options_[option_id];
    SizeCounterGiveBack(OptionCharge(option));
    for (int32_t i = 0; i < option.NumItems; ++i) {
        // An offset of -1 means that the item has no record to erase.
        if (option.Items[i].RecordOffset != -1) {
            EraseRecord(option.Items[i].RecordOffset);
        }
    }
    OrderListRemove(option_order_, num_options_, options_, option.OrderIndex);
    options_[option_id] = nullptr;
}

void DSDatabase::DeleteOptions(int32_t option_id) {
    RecursiveLockGuard guard(lock_);
    if (FindOption(option_id) != nullptr) {
        RemoveOption(option_id);
    }
}

// Options 85 and 86 stay: 85 holds the request to reset every family, which
// must survive the reset so that it repeats at each start until it is withdrawn.
void DSDatabase::DeleteAllOptions() {
    RecursiveLockGuard guard(lock_);
    // Runs from the end because RemoveOption shortens the list: the positions still to be visited
    // lie below the removed one and keep their entries.
    for (int32_t i = num_options_ - 1; i >= 0; --i) {
        const int32_t option_id = option_order_[i];
        if (option_id != kFamilyResetOption && option_id != kFamilyResetOption + 1) {
            RemoveOption(option_id);
        }
    }
}

uint32_t DSDatabase::SaveOptions(int32_t option_id, int16_t item) {
    RecursiveLockGuard guard(lock_);
    DSOption* option = FindOption(option_id);
    if (option == nullptr) {
        return kAbsent;
    }
    if (item < 0 || item >= option->NumItems || option->Items[item].Size == 0) {
        return kNotFound;
    }
    DSOptionItem& entry = option->Items[item];
    // An unchanged item is not written again; SetOptionItem clears this mark when the bytes
    // change.
    if (entry.Saved != 0) {
        return kOk;
    }
    if (!WriteThrough(entry.RecordOffset,
                      [&](int32_t& offset) { return WriteOptionItemRecord(option_id, item, entry, offset); })) {
        return kOptionLogFull;
    }
    // Set only after the write succeeded, so an item whose write failed is tried again at the next
    // save.
    entry.Saved = 1;
    return kOk;
}

}  // namespace qp
