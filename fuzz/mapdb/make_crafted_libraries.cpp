// Writes the crafted map libraries into a corpus folder's map_library and
// map_search folders, each shape at a few sizes:
//   make_crafted_map_libraries fuzz/mapdb/corpus
#include <cstdio>
#include <fstream>
#include <string>

#include "fuzz/mapdb/crafted_libraries.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
        return 2;
    }
    // Small enough for the corpora's replay, large enough to show the shape.
    constexpr size_t kSizes[] = {1024, 8192};
    for (const qp::fuzzing::CraftedShape shape : qp::fuzzing::kCraftedShapes) {
        if (qp::fuzzing::CraftedShapeIsWellFormed(shape)) {
            continue;
        }
        for (const size_t size : kSizes) {
            const std::vector<uint8_t> bytes = qp::fuzzing::CraftedLibrary(shape, size);
            for (const char* corpus : {"map_library", "map_search"}) {
                const std::string path = std::string(argv[1]) + "/" + corpus + "/" +
                                         qp::fuzzing::CraftedShapeName(shape) + "_" + std::to_string(size / 1024) +
                                         "k.qm7";
                std::ofstream out(path, std::ios::binary);
                out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
                if (!out) {
                    std::fprintf(stderr, "cannot write %s\n", path.c_str());
                    return 1;
                }
            }
        }
    }
    return 0;
}
