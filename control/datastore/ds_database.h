// DSDatabase: the data store's one in-memory database. It holds every waypoint,
// icon, route, trail, mode, group, option and map-feature category within fixed
// capacities, charges each entry to one size counter, and writes each change
// that must survive a restart through to its record log. Every public
// operation runs under the database's recursive lock.
#pragma once

#include <cstdint>
#include <string>

#include "control/datastore/ds_entries.h"
#include "control/datastore/ds_records.h"
#include "control/datastore/user_data_store.h"
#include "control/runtime/memory/counted_list.h"
#include "control/runtime/memory/counted_ptr.h"
#include "control/runtime/streams/memory_stream.h"
#include "control/runtime/sync/event_flag_group.h"
#include "control/runtime/sync/recursive_lock.h"
#include "control/runtime/text/cell_string.h"
#include "platform/sync/critical_section.h"

namespace qp {

// Limits of the size counter: user data is refused first, then modes, groups
// and windows, and last options and categories, so that settings can still be
// stored once the user's data has filled its share.
inline constexpr int32_t kUserDataSizeLimit = 0x8D000;
inline constexpr int32_t kModeSizeLimit = 0x8F000;
inline constexpr int32_t kSettingsSizeLimit = 0x90000;

// What each entry charges to the size counter; a name adds its length in cells.
inline constexpr int32_t kWaypointCharge = 76;
inline constexpr int32_t kIconCharge = 24;
inline constexpr int32_t kRouteCharge = 248;
inline constexpr int32_t kTrailCharge = 260;
inline constexpr int32_t kTrailChunkCharge = 1651;
inline constexpr int32_t kModeCharge = 212;
inline constexpr int32_t kGroupCharge = 172;
inline constexpr int32_t kWindowCharge = 32;
// Per option, and again per item slot; an item adds its bytes.
inline constexpr int32_t kOptionCharge = 28;
inline constexpr int32_t kMajorCategoryCharge = 56;
inline constexpr int32_t kMinorCategoryCharge = 44;

// Family reset bits: the families deleted right after the next replay.
inline constexpr uint16_t kResetOptions = 1;
inline constexpr uint16_t kResetModes = 2;
inline constexpr uint16_t kResetWaypoints = 4;
inline constexpr uint16_t kResetIcons = 8;
inline constexpr uint16_t kResetRoutes = 16;
inline constexpr uint16_t kResetTrails = 32;
inline constexpr uint16_t kResetCategories = 64;
inline constexpr uint16_t kResetAllFamilies = 127;
// The option whose first byte, when not 0, asks for every family to be reset.
inline constexpr int32_t kFamilyResetOption = 85;

// The reset bits that storing the item under the option id sets: all of them
// for an item of option 85 whose first byte is not 0, none otherwise.
[[nodiscard]] uint16_t FamilyResetBitsForOptionItem(int32_t option_id, const DSOptionItem& item);

// CheckForLowStorage: the size counter beyond this reports low storage.
inline constexpr int32_t kLowStorageSize = 0x80000;

// The compaction event's bit that every erase of a stored record sets.
inline constexpr uint32_t kCompactionWakeBit = 1;

class DSDatabase {
public:
    // Statuses of the operations; each operation lists the ones it answers.
    static constexpr uint32_t kOk = 0;
    // Entry not found, or no room (size counter limit, record log full).
    static constexpr uint32_t kNotFound = 2;
    static constexpr uint32_t kNoRoom = 2;
    // Bad number or index, or table full.
    static constexpr uint32_t kBadNumber = 3;
    static constexpr uint32_t kTableFull = 3;
    // InsertRouteLeg: the route holds 100 legs already.
    static constexpr uint32_t kRouteFull = 4;
    // The mode, group or option that a setting names is not there.
    static constexpr uint32_t kAbsent = 1;
    // The extra waypoint: this data store holds none.
    static constexpr uint32_t kNotSupported = 1;
    // A group id outside 0 to 19, or an option item number outside 0 to 14,
    // given to an operation that would create it.
    static constexpr uint32_t kBadGroupID = 4;
    static constexpr uint32_t kBadItemNumber = 4;
    // AddWindow: the group holds 30 windows already.
    static constexpr uint32_t kGroupFull = 5;
    // SaveOptions: the log had no room for the item's record.
    static constexpr uint32_t kOptionLogFull = 3;
    // The major category exists but not the minor one.
    static constexpr uint32_t kNoSuchMinor = 3;
    // A waypoint, icon, route or trail whose record the log's host file
    // refused (a full disk, a file-size limit, an I/O error): unlike a log
    // without room, nothing of the store's capacity is reached, and a caller
    // that writes the store out must not take the store for whole.
    static constexpr uint32_t kLogWriteFailed = 6;

