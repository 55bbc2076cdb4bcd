/*
 * Prepares a download or an upload of user data and then starts the transfer engine. Both commands
 * load the options if that has not happened yet, and give each kind set to All an upper bound
 * taken from what there is to transfer. Kinds with another option keep the bounds they have. The
 * commands return once the engine has started; the items themselves move later, in its timer
 * steps.
 */
#include "program/link/transfer_commands.h"

#include "program/data/gps_data.h"

namespace ktv {

KindLimits FrmTransfer::Limits() const {
    KindLimits limits;
    limits.waypoints = data_.MaxNumGPSWaypoints();
    limits.routes = data_.MaxNumGPSRoutes();
    limits.trails = data_.MaxNumGPSTrails();
    limits.icons = data_.MaxNumGPSIcons();
    return limits;
}

void FrmTransfer::Form_Activate() {
    options_.Form_Activate(Limits());
}

void FrmTransfer::ClearDataStore() {
    control_.DSDeleteAllIcons();
    control_.DSDeleteAllWaypoints();
    control_.DSDeleteAllTrails();
    control_.DSDeleteAllRoutes();
}

namespace {

// The kinds in the order the commands prepare them.
constexpr TransferOptions::Kind kPrepareOrder[] = {TransferOptions::kWaypoints, TransferOptions::kRoutes,
                                                   TransferOptions::kTrails, TransferOptions::kIcons};

}  // namespace

void FrmTransfer::btnDownload_Click() {
    if (!options_.Loaded()) {
        Form_Activate();
    }
    // Asked before anything is cleared, so a stopped download leaves the document and the data
    // store as they were. Without the hook the download goes ahead.
    if (hooks_.AbortGPSDirty && hooks_.AbortGPSDirty("This will overwrite your current data.")) {
        return;
    }
    // With the card reader open, the card's content has to be in the emptied data store before the
    // counts below are asked for.
    if (link_.LPTPortOpen) {
        ClearDataStore();
        if (hooks_.LoadCardData) {
            hooks_.LoadCardData();
        }
    }
    for (const TransferOptions::Kind kind : kPrepareOrder) {
        TransferOptions::KindState& k = options_[kind];
        if (k.option != KindOption::All) {
            continue;
        }
        const int16_t n = kind == TransferOptions::kWaypoints ? link_.GetLastWaypoint()
                          : kind == TransferOptions::kRoutes  ? link_.GetLastRoute()
                          : kind == TransferOptions::kTrails  ? link_.GetLastTrail()
                                                              : link_.GetLastIcon();
        // A unit holding more than the program's limit widens the bound, so
        // that All still takes every item; an empty one gives 0 ... -1.
        if (n < k.upper.Min) {
            k.upper.Min = n;
        }
        if (n > k.upper.Max) {
            k.upper.Max = n;
        }
        k.upper.Value = n;
        // The upper bound's change step: the lower bound stays below it.
        k.lower.Max = k.upper.Value;
    }
    engine_.DownloadWaypoints();
}

void FrmTransfer::btnUpload_Click() {
    if (!options_.Loaded()) {
        Form_Activate();
    }
    ClearDataStore();
    // Comes before the counting below, so that the dropped waypoints are neither counted nor sent.
    data_.DeleteUnusedTemporaryWaypoints();
    for (const TransferOptions::Kind kind : kPrepareOrder) {
        TransferOptions::KindState& k = options_[kind];
        if (k.option != KindOption::All) {
            continue;
        }
        int32_t count = 0;
        switch (kind) {
            case TransferOptions::kWaypoints:
                // The unit's own items are deleted only for a kind set to All. A chosen range
                // leaves the items outside it on the unit.
                link_.DeleteAllWaypoints();
                count = data_.Waypoints().Count();
                break;
            case TransferOptions::kRoutes:
                link_.DeleteAllRoutes();
                count = data_.Routes().Count();
                break;
            case TransferOptions::kTrails:
                link_.DeleteAllTrails();
                count = data_.Trails().Count();
                break;
            case TransferOptions::kIcons:
                link_.DeleteAllIcons();
                // The icon bound is the limit and not the number of icons held. The engine's icon
                // step stops by the collection's count, so the larger bound sends nothing extra.
                count = data_.MaxNumGPSIcons();
                break;
        }
        k.upper.Min = count;
        k.upper.Value = count;
        k.lower.Max = k.upper.Value;
    }
    engine_.UploadWaypoints();
}

}  // namespace ktv
