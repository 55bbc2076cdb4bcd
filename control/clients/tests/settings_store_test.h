// A directory test with this host's data store loaded, and the option items
// that settings calls store read and written as raw bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "control/datastore/tests/loaded_data_store.h"
#include "control/runtime/directory/tests/directory_test_support.h"
#include "control/runtime/messaging/option_items.h"
#include "control/runtime/streams/memory_stream.h"

namespace qp::testing {

class SettingsStoreTest : public DirectoryTest {
protected:
    using Bytes = std::vector<uint8_t>;

    // Item 0 of an option as stored; empty when there is none.
    Bytes Stored(uint32_t option) {
        MemoryStream item;
        if (GetOptionItem({}, option, 0, item) != 0) {
            return {};
        }
        return Bytes(item.Buffer(), item.Buffer() + item.WritePosition());
    }
    void Store(uint32_t option, const Bytes& bytes) {
        MemoryStream item;
        for (uint8_t b : bytes) {
            StreamWriteU8(item, b);
        }
        ASSERT_EQ(SetOptionItem({}, option, 0, item), 0);
    }

    LoadedDataStore store;
};

}  // namespace qp::testing