    // GetRouteLeg's waypoint number when there is no such leg.
    static constexpr uint16_t kNoLeg = 65535;

    DSDatabase();
    ~DSDatabase();
    DSDatabase(const DSDatabase&) = delete;
    DSDatabase& operator=(const DSDatabase&) = delete;

    // Opens the record log at path (making it when there is none) and enters
    // every valid record, oldest first: of two records of one entry the newer
    // wins and the older is erased. Then puts each trail's chunks in sequence,
    // forgets current modes, groups and windows that name nothing, deletes the
    // families that option 85 asked to reset and wakes the compaction task.
    // Answers the log's Open status; kOpenReplaced when an unusable log was
    // set aside for a new empty one. On any other than these two the log has
    // no file and every write fails as one its file refused.
    [[nodiscard]] int32_t Load(const std::string& path);

    // The save of everything that is written only on request: every unsaved
    // group, option item, route and trail, the category tree when it changed,
    // and a new mode directory. Goes on past a part that fails; 2 when any part
    // could not be written.
    [[nodiscard]] uint32_t SaveAll();
    // 1 when the size counter has passed 524,288 or the log has less than
    // 65,536 bytes free or reclaimable.
    [[nodiscard]] uint32_t CheckForLowStorage(uint8_t& low);
    // The log's share in use, 0 to 1.
    [[nodiscard]] uint32_t GetStorageUsage(float& usage);
    // Compaction steps, each under the lock, until the log has too little to
    // win back or no room to go on, or the firmware stops.
    void CompactIfNecessary();
    // Held by each compaction step. Once the firmware stops every lock is
    // skipped; the DataStorage task holds this around each message it still
    // serves then, so that the two never touch the database at once.
    [[nodiscard]] platform::CriticalSection& CompactionStepGuard() { return compaction_step_guard_; }

    // Waypoints, numbered 0 to 999, listed by index in ascending number order.
    // Written through: every change appends its record at once.
    [[nodiscard]] uint32_t GetNumWaypoints(uint16_t& count);
    // 2: index outside 0 to count - 1 (number 0).
    [[nodiscard]] uint32_t GetWaypointNum(int16_t index, uint16_t& number);
    // 2: no such waypoint (index 0).
    [[nodiscard]] uint32_t GetWaypointIndex(int16_t number, uint16_t& index);
    // 2: no such waypoint; the out waypoint is then empty but for SecondText,
    // which is left as it was.
    [[nodiscard]] uint32_t GetWaypoint(int16_t number, DSWaypoint& waypoint);
    // Stores the waypoint under the lowest free number. 3: 1000 waypoints
    // already; 2: no room (size counter or record log) and nothing created.
    // The number is 0 on failure.
    [[nodiscard]] uint32_t CreateWaypoint(const DSWaypoint& waypoint, uint16_t& number);
    // Creates or replaces the waypoint with that number; with write 1 its
    // record is appended. 3: number outside 0 to 999; 2: no room. A waypoint
    // created by a call whose write fails is deleted again; one that existed
    // keeps the new values in memory while the log keeps its old record.
    [[nodiscard]] uint32_t SetWaypoint(int16_t number, const DSWaypoint& waypoint, uint8_t write);
    // Erases the stored record; a bad number does nothing. Routes keep their
    // legs.
    void DeleteWaypoint(int16_t number);
    void DeleteAllWaypoints();

    // Icons: a dense table of up to 1000; deleting one moves the last icon
    // into its place.
    [[nodiscard]] uint32_t GetNumIcons(uint16_t& count);
    // 2: index outside 0 to count - 1; the out icon is then empty.
    [[nodiscard]] uint32_t GetIcon(int16_t index, DSIcon& icon);
    // Appends at index count; with write 1 its record is appended to the log.
    // 3: 1000 icons already; 2: no room. The index is 0 on failure.
    [[nodiscard]] uint32_t AddIcon(const DSIcon& icon, uint16_t& index, uint8_t write);
    void DeleteIcon(int16_t index);
    void DeleteAllIcons();

