// The order lists of the database's numbered families: the numbers (or ids) of
// the present entries in ascending order, with each entry's OrderIndex kept
// equal to its place, so that an index-based query is one look-up.
#pragma once

#include <cassert>
#include <cstdint>

#include "control/runtime/memory/counted_ptr.h"

namespace qp {

// Enters key, whose slot already holds its entry, after every smaller or equal
// key.
template <typename Key, typename Entry>
void OrderListInsert(Key* list, int16_t& count, const CountedPtr<Entry>* slots, Key key) {
    int32_t place = 0;
    while (place < count && list[place] <= key) {
        ++place;
    }
    for (int32_t i = count; i > place; --i) {
        list[i] = list[i - 1];
        slots[list[i]]->OrderIndex = static_cast<uint16_t>(i);
    }
    list[place] = key;
    slots[key]->OrderIndex = static_cast<uint16_t>(place);
    ++count;
}

// Takes out the key at index; the later keys move down by one place.
template <typename Key, typename Entry>
void OrderListRemove(Key* list, int16_t& count, const CountedPtr<Entry>* slots, int32_t index) {
    assert(index >= 0 && index < count);
    for (int32_t i = index; i + 1 < count; ++i) {
        list[i] = list[i + 1];
        slots[list[i]]->OrderIndex = static_cast<uint16_t>(i);
    }
    --count;
}

// The lowest number whose slot is empty; -1 when every slot is taken.
template <typename Entry>
[[nodiscard]] int32_t LowestFreeSlot(const CountedPtr<Entry>* slots, int32_t capacity) {
    for (int32_t n = 0; n < capacity; ++n) {
        if (!slots[n]) {
            return n;
        }
    }
    return -1;
}

}  // namespace qp
