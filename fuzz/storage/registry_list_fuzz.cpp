// Any bytes as a registry list file: the reader keeps to the table's room, cuts
// lines to its line length, leaves no line-end or tab at the end of a path, and
// types each path by its extension.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/memory/counted_ptr.h"
#include "control/storage/file_types.h"
#include "control/storage/host_path.h"
#include "control/storage/registry_list.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

constexpr uint16_t kRoom = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    FILE* list = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    Check(list != nullptr);
    {
        qp::CountedPtr<qp::RegistryEntry> table = qp::CountedArrayNew<qp::RegistryEntry>(kRoom);
        qp::RegistryVolumeRoots roots;
        const uint16_t count = qp::RegistryListRead(list, table.Get(), kRoom, roots);
        Check(count <= kRoom);
        Check(roots.count <= count);
        for (uint16_t i = 0; i < count; ++i) {
            const std::string path = qp::HostPathFromCells(table[i].path);
            Check(!path.empty() && path.size() <= qp::kRegistryLineLength);
            Check(static_cast<unsigned char>(path.back()) >= 0x20 && path.back() != 0x7F);
            Check(table[i].file_type == qp::FileTypeFromName(path, qp::FileTypeExtensions::Registry));
            Check(table[i].file == nullptr && table[i].open_count == 0);
        }
    }
    std::fclose(list);
    Check(qp::HeapUsage() == 0);
    return 0;
}