    // Routes, numbered 0 to 99, each with up to 100 legs (waypoint numbers in
    // travel order). Written only by SaveRoute; deletion erases at once.
    [[nodiscard]] uint32_t GetNumRoutes(uint16_t& count);
    // 2: index outside 0 to count - 1 (number 0).
    [[nodiscard]] uint32_t GetRouteNum(int16_t index, uint16_t& number);
    // 2: no such route (index 0).
    [[nodiscard]] uint32_t GetRouteIndex(int16_t number, uint16_t& index);
    // Enters an empty, unsaved route under the lowest free number. 3: 100
    // routes already; 2: the size counter cannot take it. The number is 0 on
    // failure.
    [[nodiscard]] uint32_t CreateRoute(uint16_t& number);
    // 3: no such route; 2: the size counter cannot take the new name. An equal
    // name leaves the route saved.
    [[nodiscard]] uint32_t SetRouteName(int16_t number, const CellString& name);
    // 2: no such route (empty name).
    [[nodiscard]] uint32_t GetRouteName(int16_t number, CellString& name);
    // A different flag turns the legs around in place, so that they are always
    // held in travel order. 2: no such route.
    [[nodiscard]] uint32_t SetRouteDirection(int16_t number, uint8_t reverse);
    [[nodiscard]] uint32_t GetRouteDirection(int16_t number, uint8_t& reverse);
    void DeleteRoute(int16_t number);
    void DeleteAllRoutes();
    // 2: no such route (count 0).
    [[nodiscard]] uint32_t GetNumRouteLegs(int16_t number, uint16_t& count);
    // 2: no such route or leg (waypoint number 65535).
    [[nodiscard]] uint32_t GetRouteLeg(int16_t number, int16_t leg, uint16_t& waypoint_number);
    // Inserts before leg; leg equal to the leg count appends. 2: no such
    // route; 3: leg outside 0 to the leg count; 4: 100 legs already.
    [[nodiscard]] uint32_t InsertRouteLeg(int16_t number, int16_t leg, uint16_t waypoint_number);
    void DeleteRouteLeg(int16_t number, int16_t leg);
    // Writes an unsaved route's record. 3: no such route; 2: the log had no
    // room: a route saved before takes its stored state back, one never saved
    // stays in memory, unsaved.
    [[nodiscard]] uint32_t SaveRoute(int16_t number);

    // Trails, numbered 0 to 99: points in chunks of up to 200, oldest first,
    // each chunk written as soon as it is full; name, limit and visible flag
    // written by SaveTrail. A trail keeps at most its point limit, dropping
    // its oldest points.
    [[nodiscard]] uint32_t GetNumTrails(uint16_t& count);
    // 2: index outside 0 to count - 1 (number 0).
    [[nodiscard]] uint32_t GetTrailNum(int16_t index, uint16_t& number);
    // 2: no such trail (index 0).
    [[nodiscard]] uint32_t GetTrailIndex(int16_t number, uint16_t& index);
    // Enters an empty, unsaved trail (limit 0, visible) under the lowest free
    // number. 3: 100 trails already; 2: the size counter cannot take it. The
    // number is 0 on failure.
    [[nodiscard]] uint32_t CreateTrail(uint16_t& number);
    // 3: no such trail; 2: the size counter cannot take the new name. Always
    // marks the trail unsaved.
    [[nodiscard]] uint32_t SetTrailName(int16_t number, const CellString& name);
    // 2: no such trail (empty name).
    [[nodiscard]] uint32_t GetTrailName(int16_t number, CellString& name);
    void DeleteTrail(int16_t number);
    void DeleteAllTrails();
    // 2: no such trail (count 0).
    [[nodiscard]] uint32_t GetNumTrailPoints(int16_t number, uint16_t& count);
    // Trail points start to start + count - 1 into a new section. 2: no such
    // trail, or a range that is negative, beyond the trail's points or longer
    // than a section holds; the section is then empty.
    [[nodiscard]] uint32_t GetTrailSection(int16_t number, int16_t start, int16_t count, DSTrailSection& section);
    // 2: no such trail. Always marks the trail unsaved.
    [[nodiscard]] uint32_t SetTrailVisible(int16_t number, uint8_t visible);
    // 2: no such trail (flag 0).
    [[nodiscard]] uint32_t GetTrailVisible(int16_t number, uint8_t& visible);
    // Stores the limit and drops the points beyond it at once. 3: size above
    // 10,000 (checked first); 2: no such trail. A limit below 1 takes no
    // points and drops none.
    [[nodiscard]] uint32_t SetMaxTrailSize(int16_t number, int16_t size);
    // 2: no such trail (0).
    [[nodiscard]] uint32_t GetMaxTrailSize(int16_t number, uint16_t& size);
    // Appends the section's newest points, at most the trail's limit, dropping
    // the oldest points beyond it. 3: no such trail; 2: no room (size counter,
    // or a full chunk whose record could not be written): the points already
    // placed stay, the rest are not added.
    [[nodiscard]] uint32_t AddTrailSection(int16_t number, const DSTrailSection& section);
    // Writes the trail's record when it is unsaved and the record of every
    // unsaved chunk. 3: no such trail; 2: the log had no room: a trail saved
    // before takes its stored state back, one never saved stays in memory,
    // unsaved.
    [[nodiscard]] uint32_t SaveTrail(int16_t number);

