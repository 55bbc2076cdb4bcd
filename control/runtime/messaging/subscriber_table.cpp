// Subscriber tables over a counted array of rows.
#include "control/runtime/messaging/subscriber_table.h"

#include <algorithm>

namespace qp {

// Rows in use stay packed at 0 to count - 1 of an array allocated once: an add writes at count,
// and each removal goes through SubscriberTableRemoveAt, which fills the gap from the end. A
// negative capacity becomes 0, so every add then fails.
SubscriberTable::SubscriberTable(int16_t table_capacity)
    : rows(CountedArrayNew<SubscriberRow>(static_cast<uint32_t>(std::max<int16_t>(table_capacity, 0)))),
      capacity(std::max<int16_t>(table_capacity, 0)) {}

bool SubscriberTableAdd(SubscriberTable& table, uint32_t id, const MessageAddress& subscriber,
                        CountedPtr<SubscriberAttachment> attachment) {
    if (table.count >= table.capacity) {
        return false;
    }
    SubscriberRow& row = table.rows[table.count++];
    row.id = id;
    row.subscriber = subscriber;
    // After a reset the row may still hold an old attachment, which this assignment replaces.
    row.attachment = std::move(attachment);
    return true;
}

bool SubscriberTableAddAll(SubscriberTable& table, const MessageAddress& subscriber) {
    return SubscriberTableAdd(table, kAllIds, subscriber, nullptr);
}

bool SubscriberTableRemove(SubscriberTable& table, uint32_t id, const MessageAddress& subscriber) {
    for (int32_t i = 0; i < table.count; ++i) {
        const SubscriberRow& row = table.rows[i];
        if (row.id == id && row.subscriber == subscriber) {
            SubscriberTableRemoveAt(table, i);
            return true;
        }
    }
    return false;
}

bool SubscriberTableRemoveAll(SubscriberTable& table, const MessageAddress& subscriber) {
    return SubscriberTableRemove(table, kAllIds, subscriber);
}

void SubscriberTableRemoveAt(SubscriberTable& table, int32_t& index) {
    if (index < 0 || index >= table.count) {
        return;
    }
    // With count 4 and index 1, count becomes 3, row 3 is copied into row 1 and index ends at 0,
    // so the caller's ++ looks at row 1 again.
    --table.count;
    SubscriberRow& last = table.rows[table.count];
    if (index != table.count) {
        SubscriberRow& row = table.rows[index];
        row.id = last.id;
        row.subscriber = last.subscriber;
        row.attachment = last.attachment;
    }
    // The vacated row lies beyond count but still in the array; without this it would keep its
    // reference to the attachment.
    last.attachment = nullptr;
    --index;
}

void SubscriberTableRemoveHost(SubscriberTable& table, const HostAddress& host) {
    for (int32_t i = 0; i < table.count; ++i) {
        if (table.rows[i].subscriber.host == host) {
            // Steps i back, to -1 when row 0 goes, so the index must be signed.
            SubscriberTableRemoveAt(table, i);
        }
    }
}

int16_t SubscriberTableCount(const SubscriberTable& table) {
    return table.count;
}

const SubscriberRow& SubscriberTableRowAt(const SubscriberTable& table, int32_t i) {
    return table.rows[i];
}

void SubscriberTableReset(SubscriberTable& table) {
    table.count = 0;
}

}  // namespace qp
