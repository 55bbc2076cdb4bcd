// Audio lists: the sounds of an alarm or of a sound request, a list of items
// that a unit's sound module plays in order. The items' values mean something
// to that module only; the control builds, carries and stores them.
//
// Stream form: for each item from the head, its type as u16 and then its
// 16-bit values; then the end marker, u16 5. An empty list is the marker alone.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

#include "control/runtime/memory/counted_list.h"
#include "control/runtime/memory/counted_ptr.h"
#include "control/runtime/messaging/field_kinds.h"
#include "control/runtime/streams/binary_stream.h"

namespace qp {

// The type word that ends a list in its stream form; it is no item.
inline constexpr uint16_t kAudioListEnd = 5;

// How many 16-bit values an item of the type carries; -1 for a type that is
// no item (the end marker and every type above it).
[[nodiscard]] constexpr int AudioItemValueCount(int32_t type) {
    constexpr std::array<int, 5> kCounts = {2, 0, 1, 5, 3};
    return type >= 0 && type < static_cast<int32_t>(kCounts.size()) ? kCounts[static_cast<size_t>(type)] : -1;
}

// One item of a list. The list links its items both ways, so neighbours hold
// each other; AudioList::Clear breaks those links so that every item is freed.
struct AudioItem : CountedListLinks<AudioItem> {
    int32_t Type = 0;
    // The first AudioItemValueCount(Type) are the item's; the rest stay 0.
    std::array<uint16_t, 5> Values{};
};

// A new item of a type 0 to 4 with its values (missing ones 0, extra ones
// dropped); null for any other type.
[[nodiscard]] CountedPtr<AudioItem> NewAudioItem(int32_t type, std::initializer_list<uint16_t> values = {});

// A list of audio items, in the counted heap and shared by counted references
// (the caller that built it, the message that carries it, the codec that read
// it). Its deleter clears it, which frees every item no one else holds.
class AudioList {
public:
    AudioList() = default;
    ~AudioList() { Clear(); }
    AudioList(const AudioList&) = delete;
    AudioList& operator=(const AudioList&) = delete;

    // Links item at the tail; item is in no list.
    void Append(AudioItem* item) { items_.Append(item); }
    // Links item before `before` (an item of this list), or at the tail
    // without one.
    void InsertBefore(AudioItem* item, AudioItem* before) { items_.InsertBefore(item, before); }
    // Unlinks the head into out; out is null for an empty list.
    void RemoveFirst(CountedPtr<AudioItem>& out) { items_.TakeFirst(out); }
    // Unlinks item, an item of this list.
    void Remove(AudioItem* item) { items_.Unlink(item); }
    // The item after / before item; without one the head / tail.
    [[nodiscard]] AudioItem* Next(const AudioItem* item) const { return items_.Next(item); }
    [[nodiscard]] AudioItem* Previous(const AudioItem* item) const { return items_.Previous(item); }
    void Clear() { items_.Clear(); }
    [[nodiscard]] uint16_t Count() const { return items_.Count(); }

private:
    CountedList<AudioItem> items_;
};

// The stream form above. A null list is written as an empty one, so that a
// message made without its list still has a wire form.
BinaryStream& WriteAudioList(BinaryStream& s, const CountedPtr<AudioList>& list);
// Makes a new list in out (releasing the one it held) and reads the items into
// it up to the end marker. A stream that ends first, an item type that is no
// item, or more items than the list can count fail the stream; out then holds
// the items read so far.
BinaryStream& ReadAudioList(BinaryStream& s, CountedPtr<AudioList>& out);

// The list as a message field. A message shares the caller's list: nothing is
// copied.
using WireAudioList = StreamKind<CountedPtr<AudioList>, &WriteAudioList, &ReadAudioList>;

// The 32-bit audio value of the sound module's request and of a raised alarm:
// written and read unchanged.
using AudioValue = uint32_t;
using WireAudioValue = WireU32;

}  // namespace qp