    // Modes 0 to 14, each with groups 0 to 19, each with a dense list of up to
    // 30 windows; ids are the caller's, and indexes count the present ids in
    // ascending order. A mode's name and order are written through when write
    // is 1; a group with its windows only by SaveGroup; the current mode,
    // groups and windows only in the mode directory. The current values are
    // stored as given and not checked against what exists.
    // 2: no current mode (mode 0).
    [[nodiscard]] uint32_t GetCurrentMode(ModeID& mode);
    [[nodiscard]] uint32_t SetCurrentMode(ModeID mode);
    [[nodiscard]] uint32_t GetNumModes(uint16_t& count);
    // 2: index outside 0 to count - 1 (mode 0).
    [[nodiscard]] uint32_t GetModeID(int16_t index, ModeID& mode);
    // 2: no such mode (index 0).
    [[nodiscard]] uint32_t GetModeIndex(ModeID mode, uint16_t& index);
    // Creates the mode when absent. 3: mode outside 0 to 14; 2: the size
    // counter cannot take the mode or the name (a mode just created stays), or
    // the log had no room for the record (the new name stays in memory).
    [[nodiscard]] uint32_t SetModeName(ModeID mode, const CellString& name, uint16_t order, uint8_t write);
    // 2: no such mode (empty name, order 0).
    [[nodiscard]] uint32_t GetModeName(ModeID mode, CellString& name, uint16_t& order);
    // Erases the records of the mode and its groups; the current mode stays.
    void DeleteMode(ModeID mode);
    // Also forgets the current mode and erases the mode directory record.
    void DeleteAllModes();
    // 2: no such mode, or no current group (group 0).
    [[nodiscard]] uint32_t GetCurrentGroup(ModeID mode, GroupID& group);
    // 1: no such mode.
    [[nodiscard]] uint32_t SetCurrentGroup(ModeID mode, GroupID group);
    // Count 0 for no such mode.
    [[nodiscard]] uint32_t GetNumGroups(ModeID mode, uint16_t& count);
    // 2: no such mode or index (group 0).
    [[nodiscard]] uint32_t GetGroupID(ModeID mode, int16_t index, GroupID& group);
    // 2: no such group (index 0).
    [[nodiscard]] uint32_t GetGroupIndex(ModeID mode, GroupID group, uint16_t& index);
    // Creates the mode and the group when absent. 3: mode outside 0 to 14; 4:
    // group outside 0 to 19; 2: the size counter cannot take what is new (what
    // was created before the refusal stays). A new name or order marks the
    // group unsaved.
    [[nodiscard]] uint32_t SetGroupName(ModeID mode, GroupID group, const CellString& name, uint16_t order);
    // 2: no such group (empty name, order 0).
    [[nodiscard]] uint32_t GetGroupName(ModeID mode, GroupID group, CellString& name, uint16_t& order);
    // Erases the group's record; the mode's current group stays.
    void DeleteGroup(ModeID mode, GroupID group);

    // 2: no such group, or no current window (index 0).
    [[nodiscard]] uint32_t GetCurrentWindow(ModeID mode, GroupID group, uint16_t& index);
    // 1: no such group.
    [[nodiscard]] uint32_t SetCurrentWindow(ModeID mode, GroupID group, uint16_t index);
    // Count 0 for no such group.
    [[nodiscard]] uint32_t GetNumWindows(ModeID mode, GroupID group, uint16_t& count);
    // 2: no such group or window (every field 0).
    [[nodiscard]] uint32_t GetWindow(ModeID mode, GroupID group, int16_t index, DSWindow& window);
    // The last window moves into the freed index; the current window stays.
    void DeleteWindow(ModeID mode, GroupID group, int16_t index);
    // Appends the window, creating the mode and the group when absent. 3: mode
    // outside 0 to 14; 4: group outside 0 to 19; 2: the size counter cannot
    // take what is new; the index is then left as it was. 5: 30 windows
    // already (index 0).
    [[nodiscard]] uint32_t AddWindow(ModeID mode, GroupID group, const DSWindow& window, uint16_t& index);
    // Writes an unsaved group's record with its windows. 3: no such group; 2:
    // the log had no room (the group stays unsaved).
    [[nodiscard]] uint32_t SaveGroup(ModeID mode, GroupID group);
    // Writes the mode directory record: the modes and groups with the current
    // mode, groups and windows. 2: the log had no room.
    [[nodiscard]] uint32_t WriteModeDirectory();

