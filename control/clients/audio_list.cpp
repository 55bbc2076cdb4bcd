// Audio lists and their stream form.
#include "control/clients/audio_list.h"

#include <limits>

namespace qp {

CountedPtr<AudioItem> NewAudioItem(int32_t type, std::initializer_list<uint16_t> values) {
    const int count = AudioItemValueCount(type);
    if (count < 0) {
        return nullptr;
    }
    CountedPtr<AudioItem> item = CountedNew<AudioItem>();
    item->Type = type;
    int i = 0;
    for (uint16_t v : values) {
        if (i == count) {
            break;
        }
        item->Values[static_cast<size_t>(i++)] = v;
    }
    return item;
}

BinaryStream& WriteAudioList(BinaryStream& s, const CountedPtr<AudioList>& list) {
    if (list) {
        for (const AudioItem* item = list->Next(nullptr); item != nullptr; item = list->Next(item)) {
            StreamWriteU16(s, static_cast<uint16_t>(item->Type));
            const int count = AudioItemValueCount(item->Type);
            for (int i = 0; i < count; ++i) {
                StreamWriteU16(s, item->Values[static_cast<size_t>(i)]);
            }
        }
    }
    return StreamWriteU16(s, kAudioListEnd);
}

// A peer's list ends only with its marker: a list cut short or holding a type
// that is no item fails rather than being taken for a shorter list, and the
// read stops there, so bytes that never end the list cannot keep it reading.
BinaryStream& ReadAudioList(BinaryStream& s, CountedPtr<AudioList>& out) {
    out = CountedNew<AudioList>();
    for (;;) {
        uint16_t type = 0;
        StreamReadU16(s, type);
        if (s.Failed() || type == kAudioListEnd) {
            return s;
        }
        const int count = AudioItemValueCount(type);
        if (count < 0 || out->Count() == std::numeric_limits<uint16_t>::max()) {
            s.SetFailed();
            return s;
        }
        CountedPtr<AudioItem> item = CountedNew<AudioItem>();
        item->Type = type;
        for (int i = 0; i < count; ++i) {
            StreamReadU16(s, item->Values[static_cast<size_t>(i)]);
        }
        if (s.Failed()) {
            return s;
        }
        out->Append(item.Get());
    }
}

}  // namespace qp
