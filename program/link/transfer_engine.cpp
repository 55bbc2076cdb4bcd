/*
 * Moves user data between the document and the unit one item per timer tick, and writes a card
 * file one packet per tick. TransferState holds the phase and TransferIndex the item; both
 * directions go through waypoints, routes, icons and trails in that order. Starting a phase sets
 * the index one below its first item, because a step counts up before it acts. Within a phase a
 * step does not arm the timer again itself: the next tick has to be armed once the link has
 * answered. A download also keeps a copy of the document's state, from which a lost unit's
 * half-done work is undone.
 */
#include "program/link/transfer_engine.h"

#include <vector>

#include "program/data/gps_data.h"

namespace ktv {

// Stops the timer before the step, because a step that ends a phase arms it again for the next
// one, and a later stop would cancel that. The range tests rely on the states of one direction
// being numbered in a row from waypoints to trails. In any other state a tick does nothing.
void TransferEngine::tmrTransfer_Timer() {
    if (hooks_.StopTransferTimer) {
        hooks_.StopTransferTimer();
    }
    if (TransferState == kWritePackets) {
        WriteNextPacket();
    } else if (TransferState >= kUploadWaypoints && TransferState <= kUploadTrails && data_ != nullptr) {
        UploadStep();
    } else if (TransferState >= kDownloadWaypoints && TransferState <= kDownloadTrails && data_ != nullptr) {
        DownloadStep();
    }
}

// Pushes the undo entry before the caller deletes anything. It leaves the timer unarmed, so that
// the caller can delete first. A first item of 0 sets the index to -1, and the first step makes it
// 0.
void TransferEngine::BeginDownload(const std::string& kind, int32_t state, int16_t first) {
    if (hooks_.PushUndoOperation) {
        hooks_.PushUndoOperation("Download " + kind);
    }
    PacketOffset = 0;
    if (hooks_.BufferProgress) {
        hooks_.BufferProgress("Downloading " + kind, true);
    }
    running_ = true;
    TransferState = state;
    TransferIndex = static_cast<int16_t>(first - 1);
}

// Drops the copy taken before the download, so whoever wants to undo from it must do so before
// calling this.
void TransferEngine::EndChain() {
    running_ = false;
    before_download_.reset();
}

void TransferEngine::DownloadWaypoints() {
    const TransferOptions& o = *options_;
    // Each kind deletes what it replaces before the unit sends any of it.
    before_download_.emplace(*data_);
    before_download_->SetMapOperation(0);
    if (o[TransferOptions::kWaypoints].option == KindOption::None) {
        DownloadRoutes();
        return;
    }
    BeginDownload("Waypoints", kDownloadWaypoints, o.FirstWpt());
    Status("Retrieving waypoint " + std::to_string(o.FirstWpt() + 1));
    // Routes are made of waypoint numbers, so they go when all waypoints are replaced, even if the
    // routes themselves are not downloaded.
    if (o[TransferOptions::kWaypoints].option == KindOption::All) {
        data_->DeleteRoutes();
    }
    data_->DeleteWaypoints(o.FirstWpt(), o.LastWpt());
    Arm();
}

void TransferEngine::DownloadRoutes() {
    const TransferOptions& o = *options_;
    // A kind set to None is passed over by a direct call, without an undo entry or a timer tick.
    if (o[TransferOptions::kRoutes].option == KindOption::None) {
        DownloadIcons();
        return;
    }
    BeginDownload("Routes", kDownloadRoutes, o.FirstRte());
    Status("Retrieving route " + std::to_string(o.FirstRte() + 1));
    data_->DeleteRoutes(o.FirstRte(), o.LastRte());
    Arm();
}

void TransferEngine::DownloadIcons() {
    const TransferOptions& o = *options_;
    if (o[TransferOptions::kIcons].option == KindOption::None) {
        DownloadTrails();
        return;
    }
    BeginDownload("Icons", kDownloadIcons, o.FirstIcn());
    Status("Retrieving number of icons");
    // All icons go, whatever the bounds say. The phase must be set up before the count is asked
    // for, because the answer leads to the first icon step.
    data_->DeleteIcons();
    // Its NumIcons event stores the count and re-arms the timer.
    link_.GetNumIcons();
}

void TransferEngine::DownloadTrails() {
    const TransferOptions& o = *options_;
    if (o[TransferOptions::kTrails].option == KindOption::None) {
        EndChain();
        Status("Download complete");
        return;
    }
    BeginDownload("Trails", kDownloadTrails, o.FirstTrl());
    Status("Retrieving trail " + std::to_string(o.FirstTrl() + 1));
    data_->DeleteTrails(o.FirstTrl(), o.LastTrl());
    // The link gets the range before the first trail is asked for.
    link_.SetTrailRange(o.FirstTrl(), o.LastTrl());
    Arm();
}

// Arms the timer itself, unlike BeginDownload, as an upload has nothing to delete from the
// document first.
void TransferEngine::BeginUpload(const std::string& caption, int32_t state, int16_t first) {
    PacketOffset = 0;
    if (hooks_.BufferProgress) {
        hooks_.BufferProgress(caption, true);
    }
    TransferIndex = static_cast<int16_t>(first - 1);
    TransferState = state;
    running_ = true;
    Arm();
}

void TransferEngine::UploadWaypoints() {
    // A cancelled upload does not clear its notes on cut names, so they are dropped here before
    // new ones are gathered.
    cut_.Clear();
    BeginUpload("Uploading Waypoints", kUploadWaypoints, options_->FirstWpt());
}
// Entered whatever the option says. With an empty range such as 0 to -1 the first step finds 0
// above -1 and goes straight on to the icons.
void TransferEngine::UploadRoutes() { BeginUpload("Uploading Routes", kUploadRoutes, options_->FirstRte()); }
void TransferEngine::UploadIcons() {
    // Icons the user did not choose stay on the unit as they are.
    if ((*options_)[TransferOptions::kIcons].option == KindOption::None) {
        UploadTrails();
        return;
    }
    BeginUpload("Uploading Icons", kUploadIcons, options_->FirstIcn());
}
void TransferEngine::UploadTrails() {
    link_.SetTrailRange(options_->FirstTrl(), options_->LastTrl());
    BeginUpload("Uploading Trails", kUploadTrails, options_->FirstTrl());
}

// Notes a name that has to be cut and sends its stored form. The note counts from 1, so slot 12 is
// reported as waypoint 13, while the link gets the slot number itself.
void TransferEngine::SendWaypoint(const WaypointObject& w, bool setting_all) {
    cut_.Check(w.WptName(), "name", "waypoint", int32_t{w.WptIndex()} + 1, w.WptName());
    link_.SetWaypoint(w.WptIndex(), setting_all, true, static_cast<int16_t>(data_->UnitSymbol(w.WptSymbol())), w.X(),
                      w.Y(), w.Altitude, StoredText(w.WptName()), w.DateModified(), w.WaypointType());
}

void TransferEngine::UploadStep() {
    const TransferOptions& o = *options_;
    ++TransferIndex;
    if (TransferState == kUploadIcons) {
        const int32_t count = data_->Icons().Count();
        // The collection counts from 1 and TransferIndex from 0. With three icons, indexes 0 to 2
        // send icons 1 to 3, and index 3 sends the count that closes the phase.
        if (TransferIndex + 1 <= count) {
            const IconObject* icon = data_->Icons().At(TransferIndex + 1);
            Status("Sending icon " + std::to_string(TransferIndex + 1));
            link_.SetIcon(TransferIndex, o[TransferOptions::kIcons].option == KindOption::All, icon->X(), icon->Y(),
                          static_cast<int16_t>(data_->UnitSymbol(icon->IcnSymbol())));
            Progress(static_cast<float>(TransferIndex) * 100.0F / static_cast<float>(count));
        } else {
            // Its NumIconsSent event closes the dialog and goes on to trails.
            link_.SetNumIcons(static_cast<int16_t>(count));
            Status("Setting number of icons");
        }
        return;
    }
    const TransferOptions::Kind kind = TransferState == kUploadWaypoints ? TransferOptions::kWaypoints
                                       : TransferState == kUploadRoutes  ? TransferOptions::kRoutes
                                                                         : TransferOptions::kTrails;
    const int16_t first = o.First(kind);
    const int16_t last = o.Last(kind);
    // The step after the last item sends nothing and only hands over to the next phase, which arms
    // the timer again.
    if (TransferIndex > last) {
        Progress(100);
        if (TransferState == kUploadWaypoints) {
            UploadRoutes();
        } else if (TransferState == kUploadRoutes) {
            UploadIcons();
        } else {
            Progress(100);
            // The card is saved once, after the last trail and before the chain is marked as
            // ended.
            if (link_.LPTPortOpen && hooks_.SaveCardData) {
                hooks_.SaveCardData();
            }
            EndChain();
            Status("Upload complete");
            if (!cut_.Empty() && hooks_.Warning) {
                // The text is built before the notes are cleared, and it is shown once for the
                // whole upload, not for each name.
                hooks_.Warning(cut_.Text(link_.LPTPortOpen ? "The card" : "The unit", "sent"));
            }
            cut_.Clear();
        }
        return;
    }
    const bool all = o[kind].option == KindOption::All;
    // With All the items go in collection order (each under its own number);
    // otherwise, and for the older protocol, by slot number.
    const bool by_slot = !all || link_.ConnectionIsWendle;
    // Position in the collection, used when all items go. If only waypoints 3 and 40 exist,
    // indexes 0 and 1 send them under their own numbers, and index 2 finds nothing. By slot, index
    // 3 would find waypoint 3.
    const int32_t position = TransferIndex + 1;
    if (TransferState == kUploadWaypoints) {
        const WaypointObject* w = by_slot ? data_->Waypoint(TransferIndex)
                                  : position <= data_->Waypoints().Count() ? data_->Waypoints().At(position)
                                                                           : nullptr;
        if (w == nullptr) {
            // An empty slot is sent as disabled, which clears that slot on the unit when a range
            // was chosen. For a range of 0 to 4 with slot 2 empty, the unit's waypoint 2 is
            // deleted.
            link_.SetWaypoint(TransferIndex, all, false, 0, 0, 0, 0, "", platform::Date{}, 0);
        } else {
            Status("Sending waypoint " + std::to_string(TransferIndex + 1));
            SendWaypoint(*w, all);
        }
    } else if (TransferState == kUploadRoutes) {
        const RouteObject* r = by_slot ? data_->Route(TransferIndex)
                               : position <= data_->Routes().Count() ? data_->Routes().At(position)
                                                                     : nullptr;
        if (r == nullptr) {
            // The null list marks an empty slot, as distinct from a route that exists but has no
            // points.
            link_.SetRoute(TransferIndex, all, "", nullptr);
        } else {
            Status("Sending route " + std::to_string(TransferIndex + 1));
            // Route points the waypoint phase did not send go first.
            for (int16_t i = 0; i < r->NumWaypoints(); ++i) {
                const WaypointObject* w = r->Waypoint(i);
                // A route may name a waypoint that the document does not hold; there is nothing to
                // send for it.
                if (w == nullptr) {
                    continue;
                }
                const int32_t at = data_->WaypointCollectionIndex(w->WptIndex()) - 1;
                if (at < o.FirstWpt() || at > o.LastWpt()) {
                    // Sent as a single waypoint under its own slot, even when the routes go as
                    // All.
                    SendWaypoint(*w, false);
                }
            }
            cut_.Check(r->RteName(), "name", "route", int32_t{r->RteIndex()} + 1, r->RteName());
            link_.SetRoute(r->RteIndex(), all, StoredText(r->RteName()), &r->Waypoints());
        }
    } else {
        const TrailObject* t = by_slot ? data_->Trail(TransferIndex)
                               : position <= data_->Trails().Count() ? data_->Trails().At(position)
                                                                     : nullptr;
        if (t == nullptr) {
            link_.SetTrail(TransferIndex, "", all, {});
        } else {
            Status("Sending trail " + std::to_string(t->TrlIndex() + 1));
            std::vector<TrailPoint> points;
            points.reserve(static_cast<size_t>(t->NumPoints()));
            // Trail points count from 0, and each keeps the flag that tells whether it continues
            // the line.
            for (int32_t i = 0; i < t->NumPoints(); ++i) {
                points.push_back({t->PointX(i), t->PointY(i), t->Continuous(i)});
            }
            cut_.Check(t->TrlName(), "name", "trail", int32_t{t->TrlIndex()} + 1, t->TrlName());
            link_.SetTrail(t->TrlIndex(), StoredText(t->TrlName()), all, points);
        }
    }
    // Share of the range before this item: with first 10 and last 19, index 15 gives 50. The
    // divisor is at least 1, because an index past the last has already returned. The full 100 is
    // set by the step that ends the phase.
    Progress(static_cast<float>(static_cast<double>(TransferIndex - first) * 100.0 / (last - first + 1)));
}

void TransferEngine::DownloadStep() {
    const TransferOptions& o = *options_;
    ++TransferIndex;
    if (TransferState == kDownloadIcons) {
        // The count is the one the unit reported at the start of the phase. With 0 icons the first
        // step goes on to the trails, so the division below never meets a zero.
        if (TransferIndex >= data_->NumGPSIcons) {
            Progress(100);
            DownloadTrails();
            return;
        }
        Status("Retrieving icon " + std::to_string(TransferIndex + 1));
        link_.GetIcon(TransferIndex);
        Progress(static_cast<float>(TransferIndex) * 100.0F / static_cast<float>(data_->NumGPSIcons));
        return;
    }
    const TransferOptions::Kind kind = TransferState == kDownloadWaypoints ? TransferOptions::kWaypoints
                                       : TransferState == kDownloadRoutes  ? TransferOptions::kRoutes
                                                                           : TransferOptions::kTrails;
    const int16_t first = o.First(kind);
    const int16_t last = o.Last(kind);
    if (TransferIndex > last) {
        Progress(100);
        if (TransferState == kDownloadWaypoints) {
            DownloadRoutes();
        } else if (TransferState == kDownloadRoutes) {
            DownloadIcons();
        } else {
            // With the card reader, the data store held the card's content only for this download,
            // so it is emptied once the last trail has been read.
            if (link_.LPTPortOpen && control_ != nullptr) {
                control_->DSDeleteAllIcons();
                control_->DSDeleteAllWaypoints();
                control_->DSDeleteAllTrails();
                control_->DSDeleteAllRoutes();
            }
            EndChain();
            Status("Download complete");
        }
        return;
    }
    const bool all = o[kind].option == KindOption::All;
    if (TransferState == kDownloadWaypoints) {
        Status("Retrieving waypoint " + std::to_string(TransferIndex + 1));
        // With all set, the index is a position in the unit's list; otherwise it is the waypoint's
        // own number.
        link_.GetWaypoint(TransferIndex, all);
    } else if (TransferState == kDownloadRoutes) {
        Status("Retrieving route " + std::to_string(TransferIndex + 1));
        link_.GetRoute(TransferIndex, all);
    } else {
        // The unit window's own wording of this step.
        Status("Retreiving trail " + std::to_string(TransferIndex + 1));
        link_.GetTrail(TransferIndex, all);
    }
    Progress(static_cast<float>(static_cast<double>(TransferIndex - first) * 100.0 / (last - first + 1)));
}

// Sends the packet at PacketOffset, or finishes the file when no data is left. Without
// CartridgeData the length is 0, which leads straight to the finish.
void TransferEngine::WriteNextPacket() {
    const int32_t length_of_data = CartridgeData != nullptr ? CartridgeData->DataLength() : 0;
    if (PacketOffset < length_of_data) {
        // Goes in as the largest size wanted and comes back as the size of the packet. A result of
        // 0 ends the write like the end of the data.
        int16_t length = kPacketBytes;
        std::vector<uint8_t> packet;
        CartridgeData->GetPacket(packet, PacketOffset, length);
        if (length > 0) {
            const int32_t address = PacketOffset;
            link_.ProgramFlash(TransferFlashSectionNumber, address, length, packet);
            // Both are tested again because the call can change them before it returns.
            // PacketOffset has not moved yet, so after a failure it still counts only the packets
            // that went through.
            if (TransferState != kWritePackets || !link_.CardFileOpen()) {
                // The packet failed (the link has erased the partial file and
                // said so) or the write was cancelled meanwhile.
                if (TransferState == kWritePackets) {
                    TransferState = kTransferCancelled;
                }
                return;
            }
            if (PacketOffset > 0) {
                Progress(static_cast<float>(static_cast<double>(PacketOffset) / length_of_data * 100.0));
            }
            // Moves on only after the packet was accepted. With 500 of 2000 bytes written and a
            // packet of 500, progress shows 25 before this line and 50 after it.
            PacketOffset += length;
            Progress(static_cast<float>(static_cast<double>(PacketOffset) * 100.0 / length_of_data));
            return;
        }
    }
    // The link gets the number of bytes written and decides whether the file is complete.
    if (!link_.FlashProgramDone(PacketOffset)) {
        // The link said what failed; the write is over, unfinished.
        TransferState = kTransferCancelled;
        return;
    }
    // The finished file is no longer "being written": a later cancel must
    // leave it alone.
    TransferState = kTransferCancelled;
    Progress(100);
    if (hooks_.Beep) {
        hooks_.Beep();
    }
}

// The state is read before it is overwritten, since only a running packet write has a partial file
// to abandon. A cancelled download is not undone: what it has already replaced stays in the
// document.
void TransferEngine::CancelTransfer() {
    if (TransferState == kWritePackets) {
        link_.AbandonCardFile();
    }
    TransferState = kTransferCancelled;
    EndChain();
    if (hooks_.EnableButtons) {
        hooks_.EnableButtons();
    }
}

// Tells the caller whether a transfer was stopped; false means that none was under way. A packet
// write is recognised by its state, because running_ is set by the upload and download chains.
bool TransferEngine::UnitLost() {
    if (!running_ && TransferState != kWritePackets) {
        return false;
    }
    // Must come before CancelTransfer, which drops the copy. An upload has no copy, so the
    // document stays as it is.
    if (before_download_) {
        before_download_->Undo();
    }
    CancelTransfer();
    return true;
}

}  // namespace ktv