    // Option items: the settings of every firmware module, a block of bytes
    // under an option id 0 to 199 and an item number 0 to 14. Setting changes
    // memory only; SaveOptions writes an item's record.
    [[nodiscard]] uint32_t GetNumOptions(uint16_t& count);
    // 2: index outside 0 to count - 1 (id 0).
    [[nodiscard]] uint32_t GetOptionID(int16_t index, uint32_t& option_id);
    // 2: no such option (index 0).
    [[nodiscard]] uint32_t GetOptionIndex(int32_t option_id, uint16_t& index);
    // Count 0 for no such option.
    [[nodiscard]] uint32_t GetNumOptionItems(int32_t option_id, uint16_t& count);
    // Stores bytes 0 to the write position - 1 of data, creating the option
    // and the items up to this one when absent. Fewer bytes than the item
    // holds replace its first bytes only. 3: id outside 0 to 199; 4: item
    // outside 0 to 14; 2: the size counter cannot take it, or more than 32,767
    // bytes. Equal bytes change nothing and leave a saved item saved.
    [[nodiscard]] uint32_t SetOptionItem(int32_t option_id, int16_t item, const MemoryStream& data);
    // The item's bytes in out, read position 0 and write position at the end.
    // 2: no such option; 3: no such item, or an empty one. On failure out
    // holds nothing (capacity and positions 0).
    [[nodiscard]] uint32_t GetOptionItem(int32_t option_id, int16_t item, MemoryStream& out);
    // Erases the records of the option's items.
    void DeleteOptions(int32_t option_id);
    // Every option but 85 and 86, which stay with their records.
    void DeleteAllOptions();
    // Writes an unsaved item's record. 1: no such option; 2: no such item, or
    // an empty one; 3: the log had no room, or the item is too large for a
    // record (it stays unsaved).
    [[nodiscard]] uint32_t SaveOptions(int32_t option_id, int16_t item);

    // Map-feature categories: majors ascending by name, each with minors
    // ascending by name. The tree is written whole by SaveCategories when it
    // has changed: a category inserted or deleted, a drawn flag changed, the
    // present flags cleared.
    [[nodiscard]] uint32_t GetNumMajorCategories(uint16_t& count);
    // 2: index outside 0 to count - 1 (empty name, flags 0).
    [[nodiscard]] uint32_t GetMajorCategoryByIndex(int16_t index, CellString& name, DSCategoryFlags& flags);
    // 2: no such major (flags 0).
    [[nodiscard]] uint32_t GetMajorCategory(const CellString& major, DSCategoryFlags& flags);
    // Creates the major when absent. 2: the size counter cannot take it.
    [[nodiscard]] uint32_t SetMajorCategoryDrawn(const CellString& major, uint8_t drawn);
    // Creates the major when absent; a flag given as non-zero is set, one given
    // as 0 is left as it is. 2: the size counter cannot take it.
    [[nodiscard]] uint32_t AddMajorCategory(const CellString& major, uint8_t present, uint8_t searchable);
    void DeleteMajorCategory(const CellString& major);
    // Count 0 for no such major.
    [[nodiscard]] uint32_t GetNumMinorCategories(const CellString& major, uint16_t& count);
    // 2: no such major (name and flags left as they were); 3: index outside 0
    // to count - 1 (empty name, flags 0).
    [[nodiscard]] uint32_t GetMinorCategoryByIndex(const CellString& major, int16_t index, CellString& name,
                                                   DSCategoryFlags& flags);
    // 2: no such major; 3: no such minor (flags 0 in both cases).
    [[nodiscard]] uint32_t GetMinorCategory(const CellString& major, const CellString& minor, DSCategoryFlags& flags);
    // Creates the minor (and its major) when absent; the major's drawn flag is
    // not touched. 2: the size counter cannot take what is new (a major
    // created before the refusal stays).
    [[nodiscard]] uint32_t SetMinorCategoryDrawn(const CellString& major, const CellString& minor, uint8_t drawn);
    // A scan's finding: the minor's present flag becomes the argument, and its
    // searchable flag stays set while it is present, so that between two
    // ClearCategoriesPresent it is the OR of the adds; the major takes every
    // set flag. Creates what is absent. 2: the size counter cannot take it.
    [[nodiscard]] uint32_t AddMinorCategory(const CellString& major, const CellString& minor, uint8_t present,
                                            uint8_t searchable);
    // The major stays, even without minors.
    void DeleteMinorCategory(const CellString& major, const CellString& minor);
    // The stored tree stays in the log until the next save replaces it.
    void DeleteAllCategories();
    // Present and searchable 0 throughout; drawn flags stay.
    void ClearCategoriesPresent();
    // Writes the tree when it has changed. 2: the log had no room, or the
    // tree is too large for a record; it stays unsaved.
    [[nodiscard]] uint32_t SaveCategories();

