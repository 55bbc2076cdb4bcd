// The data store module: its database, its tasks in the task table and the
// option-item access over DSClient.
#include "control/datastore/ds_module.h"

#include <optional>

#include "control/datastore/data_storage_task.h"
#include "control/datastore/ds_client.h"
#include "control/datastore/ds_fields.h"
#include "control/runtime/messaging/option_items.h"
#include "control/runtime/messaging/task_launcher.h"

namespace qp {
namespace {

std::optional<DSDatabase>& Module() {
    static std::optional<DSDatabase>* const database = new std::optional<DSDatabase>;
    return *database;
}

// The settings readers name option ids and item numbers as u32, which travel
// as their low 16 bits: an id or item beyond the tables is answered here, so
// that item 65536 never reads or writes item 0.
class DSOptionItems final : public OptionItemAccess {
public:
    int32_t DSGetOptionItem(const MessageAddress& host, uint32_t option_id, uint32_t item, MemoryStream& out) override {
        const int32_t status = Get(host, option_id, item, out);
        if (status != 0) {
            DSBlock::Empty(out);
        }
        return status;
    }
    int32_t DSSetOptionItem(const MessageAddress& host, uint32_t option_id, uint32_t item, MemoryStream& in) override {
        if (option_id >= static_cast<uint32_t>(kMaxOptions)) {
            return static_cast<int32_t>(DSDatabase::kBadNumber);
        }
        if (item >= static_cast<uint32_t>(kMaxOptionItems)) {
            return static_cast<int32_t>(DSDatabase::kBadItemNumber);
        }
        DSClient client(host);
        return client.SetOptionItem(static_cast<int32_t>(option_id), static_cast<int16_t>(item), in);
    }

private:
    static int32_t Get(const MessageAddress& host, uint32_t option_id, uint32_t item, MemoryStream& out) {
        if (option_id >= static_cast<uint32_t>(kMaxOptions)) {
            return static_cast<int32_t>(DSDatabase::kNotFound);
        }
        if (item >= static_cast<uint32_t>(kMaxOptionItems)) {
            return static_cast<int32_t>(DSDatabase::kBadNumber);
        }
        DSClient client(host);
        return client.GetOptionItem(static_cast<int32_t>(option_id), static_cast<int16_t>(item), out);
    }
};

DSOptionItems g_option_items;

}  // namespace

DSDatabase* TheDSDatabase() {
    std::optional<DSDatabase>& database = Module();
    return database ? &*database : nullptr;
}

void DSModuleLoad() {
    DSModuleUnload();
    Module().emplace();
    SetWakeGroup(WakeGroup::DataStore, &TheDSDatabase()->CompactionEvent());
    SetTaskEntry(kDataStorageTask, &DataStorageTask);
    SetTaskEntry(kCompactionProcessTask, &CompactionProcessTask);
    SetOptionItemAccess(&g_option_items);
}

void DSModuleUnload() {
    if (!Module()) {
        return;
    }
    SetOptionItemAccess(nullptr);
    SetTaskEntry(kCompactionProcessTask, nullptr);
    SetTaskEntry(kDataStorageTask, nullptr);
    SetWakeGroup(WakeGroup::DataStore, nullptr);
    Module().reset();
}

}  // namespace qp
