// Map library bytes and the bounded stream over them.
#include "control/mapdb/library/map_data_stream.h"

#include <cstring>

namespace qp {

bool MapBytesFromData(MapBytes& bytes, const void* data, uint32_t size) {
    bytes = {};
    if (size > UINT32_MAX - kMapDataPadding) {
        return false;
    }
    CountedPtr<uint8_t> block = CountedArrayTryNew<uint8_t>(size + kMapDataPadding);
    if (!block) {
        return false;
    }
    if (size > 0) {
        std::memcpy(block.Get(), data, size);
    }
    std::memset(block.Get() + size, 0, kMapDataPadding);
    bytes.data = block;
    bytes.size = size;
    return true;
}

bool MapBytesSlice(MapBytes& slice, const MapBytes& from, uint32_t offset, uint32_t size) {
    if (static_cast<uint64_t>(offset) + size > from.size) {
        slice = {};
        return false;
    }
    return MapBytesFromData(slice, from.data.Get() + offset, size);
}

void MapDataStream::Attach(const MapBytes& bytes) {
    bytes_ = bytes;
    ClearFailed();
    if (bytes_.data) {
        StreamAttach(bytes_.data.Get(), static_cast<int32_t>(bytes_.size + kMapDataPadding));
    } else {
        StreamAttach(nullptr, 0);
        SetFailed();
    }
}

void MapDataStream::Seek(uint64_t offset) {
    if (offset > bytes_.size) {
        SetFailed();
        return;
    }
    read_position_ = static_cast<int32_t>(offset);
}

}  // namespace qp
