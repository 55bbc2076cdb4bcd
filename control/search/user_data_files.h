// User data in files of the file manager's devices: the save and load that
// kinds 13, 16, 61 and 62 start. Each posts its progress to the reply address
// and ends with exactly one done message (12 or 15) carrying the result.
#pragma once

#include <cstdint>

#include "control/datastore/ds_database.h"
#include "control/runtime/messaging/message_address.h"
#include "control/runtime/text/cell_string.h"

namespace qp {

// Save results: 0 written; 1 the file could not be created, written or
// closed whole. Load results: 0 read and stored; 1 no such file on the slot;
// 2 bad stream; 3 the store refused an item.
inline constexpr uint32_t kDRFileFailed = 1;

// The name kinds 13 and 16 use.
[[nodiscard]] CellString DRDefaultUserDataName();

// The name under which a save writes before the new file replaces the old.
[[nodiscard]] CellString DRSaveTemporaryName(const CellString& FileName);

// Writes the stream to the named file of the slot. The previous file of that
// name is replaced only once the new one is complete: the stream goes to a
// temporary file of the same device, which is erased again when a block or
// the close fails, and takes the name when it is whole; the old file is set
// aside meanwhile and has its name back when the new one cannot take it. The Single
// File device of slot 2 holds one host file, the one the program named, and
// is written in place.
void DRSaveUserDataToFile(DSDatabase& store, uint16_t DataTypes, uint16_t DeviceID, const CellString& FileName,
                          uint32_t CurrentTime, const MessageAddress& reply);
void DRLoadUserDataFromFile(DSDatabase& store, uint16_t DataTypes, uint16_t DeviceID, const CellString& FileName,
                            const MessageAddress& reply);
void DRSaveDefaultUserData(DSDatabase& store, uint16_t DataTypes, uint16_t DeviceID, uint32_t JulianCurrentDate,
                           const MessageAddress& reply);
void DRLoadDefaultUserData(DSDatabase& store, uint16_t DataTypes, uint16_t DeviceID, const MessageAddress& reply);

// The result alone, without the done message.
[[nodiscard]] uint32_t DRSaveUserDataResult(DSDatabase& store, uint16_t DataTypes, uint16_t DeviceID,
                                            const CellString& FileName, uint32_t CurrentTime,
                                            const MessageAddress& reply);
[[nodiscard]] uint32_t DRLoadUserDataResult(DSDatabase& store, uint16_t DataTypes, uint16_t DeviceID,
                                            const CellString& FileName, const MessageAddress& reply);

}  // namespace qp
