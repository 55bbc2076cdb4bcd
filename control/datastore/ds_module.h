// The data store module of this firmware: the one database, built when the
// module loads and torn down when it unloads, with the DataStorage and
// CompactionProcess tasks that serve it and the option items that every
// settings reader of the firmware reaches through DSClient.
#pragma once

#include "control/datastore/ds_database.h"

namespace qp {

// The loaded database; null before DSModuleLoad and after DSModuleUnload.
[[nodiscard]] DSDatabase* TheDSDatabase();

// Builds an empty database and puts its two task entries, its compaction event
// as the data store's wake-up group and the option-item access in place, all
// before FirmwareStart. The DataStorage task fills the database from the record
// log named after the program (".dat") when the firmware starts.
void DSModuleLoad();
// After FirmwareStop: takes all of it back and destroys the database. Nothing
// is saved.
void DSModuleUnload();

}  // namespace qp
