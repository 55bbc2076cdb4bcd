// Option records 4 and 18 through the data store's option items.
#include "control/runtime/time/time_settings.h"

#include "control/runtime/streams/memory_stream.h"
#include "control/runtime/messaging/option_items.h"

namespace qp {

BinaryStream& WriteOption4(BinaryStream& s, const Option4Record& record) {
    for (const int32_t v : record.values) {
        WriteEnumU16(s, v);
    }
    // The six values take 12 bytes; these 20 more bring the item to its fixed 32. ReadOption4
    // stops before them.
    for (int i = 0; i < 10; ++i) {
        StreamWriteU16(s, 0);
    }
    return s;
}

BinaryStream& ReadOption4(BinaryStream& s, Option4Record& record) {
    // A value that the stream cannot supply keeps what it held, so the caller decides the fallback
    // by what it puts in the record beforehand.
    for (int32_t& v : record.values) {
        ReadEnumU16(s, v);
    }
    return s;
}

BinaryStream& WriteOption18(BinaryStream& s, const Option18Record& record) {
    for (const int32_t v : record.values) {
        WriteEnumU16(s, v);
    }
    return s;
}

BinaryStream& ReadOption18(BinaryStream& s, Option18Record& record) {
    for (int32_t& v : record.values) {
        ReadEnumU16(s, v);
    }
    return s;
}

void ReadOption4Record(const MessageAddress& host, Option4Record& record) {
    // The reset has to come before the read: a short item would otherwise leave the caller's old
    // values in the places it does not fill.
    record = Option4Record{};
    MemoryStream stored;
    // Any status other than 0 counts as not stored, including the answer of a host without a data
    // store. The defaults are then offered to the host, and the status of that write is dropped.
    if (GetOptionItem(host, kUnitsOption, 0, stored) == 0) {
        // A short item fills what it holds; the rest stays at the defaults.
        ReadOption4(stored, record);
        return;
    }
    (void)WriteOption4Record(host, record);
}

int32_t WriteOption4Record(const MessageAddress& host, const Option4Record& record) {
    MemoryStream bytes;
    WriteOption4(bytes, record);
    return SetOptionItem(host, kUnitsOption, 0, bytes);
}

int32_t WriteOption18Record(const MessageAddress& host, const Option18Record& record) {
    MemoryStream bytes;
    WriteOption18(bytes, record);
    return SetOptionItem(host, kOption18, 0, bytes);
}

}  // namespace qp
