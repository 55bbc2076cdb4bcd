// Trail operations. A trail's points live in chunks of up to 200, oldest first;
// a chunk is written to the record log as soon as it is full, so that a long
// trail survives a restart without being saved as a whole. The trail's own
// record (name, limit, visible flag) and a partly filled last chunk are written
// only by SaveTrail.
#include <algorithm>
#include <utility>

#include "control/datastore/ds_database.h"
#include "control/datastore/order_list.h"
#include "control/datastore/stored_records.h"

namespace qp {
namespace {

// Holds trails as growing lists of point chunks and answers reads across the chunk borders.
// AddTrailSection first lets TrimTrail make room under the trail's limit, then tops up the last
// chunk and adds new ones through AppendTrailChunk. The limit removes whole chunks only; surplus
// points at the head of the first remaining chunk stay stored and are hidden by DroppedPoints, so
// the counts and indexes callers see start after them. SaveTrail writes what is still unsaved, and
// RestoreTrail brings the logged state back when that fails. Helpers that take no guard must run
// with lock_ held.
int32_t TotalPoints(const DSTrail& trail) {
    int32_t total = 0;
    for (int32_t i = 0; i < trail.NumChunks; ++i) {
        total += trail.Chunks[i]->Section.PointCount();
    }
    return total;
}

}  // namespace

uint32_t DSDatabase::GetNumTrails(uint16_t& count) {
    RecursiveLockGuard guard(lock_);
    count = static_cast<uint16_t>(num_trails_);
    return kOk;
}

uint32_t DSDatabase::GetTrailNum(int16_t index, uint16_t& number) {
    RecursiveLockGuard guard(lock_);
    return NumberAt(trail_order_, num_trails_, index, number);
}

uint32_t DSDatabase::GetTrailIndex(int16_t number, uint16_t& index) {
    RecursiveLockGuard guard(lock_);
    return Answer(FindTrail(number), index, [](const DSTrail& trail) { return trail.OrderIndex; });
}

// Charges for the bare trail only; chunks are charged one by one in AppendTrailChunk.
bool DSDatabase::AddTrail(int16_t number, CountedPtr<DSTrail>& trail) {
    if (!SizeCounterTake(kTrailCharge, kUserDataSizeLimit)) {
        return false;
    }
    trail = CountedNew<DSTrail>();
    trails_[number] = trail;
    OrderListInsert(trail_order_, num_trails_, trails_, static_cast<uint16_t>(number));
    return true;
}

uint32_t DSDatabase::CreateTrail(uint16_t& number) {
    RecursiveLockGuard guard(lock_);
    number = 0;
    const int32_t free = LowestFreeSlot(trails_, kMaxTrails);
    if (free < 0) {
        return kTableFull;
    }
    CountedPtr<DSTrail> trail;
    if (!AddTrail(static_cast<int16_t>(free), trail)) {
        return kNoRoom;
    }
    number = static_cast<uint16_t>(free);
    return kOk;
}

uint32_t DSDatabase::SetTrailName(int16_t number, const CellString& name) {
    RecursiveLockGuard guard(lock_);
    DSTrail* trail = FindTrail(number);
    if (trail == nullptr) {
        return kBadNumber;
    }
    if (!SizeCounterTake(CellStringLength(name) - CellStringLength(trail->Name), kUserDataSizeLimit)) {
        return kNoRoom;
    }
    // Unlike a route's name, an equal name is not detected, so the next SaveTrail writes the trail
    // record again. The chunks carry their own Saved flags and are not rewritten for it.
    trail->Name = name;
    trail->Saved = 0;
    return kOk;
}

uint32_t DSDatabase::GetTrailName(int16_t number, CellString& name) {
    RecursiveLockGuard guard(lock_);
    return Answer(FindTrail(number), name, [](const DSTrail& trail) { return trail.Name; });
}

void DSDatabase::DeleteTrail(int16_t number) {
    RecursiveLockGuard guard(lock_);
    if (FindTrail(number) != nullptr) {
        RemoveTrail(number);
    }
}

void DSDatabase::RemoveTrail(int16_t number) {
    const DSTrail& trail = *trails_[number];
    // Gives back in one sum what AddTrail, SetTrailName and AppendTrailChunk took, so it has to
    // run while Name and NumChunks are still intact.
    SizeCounterGiveBack(kTrailCharge + kTrailChunkCharge * trail.NumChunks + CellStringLength(trail.Name));
    EraseRecord(trail.RecordOffset);
    // Chunks have log records of their own, which must be erased besides the trail's.
    for (int32_t i = 0; i < trail.NumChunks; ++i) {
        EraseRecord(trail.Chunks[i]->RecordOffset);
    }
    OrderListRemove(trail_order_, num_trails_, trails_, trail.OrderIndex);
    trails_[number] = nullptr;
}

void DSDatabase::DeleteAllTrails() {
    RecursiveLockGuard guard(lock_);
    // The loop ends because OrderListRemove lowers num_trails_ with each trail removed.
    while (num_trails_ > 0) {
        RemoveTrail(static_cast<int16_t>(trail_order_[num_trails_ - 1]));
    }
}

uint32_t DSDatabase::GetNumTrailPoints(int16_t number, uint16_t& count) {
    RecursiveLockGuard guard(lock_);
    // Hidden points are left out: chunks of 200, 200 and 50 points with 30 dropped answer 420.
    return Answer(FindTrail(number), count,
                  [](const DSTrail& trail) { return static_cast<uint16_t>(TotalPoints(trail) - trail.DroppedPoints); });
}

uint32_t DSDatabase::GetTrailSection(int16_t number, int16_t start, int16_t count, DSTrailSection& section) {
    RecursiveLockGuard guard(lock_);
    // Emptied before any check, so a refused call or a count of 0 hands back an empty section and
    // not the caller's old points.
    section.Allocate(0);
    const DSTrail* trail = FindTrail(number);
    if (trail == nullptr || start < 0 || count < 0 || count > kMaxTrailSectionPoints ||
        trail->DroppedPoints + start + count > TotalPoints(*trail)) {
        return kNotFound;
    }
    if (count == 0) {
        return kOk;
    }
    section.SetPointCount(count);
    // Turns the caller's start into a position counted from the first stored point. With chunks of
    // 200, 200 and 50 points, 30 dropped, start 100 and count 150, skip is 130: the first chunk
    // gives its last 70 points and the second its first 80.
    int32_t skip = trail->DroppedPoints + start;
    int32_t filled = 0;
    for (int32_t i = 0; i < trail->NumChunks && filled < count; ++i) {
        const DSTrailSection& points = trail->Chunks[i]->Section;
        if (skip >= points.PointCount()) {
            skip -= points.PointCount();
            continue;
        }
        const int32_t take = std::min(points.PointCount() - skip, count - filled);
        section.CopyPoints(static_cast<int16_t>(filled), points, static_cast<int16_t>(skip),
                           static_cast<int16_t>(take));
        filled += take;
        skip = 0;
    }
    return kOk;
}

uint32_t DSDatabase::SetTrailVisible(int16_t number, uint8_t visible) {
    RecursiveLockGuard guard(lock_);
    DSTrail* trail = FindTrail(number);
    if (trail == nullptr) {
        return kNotFound;
    }
    trail->Visible = visible;
    trail->Saved = 0;
    return kOk;
}

uint32_t DSDatabase::GetTrailVisible(int16_t number, uint8_t& visible) {
    RecursiveLockGuard guard(lock_);
    return Answer(FindTrail(number), visible, [](const DSTrail& trail) { return trail.Visible; });
}

uint32_t DSDatabase::SetMaxTrailSize(int16_t number, int16_t size) {
    RecursiveLockGuard guard(lock_);
    // Only too large a size is refused. With 0 or a negative one, TrimTrail removes nothing and
    // AddTrailSection answers kOk without keeping the points.
    if (size > kMaxTrailSizeLimit) {
        return kBadNumber;
    }
    DSTrail* trail = FindTrail(number);
    if (trail == nullptr) {
        return kNotFound;
    }
    trail->MaxTrailSize = size;
    trail->Saved = 0;
    // A lower limit takes effect at once. A higher one does not bring hidden points back, because
    // TrimTrail then returns before it touches DroppedPoints.
    TrimTrail(number, 0);
    return kOk;
}

uint32_t DSDatabase::GetMaxTrailSize(int16_t number, uint16_t& size) {
    RecursiveLockGuard guard(lock_);
    return Answer(FindTrail(number), size,
                  [](const DSTrail& trail) { return static_cast<uint16_t>(trail.MaxTrailSize); });
}

// Drops the oldest points until n more fit under the limit; n = 0 just applies the limit. A caller
// must keep n within MaxTrailSize, or a surplus would be left over after the last chunk is gone.
void DSDatabase::TrimTrail(int16_t number, int16_t n) {
    DSTrail& trail = *trails_[number];
    const int32_t total = TotalPoints(trail);
    if (total - trail.DroppedPoints + n <= trail.MaxTrailSize || trail.NumChunks == 0 || trail.MaxTrailSize < 1) {
        return;
    }
    // Counted from the first point of the first chunk, the points already
    // dropped included.
    int32_t over = total + n - trail.MaxTrailSize;
    // With chunks of 200, 200 and 50 points, none dropped, a limit of 500 and n = 300, over starts
    // at 250. The first chunk goes and 50 points of the next are hidden, so 200 stay visible and
    // the 300 new ones reach exactly 500.
    while (trail.NumChunks > 0 && over >= trail.Chunks[0]->Section.PointCount()) {
        over -= trail.Chunks[0]->Section.PointCount();
        RemoveTrailChunk(trail, 0);
    }
    // Here over is below the first chunk's point count, so that chunk still shows at least one
    // point.
    trail.DroppedPoints = static_cast<int16_t>(over);
}

// Does not adjust DroppedPoints, which counts into the first chunk. A caller that removes chunk 0
// must set it anew, as TrimTrail and AppendTrailChunk do.
void DSDatabase::RemoveTrailChunk(DSTrail& trail, int32_t i) {
    EraseRecord(trail.Chunks[i]->RecordOffset);
    SizeCounterGiveBack(kTrailChunkCharge);
    for (int32_t j = i; j + 1 < trail.NumChunks; ++j) {
        trail.Chunks[j] = std::move(trail.Chunks[j + 1]);
    }
    trail.Chunks[--trail.NumChunks] = nullptr;
}

bool DSDatabase::AppendTrailChunk(DSTrail& trail) {
    if (!SizeCounterTake(kTrailChunkCharge, kUserDataSizeLimit)) {
        return false;
    }
    // Only chunks that came back partly filled from the log can use up every
    // place while the trail is within its limit.
    if (trail.NumChunks == kMaxTrailChunks) {
        RemoveTrailChunk(trail, 0);
        // The hidden points went with the removed chunk, and the one now in front hides none.
        trail.DroppedPoints = 0;
    }
    CountedPtr<DSTrailChunk> chunk = CountedNew<DSTrailChunk>();
    // Numbers are not handed back when a chunk is removed, so FindTrailChunk can match a stored
    // chunk although its position has shifted.
    chunk->SequenceNumber = trail.NextSequence++;
    chunk->Section.Reserve(kTrailChunkPoints);
    trail.Chunks[trail.NumChunks++] = chunk;
    return true;
}

// Replaces the chunk's points but keeps room for a full chunk, so that it can go on growing. The
// points given must not exceed kTrailChunkPoints, because Extend stops at the capacity while the
// copy is asked for all of them.
void DSDatabase::TakeChunkPoints(DSTrailChunk& chunk, const DSTrailSection& points) {
    chunk.Section.Reserve(kTrailChunkPoints);
    chunk.Section.Extend(points.PointCount());
    chunk.Section.CopyPoints(0, points, 0, points.PointCount());
}

bool DSDatabase::SaveTrailChunk(int16_t number, DSTrailChunk& chunk) {
    if (!WriteThrough(chunk.RecordOffset, [&](int32_t& offset) {
            return WriteTrailChunkRecord(static_cast<uint16_t>(number), chunk.Section, chunk.SequenceNumber, offset);
        })) {
        return false;
    }
    // Set only after a successful write; a chunk whose write failed stays marked, and a later save
    // tries it again.
    chunk.Saved = 1;
    return true;
}

uint32_t DSDatabase::AddTrailSection(int16_t number, const DSTrailSection& section) {
    RecursiveLockGuard guard(lock_);
    DSTrail* trail = FindTrail(number);
    if (trail == nullptr) {
        return kBadNumber;
    }
    if (trail->MaxTrailSize < 1) {
        return kOk;
    }
    // The newest points are kept when the section alone passes the limit.
    int32_t remaining = section.PointCount();
    // Index of the first point to take. A section of 700 points under a limit of 500 starts at
    // 200, and trimming for the 500 left then clears all older chunks.
    int32_t next = std::max(0, remaining - trail->MaxTrailSize);
    remaining -= next;
    if (remaining == 0) {
        return kOk;
    }
    TrimTrail(number, static_cast<int16_t>(remaining));
    // Fills the chunk's free room and moves next and remaining on together, so the following chunk
    // carries on where this one stopped. With 150 points in the last chunk and 300 to add, 50
    // complete it, 200 fill a new chunk and 50 start another. A chunk that was saved partly filled
    // counts as unsaved again.
    const auto fill = [&](DSTrailChunk& chunk) {
        const int32_t take = std::min(remaining, kTrailChunkPoints - chunk.Section.PointCount());
        if (take > 0) {
            const int16_t at = chunk.Section.PointCount();
            chunk.Section.Extend(static_cast<int16_t>(take));
            chunk.Section.CopyPoints(at, section, static_cast<int16_t>(next), static_cast<int16_t>(take));
            chunk.Saved = 0;
            next += take;
            remaining -= take;
        }
    };
    if (trail->NumChunks > 0) {
        DSTrailChunk& last = *trail->Chunks[trail->NumChunks - 1];
        fill(last);
        // Also catches a chunk that was already full but whose earlier write failed: fill takes
        // nothing, and the write is tried again before more points are accepted. On failure the
        // points in this chunk stay in memory and the rest of the section is not added.
        if (last.Section.PointCount() == kTrailChunkPoints && last.Saved == 0 && !SaveTrailChunk(number, last)) {
            return NotWritten();
        }
    }
    while (remaining > 0) {
        if (!AppendTrailChunk(*trail)) {
            return kNoRoom;
        }
        DSTrailChunk& chunk = *trail->Chunks[trail->NumChunks - 1];
        fill(chunk);
        // A short chunk means the section is used up. It stays unsaved until later points fill it
        // or SaveTrail writes it.
        if (chunk.Section.PointCount() < kTrailChunkPoints) {
            break;
        }
        if (!SaveTrailChunk(number, chunk)) {
            // The new chunk goes again with its points and its charge, while chunks completed
            // earlier in this call stay.
            RemoveTrailChunk(*trail, trail->NumChunks - 1);
            return NotWritten();
        }
    }
    return kOk;
}

uint32_t DSDatabase::SaveTrail(int16_t number) {
    RecursiveLockGuard guard(lock_);
    DSTrail* trail = FindTrail(number);
    if (trail == nullptr) {
        return kBadNumber;
    }
    if (trail->Saved == 0) {
        if (!WriteThrough(trail->RecordOffset, [&](int32_t& offset) {
                return WriteTrailRecord(static_cast<uint16_t>(number), *trail, offset);
            })) {
            // A trail that the log has never held stays as it is, unsaved, so
            // that a full log loses no trail.
            if (trail->RecordOffset != -1) {
                (void)RestoreTrail(number);
            }
            return NotWritten();
        }
        trail->Saved = 1;
    }
    for (int32_t i = 0; i < trail->NumChunks; ++i) {
        DSTrailChunk& chunk = *trail->Chunks[i];
        // RestoreTrail rebuilds the chunk array, so the walk must not go on after it.
        if (chunk.Saved == 0 && !SaveTrailChunk(number, chunk)) {
            (void)RestoreTrail(number);
            return NotWritten();
        }
    }
    return kOk;
}

// Answers true when the trail's record and the record of each chunk that has one could be read;
// chunks that were never written are dropped without counting as a failure. If the trail's own
// record cannot be read, nothing is changed.
bool DSDatabase::RestoreTrail(int16_t number) {
    DSTrail& trail = *trails_[number];
    DSTrail stored;
    uint16_t stored_number = 0;
    if (!ReadStoredRecord(trail.RecordOffset, kTrailRecord,
                          [&](BinaryStream& s) { return ReadTrailRecord(s, stored_number, stored); })) {
        return false;
    }
    SizeCounterRename(trail.Name, stored.Name);
    trail.Name = stored.Name;
    trail.MaxTrailSize = stored.MaxTrailSize;
    trail.Visible = stored.Visible;
    trail.Saved = 1;
    bool read_all = true;
    int32_t kept = 0;
    for (int32_t i = 0; i < trail.NumChunks; ++i) {
        // Each chunk is taken out and, if it could be read, put back at kept, which does not run
        // ahead of i, so no chunk still to be visited is overwritten. If the second of three has
        // no record, the third moves up to place 1.
        CountedPtr<DSTrailChunk> chunk = std::move(trail.Chunks[i]);
        DSTrailSection points;
        uint16_t trail_number = 0;
        uint32_t sequence_number = 0;
        const bool read =
            chunk->RecordOffset != -1 && ReadStoredRecord(chunk->RecordOffset, kTrailChunkRecord, [&](BinaryStream& s) {
                return ReadTrailChunkRecord(s, trail_number, sequence_number, points) && points.PointCount() > 0;
            });
        if (!read) {
            read_all = read_all && chunk->RecordOffset == -1;
            SizeCounterGiveBack(kTrailChunkCharge);
            continue;
        }
        // The stored points win over those in memory: a chunk holding 120 points that was last
        // saved with 80 comes back with 80.
        TakeChunkPoints(*chunk, points);
        chunk->SequenceNumber = sequence_number;
        chunk->Saved = 1;
        trail.Chunks[kept++] = std::move(chunk);
    }
    trail.NumChunks = static_cast<int16_t>(kept);
    // The points hidden by the limit are counted again from the stored chunks,
    // as at the next start: the first chunk may be gone or shorter now.
    trail.DroppedPoints = 0;
    // Runs after MaxTrailSize has been taken back, so the stored limit decides which points are
    // hidden.
    TrimTrail(number, 0);
    return read_all;
}

// The position is 0 on a miss too, so only the result tells whether a chunk was found. RecordMoved
// uses this to reach the chunk whose record compaction has moved.
bool DSDatabase::FindTrailChunk(int16_t number, uint32_t sequence_number, uint16_t& position) const {
    position = 0;
    const DSTrail* trail = FindTrail(number);
    if (trail == nullptr) {
        return false;
    }
    for (int32_t i = 0; i < trail->NumChunks; ++i) {
        if (trail->Chunks[i]->SequenceNumber == sequence_number) {
            position = static_cast<uint16_t>(i);
            return true;
        }
    }
    return false;
}

}  // namespace qp
