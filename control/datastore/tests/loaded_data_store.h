// This host's data store loaded from a record log in a temporary folder,
// without the firmware's tasks: DSClient and the settings readers reach its
// database directly, as they do before the DataStorage task has registered.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "control/datastore/ds_module.h"
#include "control/datastore/user_data_store.h"
#include "testsupport/temp_dir.h"

namespace qp::testing {

class LoadedDataStore {
public:
    LoadedDataStore() { Start(); }
    ~LoadedDataStore() { DSModuleUnload(); }
    LoadedDataStore(const LoadedDataStore&) = delete;
    LoadedDataStore& operator=(const LoadedDataStore&) = delete;

    // A new module over the same log, as at the next start of the program.
    void Start() {
        DSModuleLoad();
        EXPECT_EQ(TheDSDatabase()->Load(LogPath()), UserDataStore::kOpenOk);
    }
    [[nodiscard]] DSDatabase& Database() { return *TheDSDatabase(); }
    [[nodiscard]] std::string LogPath() const { return dir_.File("ktv6.dat"); }

private:
    testsupport::TempDir dir_;
};

}  // namespace qp::testing