    // Default names: the lowest number that no name of the family uses, as
    // three digits for a waypoint ("001"), and after the family word of the
    // language and a blank for a route or trail ("Route 2"). Language 0 is
    // English; a language outside 0 to 11 takes its words.
    [[nodiscard]] uint32_t GetDefaultWaypointName(int32_t language, CellString& name);
    [[nodiscard]] uint32_t GetDefaultRouteName(int32_t language, CellString& name);
    [[nodiscard]] uint32_t GetDefaultTrailName(int32_t language, CellString& name);
    // A waypoint outside the table, which this data store does not hold: 1
    // with number 0, the waypoint left as it was, nothing stored.
    [[nodiscard]] uint32_t GetExtraWaypoint(int32_t selector, DSWaypoint& waypoint, uint16_t& number);
    [[nodiscard]] uint32_t SetExtraWaypoint(int32_t selector, const DSWaypoint& waypoint, uint16_t& number);

    // The lock of every operation; a caller that runs several operations as
    // one step (the map database's category scan) holds it around them.
    [[nodiscard]] RecursiveLock& Lock() { return lock_; }

    [[nodiscard]] UserDataStore& Store() { return store_; }
    // Gets kCompactionWakeBit after every erase of a stored record.
    [[nodiscard]] EventFlagGroup& CompactionEvent() { return compaction_event_; }

private:
    // The data store's tests read the tables' entries, the size counter, the
    // category and mode directory records' places and the families to reset
    // through their probe (tests/data_store_probe.h).
    friend struct DataStoreProbe;

    // The record writers: 0 written (offset set), 1 the log had no room
    // (offset unchanged).
    static constexpr int32_t kRecordWritten = 0;
    static constexpr int32_t kRecordNotWritten = 1;
    // The store's Append answers also a refused host-file write; to the
    // database every failure is a record that is not in the log, and the
    // last one's cause is kept for NotWritten.
    [[nodiscard]] int32_t RecordStatus(int32_t append_status);
    // The status of a change whose record the last writer could not append:
    // kLogWriteFailed when the host file refused it, else kNoRoom.
    [[nodiscard]] uint32_t NotWritten() const { return last_write_refused_ ? kLogWriteFailed : kNoRoom; }
    [[nodiscard]] int32_t WriteWaypointRecord(uint16_t number, const DSWaypoint& waypoint, int32_t& offset);
    [[nodiscard]] int32_t WriteIconRecord(const DSIcon& icon, int32_t& offset);
    [[nodiscard]] int32_t WriteRouteRecord(uint16_t number, const DSRoute& route, int32_t& offset);
    [[nodiscard]] int32_t WriteTrailRecord(uint16_t number, const DSTrail& trail, int32_t& offset);
    [[nodiscard]] int32_t WriteTrailChunkRecord(uint16_t trail_number, const DSTrailSection& section,
                                                uint32_t sequence_number, int32_t& offset);
    [[nodiscard]] int32_t WriteModeRecord(ModeID mode_id, const DSMode& mode, int32_t& offset);
    [[nodiscard]] int32_t WriteGroupRecord(ModeID mode_id, GroupID group_id, const DSGroup& group, int32_t& offset);
    [[nodiscard]] int32_t WriteOptionItemRecord(int32_t option_id, int16_t item_number, const DSOptionItem& item,
                                                int32_t& offset);

    // The write-through rule: write(offset) appends the entry's new record and
    // sets the offset only when it succeeds; then the record it replaces is
    // erased. False when the log had no room; nothing is erased then.
    template <typename Write>
    [[nodiscard]] bool WriteThrough(int32_t& record_offset, Write write) {
        const int32_t replaced = record_offset;
        if (write(record_offset) != kRecordWritten) {
            return false;
        }
        EraseRecord(replaced);
        return true;
    }
    // Erases a stored record (-1: none) and wakes the compaction task.
    void EraseRecord(int32_t offset);

    // The size counter: Take charges amount when the counter then stays within
    // limit, and answers false with nothing changed otherwise; a negative
    // amount gives back and always succeeds, also while other families keep
    // the counter above this limit. GiveBack always succeeds.
    [[nodiscard]] bool SizeCounterTake(int32_t amount, int32_t limit);
    void SizeCounterGiveBack(int32_t amount);
    // Charges the difference between two names whatever the limit.
    void SizeCounterRename(const CellString& old_name, const CellString& new_name);

    // Reads the record at offset of the type with read(stream) under the
    // store's lock; false when it is not a valid record of that type or the
    // reader refuses it.
    template <typename Read>
    [[nodiscard]] bool ReadStoredRecord(int32_t offset, int32_t type, Read read);

