// Any bytes as the map database records of a message from another host: a
// found point's record, a name list and a map name record. Counts beyond the
// bytes fail the stream before anything is allocated for them, and the work
// of reading them, counted where the bytes are read and the heap is held,
// stays within a fixed multiple of the input's size.
#include <cstdint>
#include <cstdlib>

#include "control/mapdb/features/feature_stream_forms.h"
#include "control/mapdb/library/map_data_stream.h"
#include "fuzz/mapdb/map_work_count.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qp;
    qp::fuzzing::StartCountingMapWork();
    MapBytes bytes;
    if (!MapBytesFromData(bytes, data, static_cast<uint32_t>(size))) {
        return 0;
    }
    MapDataStream s(bytes);
    uint8_t choice = 0;
    StreamReadU8(s, choice);
    switch (choice % 3) {
        case 0: {
            PointFeatureInfo info;
            ReadPointFeatureInfo(s, info);
            break;
        }
        case 1: {
            NameList list;
            ReadNameList(s, list);
            if (list.names.size() > size) {
                std::abort();
            }
            break;
        }
        default: {
            MapNameRecord record;
            ReadMapNameRecord(s, record);
            if (record.lists.size() > size) {
                std::abort();
            }
            break;
        }
    }
    // One record read.
    qp::fuzzing::CheckMapWork(size, 1);
    return 0;
}
