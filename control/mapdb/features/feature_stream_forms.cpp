// Stream forms of the map database's records.
#include "control/mapdb/features/feature_stream_forms.h"

namespace qp {
namespace {

// A u16 count of items of at least `item_bytes` each.
bool ReadCount16(BinaryStream& s, uint16_t& count, uint32_t item_bytes) {
    count = 0;
    StreamReadU16(s, count);
    // The count is held against the bytes still in the stream before a caller resizes to it, so a
    // short message cannot ask for a large allocation. A failed check also zeroes the count, and
    // the callers return with their list empty.
    if (s.Failed() || !StreamCheckCount(s, count, item_bytes)) {
        count = 0;
        s.SetFailed();
        return false;
    }
    return true;
}

}  // namespace

// Nothing in the stream names the fields, so the order here and in ReadPointFeatureInfo has to
// stay the same. The attributes go out without a count; changing kPointFeatureAttributes changes
// the layout for both ends.
BinaryStream& WritePointFeatureInfo(BinaryStream& s, const PointFeatureInfo& info) {
    WriteCellString(s, info.name);
    WriteMPosition(s, info.position);
    StreamWriteU32(s, info.type_word);
    StreamWriteU32(s, info.symbol);
    for (const CellString& text : info.attributes) {
        WriteCellString(s, text);
    }
    WriteCellString(s, info.text9);
    WriteCellString(s, info.text10);
    return StreamWriteU32(s, info.value);
}

BinaryStream& ReadPointFeatureInfo(BinaryStream& s, PointFeatureInfo& info) {
    ReadCellString(s, info.name);
    ReadMPosition(s, info.position);
    StreamReadU32(s, info.type_word);
    StreamReadU32(s, info.symbol);
    for (CellString& text : info.attributes) {
        ReadCellString(s, text);
    }
    ReadCellString(s, info.text9);
    ReadCellString(s, info.text10);
    return StreamReadU32(s, info.value);
}

BinaryStream& WriteMarkedFeatureList(BinaryStream& s, const MarkedFeatureList& list) {
    StreamWriteU16(s, static_cast<uint16_t>(list.features.size()));
    for (size_t i = 0; i < list.features.size() && i < UINT16_MAX; ++i) {
        WriteResourceHandle(s, list.features[i]);
    }
    return s;
}

BinaryStream& ReadMarkedFeatureList(BinaryStream& s, MarkedFeatureList& list) {
    list.features.clear();
    uint16_t count = 0;
    // A handle is 16 bytes.
    if (!ReadCount16(s, count, 16)) {
        return s;
    }
    // With a count of 3, at least 48 bytes were present for the three handles read below.
    list.features.resize(count);
    for (ResourceHandle& handle : list.features) {
        ReadResourceHandle(s, handle);
    }
    return s;
}

BinaryStream& WriteNameList(BinaryStream& s, const NameList& list) {
    WriteCellString(s, list.title);
    StreamWriteU16(s, static_cast<uint16_t>(list.names.size()));
    for (size_t i = 0; i < list.names.size() && i < UINT16_MAX; ++i) {
        WriteCellString(s, list.names[i]);
    }
    return s;
}

// The title comes before the count, so a list whose count fails the check may keep its title but
// has no names.
BinaryStream& ReadNameList(BinaryStream& s, NameList& list) {
    list.names.clear();
    ReadCellString(s, list.title);
    uint16_t count = 0;
    // A text is at least its u32 length.
    if (!ReadCount16(s, count, 4)) {
        return s;
    }
    list.names.resize(count);
    for (CellString& name : list.names) {
        ReadCellString(s, name);
    }
    return s;
}

BinaryStream& WriteMapNameRecord(BinaryStream& s, const MapNameRecord& record) {
    WriteCellString(s, record.name);
    WriteMPosition(s, record.position);
    StreamWriteU16(s, static_cast<uint16_t>(record.lists.size()));
    for (size_t i = 0; i < record.lists.size() && i < UINT16_MAX; ++i) {
        WriteNameList(s, record.lists[i]);
    }
    return s;
}

BinaryStream& ReadMapNameRecord(BinaryStream& s, MapNameRecord& record) {
    record.lists.clear();
    ReadCellString(s, record.name);
    ReadMPosition(s, record.position);
    uint16_t count = 0;
    // A name list is at least its title's length and its count.
    if (!ReadCount16(s, count, 6)) {
        return s;
    }
    record.lists.resize(count);
    // Each list checks its own name count in ReadNameList. Once the stream has failed, the
    // remaining lists stop at that count and stay without names, so the loop needs no test of its
    // own.
    for (NameList& list : record.lists) {
        ReadNameList(s, list);
    }
    return s;
}

}  // namespace qp