    // The query answers: the number at an index of an order list, and a field
    // of a present entry; 2 with out 0 (or empty) when there is none.
    template <typename Key, typename Out>
    [[nodiscard]] static uint32_t NumberAt(const Key* order, int16_t count, int16_t index, Out& number) {
        if (index < 0 || index >= count) {
            number = 0;
            return kNotFound;
        }
        number = static_cast<Out>(order[index]);
        return kOk;
    }
    template <typename Entry, typename Out, typename Get>
    [[nodiscard]] static uint32_t Answer(const Entry* entry, Out& out, Get get) {
        if (entry == nullptr) {
            out = Out{};
            return kNotFound;
        }
        out = get(*entry);
        return kOk;
    }

    // Present entries, or null for a number outside the table or an empty
    // slot.
    [[nodiscard]] DSWaypointEntry* FindWaypoint(int16_t number) const;
    [[nodiscard]] DSRoute* FindRoute(int16_t number) const;
    [[nodiscard]] DSTrail* FindTrail(int16_t number) const;
    [[nodiscard]] DSMode* FindMode(ModeID mode) const;
    [[nodiscard]] DSGroup* FindGroup(ModeID mode, GroupID group) const;
    [[nodiscard]] DSOption* FindOption(int32_t option_id) const;

    // The bodies of the deletions, without the lock.
    void RemoveWaypoint(int16_t number);
    void RemoveIcon(int16_t index);
    void RemoveRoute(int16_t number);
    void RemoveTrail(int16_t number);

    // Makes an empty waypoint entry in the empty slot and enters its number in
    // the order list; false when the size counter cannot take it with the
    // name.
    [[nodiscard]] bool EnterWaypoint(int16_t number, const CellString& name);
    // Enters an empty route in the free slot n; false when the size counter
    // cannot take it. The caller holds the lock and checks the number.
    [[nodiscard]] bool AddRoute(int16_t number, CountedPtr<DSRoute>& route);

    // Trails: the lock-free steps; callers hold the lock and pass a free number
    // (AddTrail) or the number of a present trail.
    [[nodiscard]] bool AddTrail(int16_t number, CountedPtr<DSTrail>& trail);
    // Drops the oldest points so that n more fit within the trail's limit:
    // whole chunks go with their records, the rest are hidden by
    // DroppedPoints.
    void TrimTrail(int16_t number, int16_t n);
    // The place of the trail's chunk with the sequence number.
    [[nodiscard]] bool FindTrailChunk(int16_t number, uint32_t sequence_number, uint16_t& position) const;
    // Makes the trail what the record log holds: its stored name, limit and
    // visible flag, and only its stored chunks. False when a record could not
    // be read; a trail record that cannot be read changes nothing.
    [[nodiscard]] bool RestoreTrail(int16_t number);
    // A new, empty, unsaved chunk after the last one, with the trail's next
    // sequence number; false when the size counter cannot take it. The oldest
    // chunk gives way when all 51 are in use.
    [[nodiscard]] bool AppendTrailChunk(DSTrail& trail);
    // Removes chunk i (its record erased, its charge given back); the later
    // chunks move forward.
    void RemoveTrailChunk(DSTrail& trail, int32_t i);
    // Gives the chunk arrays for 200 points holding the given points.
    static void TakeChunkPoints(DSTrailChunk& chunk, const DSTrailSection& points);
    // Writes the chunk's record and erases the one it replaces.
    [[nodiscard]] bool SaveTrailChunk(int16_t number, DSTrailChunk& chunk);

    // Modes and groups: the lock-free steps. Create puts a new, empty entry
    // into the free slot (null when the size counter cannot take it).
    [[nodiscard]] DSMode* CreateMode(ModeID mode);
    [[nodiscard]] DSGroup* CreateGroup(DSMode& mode, GroupID group);
    // The group, made with its mode when absent; the statuses of SetGroupName.
    [[nodiscard]] uint32_t EnterGroup(ModeID mode, GroupID group, DSGroup*& entry);
    // Gives back the group's charge with its windows and erases its record.
    void ReleaseGroup(const DSGroup& group);
    void RemoveMode(ModeID mode);

    // Options: the charge of an option with its item slots and bytes, given
    // back whole when it goes.
    [[nodiscard]] static int32_t OptionCharge(const DSOption& option);
    void RemoveOption(int32_t option_id);

