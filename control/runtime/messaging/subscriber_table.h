// Subscriber tables: the fixed-capacity lists of mailboxes that a service
// notifies until they cancel. Each row names the subscribed id (kAllIds for
// every id), the subscriber's address and an optional counted object that the
// service keeps with the subscription. Rows are not kept in order: removing one
// moves the last row into its place. A table has no lock of its own.
#pragma once

#include <cstdint>

#include "control/runtime/memory/counted_ptr.h"
#include "control/runtime/messaging/message_address.h"

namespace qp {

inline constexpr uint32_t kAllIds = 0x7FFFFFFF;

// The base of what a service keeps with a subscription.
struct SubscriberAttachment {
    virtual ~SubscriberAttachment() = default;
};

struct SubscriberRow {
    uint32_t id = 0;
    MessageAddress subscriber;
    CountedPtr<SubscriberAttachment> attachment;
};

struct SubscriberTable {
    // SubscriberTableCtor: all rows allocated at once, none in use.
    explicit SubscriberTable(int16_t capacity);

    // Counted array with its element count; releasing it releases every row's
    // attachment.
    CountedPtr<SubscriberRow> rows;
    int16_t count = 0;
    int16_t capacity = 0;
};

// Appends a row; false when the table is full (the attachment is released).
// An equal row already there is not looked for.
bool SubscriberTableAdd(SubscriberTable& table, uint32_t id, const MessageAddress& subscriber,
                        CountedPtr<SubscriberAttachment> attachment);
// Appends {kAllIds, subscriber}; false when full.
bool SubscriberTableAddAll(SubscriberTable& table, const MessageAddress& subscriber);
// Removes the first row of exactly this id and subscriber; false when none. A
// kAllIds row goes only for the id kAllIds.
bool SubscriberTableRemove(SubscriberTable& table, uint32_t id, const MessageAddress& subscriber);
// Removes the subscriber's first kAllIds row.
bool SubscriberTableRemoveAll(SubscriberTable& table, const MessageAddress& subscriber);
// Removes the row at index by moving the last row into it, then steps the index
// back by one, so that a walk that adds 1 after each step looks at the moved row
// next. An index outside the rows in use changes nothing.
void SubscriberTableRemoveAt(SubscriberTable& table, int32_t& index);
// Removes every row whose subscriber lies on the host.
void SubscriberTableRemoveHost(SubscriberTable& table, const HostAddress& host);
[[nodiscard]] int16_t SubscriberTableCount(const SubscriberTable& table);
// No bounds test.
[[nodiscard]] const SubscriberRow& SubscriberTableRowAt(const SubscriberTable& table, int32_t i);
// No row in use; attachments stay until their rows are used again.
void SubscriberTableReset(SubscriberTable& table);

}  // namespace qp
