// Writes the crafted map libraries into a corpus folder's map_library and
// map_search folders, each shape not a baseline at a few sizes:
//   make_crafted_map_libraries fuzz/mapdb/corpus
// or every shape, the well-formed ones too, at the sizes given into one
// folder, to measure them one by one (with a fuzz target's replay, say):
//   make_crafted_map_libraries FOLDER 262144 [SIZE...]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/mapdb/crafted_libraries.h"

namespace {

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER | %s FOLDER SIZE...\n", argv[0], argv[0]);
        return 2;
    }
    if (argc > 2) {
        for (int a = 2; a < argc; ++a) {
            const size_t size = std::strtoul(argv[a], nullptr, 10);
            if (size < 1024 || size > 262144) {
                std::fprintf(stderr, "a size from 1024 to 262144 bytes: %s\n", argv[a]);
                return 2;
            }
            for (const qp::fuzzing::CraftedShape shape : qp::fuzzing::kCraftedShapes) {
                if (!WriteBytes(std::string(argv[1]) + "/" + qp::fuzzing::CraftedShapeName(shape) + "_" +
                                    std::to_string(size) + ".qm7",
                                qp::fuzzing::CraftedLibrary(shape, size))) {
                    return 1;
                }
            }
        }
        return 0;
    }
    // Small enough for the corpora's replay, large enough to show the shape.
    constexpr size_t kSizes[] = {1024, 8192};
    for (const qp::fuzzing::CraftedShape shape : qp::fuzzing::kCraftedShapes) {
        if (qp::fuzzing::CraftedShapeIsBaseline(shape)) {
            continue;
        }
        for (const size_t size : kSizes) {
            const std::vector<uint8_t> bytes = qp::fuzzing::CraftedLibrary(shape, size);
            for (const char* corpus : {"map_library", "map_search"}) {
                if (!WriteBytes(std::string(argv[1]) + "/" + corpus + "/" + qp::fuzzing::CraftedShapeName(shape) + "_" +
                                    std::to_string(size / 1024) + "k.qm7",
                                bytes)) {
                    return 1;
                }
            }
        }
    }
    return 0;
}
