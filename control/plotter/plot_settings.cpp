// The plotter's settings records through the data store's client.
#include "control/plotter/plot_settings.h"

#include "control/datastore/ds_client.h"
#include "control/runtime/streams/memory_stream.h"

namespace qp {
namespace {

constexpr int16_t kPlotFlagItem = 0;

// One flag byte; false, with the field kept, when the stream has ended.
bool ReadFlag(BinaryStream& s, uint8_t& flag) {
    uint8_t byte = 0;
    if (StreamReadU8(s, byte).Failed()) {
        return false;
    }
    // A stored 7 is read as 1, and would also be written back as 1 if the record has to be
    // completed.
    flag = byte != 0 ? 1 : 0;
    return true;
}

// Sets the item in the store and then has it saved. The item number is cast to signed here and in
// Load alike, so 65535 goes as -1 both ways and reaches the same item.
void Store(const MessageAddress& host, int32_t option, uint16_t item, MemoryStream& bytes) {
    DSClient client(host);
    (void)client.SetOptionItem(option, static_cast<int16_t>(item), bytes);
    (void)client.SaveOptions(option, static_cast<int16_t>(item));
}

template <typename Record, typename Write>
void Save(const MessageAddress& host, int32_t option, uint16_t item, const Record& record, Write write) {
    // The whole record goes into memory first, so the store is given complete items and not single
    // fields.
    MemoryStream bytes;
    write(bytes, record);
    Store(host, option, item, bytes);
}

// The record as stored, or what could be read of it completed with the
// defaults and written back.
template <typename Record, typename Read, typename Write>
void Load(const MessageAddress& host, int32_t option, uint16_t item, Record& record, Read read, Write write) {
    // The defaults must be in place before reading, because the readers leave a field alone when
    // they cannot read it. A stored plot options item of three bytes gives the first three flags;
    // GridOn and those after it keep their defaults, and Save then writes all eight.
    record = Record{};
    {
        MemoryStream stored;
        DSClient client(host);
        // The reader runs only when the fetch answered 0. Bytes beyond the record are ignored and
        // do not cause a rewrite.
        if (client.GetOptionItem(option, static_cast<int16_t>(item), stored) == 0 && read(stored, record)) {
            return;
        }
    }
    // Reached after a short record and after any nonzero result of the fetch.
    Save(host, option, item, record, write);
}

// Option 28's one byte.
struct PlotFlagRecord {
    uint8_t flag = kPlotFlagDefault;
};

// Gives the single flag the reader form that Load expects, so it follows the same path as the
// larger records.
bool ReadPlotFlag(BinaryStream& s, PlotFlagRecord& record) {
    return ReadFlag(s, record.flag);
}

BinaryStream& WritePlotFlag(BinaryStream& s, const PlotFlagRecord& record) {
    return StreamWriteU8(s, record.flag);
}

}  // namespace

BinaryStream& WritePlotOptions(BinaryStream& s, const PlotOptions& o) {
    // This order is the stored format and must match ReadPlotOptions. The spare byte has to be
    // written too, or GridOn and the fields after it would move by one.
    for (uint8_t field : {o.WaypointsOn, o.IconsOn, o.spare, o.GridOn, o.TrailsOn, o.TrailsOnSecondCanvas,
                          o.WaypointNamesOn, o.WaypointSymbolsOn}) {
        StreamWriteU8(s, field);
    }
    return s;
}

bool ReadPlotOptions(BinaryStream& s, PlotOptions& o) {
    // Pointers let each flag be set as it is read, so those before the end of a short stream are
    // kept.
    for (uint8_t* field : {&o.WaypointsOn, &o.IconsOn, &o.spare, &o.GridOn, &o.TrailsOn, &o.TrailsOnSecondCanvas,
                           &o.WaypointNamesOn, &o.WaypointSymbolsOn}) {
        if (!ReadFlag(s, *field)) {
            return false;
        }
    }
    return true;
}

BinaryStream& WriteWindowMapOptions(BinaryStream& s, const WindowMapOptions& o) {
    for (uint8_t field : {o.MapOn, o.OutlinesOn, o.third, o.fourth}) {
        StreamWriteU8(s, field);
    }
    return WriteCellString(s, o.text);
}

bool ReadWindowMapOptions(BinaryStream& s, WindowMapOptions& o) {
    for (uint8_t* field : {&o.MapOn, &o.OutlinesOn, &o.third, &o.fourth}) {
        if (!ReadFlag(s, *field)) {
            return false;
        }
    }
    // Read into a local first, so that a failed read leaves the record's text as it was.
    CellString text;
    if (ReadCellString(s, text).Failed()) {
        return false;
    }
    o.text = std::move(text);
    return true;
}

void PlotOptionsLoad(const MessageAddress& host, uint16_t item, PlotOptions& options) {
    Load(host, kPlotOptionsOption, item, options, ReadPlotOptions, WritePlotOptions);
}

void PlotOptionsSave(const MessageAddress& host, uint16_t item, const PlotOptions& options) {
    Save(host, kPlotOptionsOption, item, options, WritePlotOptions);
}

void WindowMapOptionsLoad(const MessageAddress& host, uint16_t item, WindowMapOptions& options) {
    Load(host, kWindowMapOptionsOption, item, options, ReadWindowMapOptions, WriteWindowMapOptions);
}

void WindowMapOptionsSave(const MessageAddress& host, uint16_t item, const WindowMapOptions& options) {
    Save(host, kWindowMapOptionsOption, item, options, WriteWindowMapOptions);
}

void PlotFlagOptionLoad(const MessageAddress& host, uint8_t& flag) {
    // The record starts from the default and Load fills it, so the value the caller's flag had
    // before has no effect.
    PlotFlagRecord record;
    Load(host, kPlotFlagOption, kPlotFlagItem, record, ReadPlotFlag, WritePlotFlag);
    flag = record.flag;
}

void PlotFlagOptionSave(const MessageAddress& host, uint8_t flag) {
    Save(host, kPlotFlagOption, kPlotFlagItem, PlotFlagRecord{flag}, WritePlotFlag);
}

}  // namespace qp