    // Categories, under the caller's lock. Find walks the list for the first
    // entry of exactly that name; Insert makes a new category with the flags
    // drawn, present, not searchable, in name order, without looking for one
    // of the same name (null when the size counter cannot take it).
    [[nodiscard]] DSMajorCategory* FindMajorCategory(const CellString& name) const;
    // The minor, and its major (null when there is none).
    [[nodiscard]] DSMinorCategory* FindMinorCategory(const CellString& major_name, const CellString& minor_name,
                                                     DSMajorCategory*& major) const;
    [[nodiscard]] DSMajorCategory* InsertMajorCategory(const CellString& name);
    [[nodiscard]] DSMinorCategory* InsertMinorCategory(DSMajorCategory& major, const CellString& name);
    // Finds or inserts the major, then inserts the minor under it; a major
    // inserted here stays when the minor cannot be.
    [[nodiscard]] DSMinorCategory* AddMinorWithMajor(const CellString& major_name, const CellString& minor_name,
                                                     DSMajorCategory*& major);
    // Empties the tree and gives back its charges.
    void RemoveAllCategories();

    // Replay at start: enters one record that the log's scan found.
    void ReplayRecord(int32_t offset, int32_t type);
    // Erases the record that one just entered replaces (-1: none).
    void EraseReplaced(int32_t offset);
    // The route or trail that a stored record goes into: the one present or a
    // new one made by add, with the record it held erased and the new name
    // charged; null when the record is to be ignored.
    template <typename Entry>
    [[nodiscard]] Entry* ReplayTarget(uint16_t number, const CellString& name, CountedPtr<Entry>* slots,
                                      bool (DSDatabase::*add)(int16_t, CountedPtr<Entry>&));
    void ReplayWaypoint(int32_t offset);
    void ReplayIcon(int32_t offset);
    void ReplayRoute(int32_t offset);
    void ReplayTrail(int32_t offset);
    void ReplayTrailChunk(int32_t offset);
    void ReplayMode(int32_t offset);
    void ReplayGroup(int32_t offset);
    void ReplayOptionItem(int32_t offset);
    void ApplyModeDirectory(int32_t offset);
    void ApplyCategoryRecord(int32_t offset);
    // Puts each trail's chunks in sequence after the replay: a gap starts a
    // new line, a trail without its own record gets 200 points per chunk as
    // its limit, and the limit is applied.
    void FixTrailsAfterReplay();
    // A current mode or group that names none becomes -1, a current window
    // beyond its group's windows 65535.
    void FixModesAfterReplay();
    // Deletes the families whose reset bits are set.
    void ResetFamilies();
    // A compaction step copied the record at old_offset to new_offset: its
    // entry, found by the key in the record's data, follows. A copy that its
    // entry no longer refers to is erased, since it would win over the entry's
    // own record at the next start; one that no entry takes stays as it was.
    void RecordMoved(int32_t new_offset, int32_t type, int32_t old_offset);

    // Released in the reverse of this order when the module unloads: the lock,
    // options, modes, categories, trails, routes, icons, waypoints.
    UserDataStore store_;
    EventFlagGroup compaction_event_{kCompactionWakeBit};

    int32_t mode_directory_record_offset_ = -1;

    int16_t num_waypoints_ = 0;
    CountedPtr<DSWaypointEntry> waypoints_[kMaxWaypoints];
    uint16_t waypoint_order_[kMaxWaypoints] = {};

    int16_t num_icons_ = 0;
    CountedPtr<DSIconEntry> icons_[kMaxIcons];

    int16_t num_routes_ = 0;
    CountedPtr<DSRoute> routes_[kMaxRoutes];
    uint16_t route_order_[kMaxRoutes] = {};

    int16_t num_trails_ = 0;
    CountedPtr<DSTrail> trails_[kMaxTrails];
    uint16_t trail_order_[kMaxTrails] = {};

    // Majors ascending by name.
    CountedList<DSMajorCategory> categories_;
    int32_t category_record_offset_ = -1;
    uint8_t categories_saved_ = 1;

    ModeID current_mode_ = -1;
    int16_t num_modes_ = 0;
    CountedPtr<DSMode> modes_[kMaxModes];
    ModeID mode_order_[kMaxModes] = {};

    int16_t num_options_ = 0;
    CountedPtr<DSOption> options_[kMaxOptions];
    int32_t option_order_[kMaxOptions] = {};

    int32_t size_counter_ = 0;
    uint16_t family_reset_bits_ = 0;
    bool last_write_refused_ = false;

    RecursiveLock lock_;
    platform::CriticalSection compaction_step_guard_;
};

template <typename Read>
bool DSDatabase::ReadStoredRecord(int32_t offset, int32_t type, Read read) {
    int32_t found_type = 0;
    int32_t length = 0;
    const bool read_whole = store_.ReadRecord(offset, found_type, length) == UserDataStore::kRecordValid &&
                            found_type == type && read(static_cast<BinaryStream&>(store_));
    store_.ReleaseRecord();
    return read_whole;
}

}  // namespace qp
