// The master map's card entries: the files of the chosen card listed beside
// the map, the built custom map sent to that card (on the host the user
// chose), and a card file erased.
#pragma once

#include <QMetaObject>
#include <cstdint>

#include "program/link/card_writing.h"

class QListWidget;

namespace ktv {

class FrmMain;

class MapCardCommands {
public:
    // `devices` and `files` are the master map's card list and file list.
    MapCardCommands(FrmMain& main, QListWidget& devices, QListWidget& files);
    ~MapCardCommands();
    MapCardCommands(const MapCardCommands&) = delete;
    MapCardCommands& operator=(const MapCardCommands&) = delete;

    // The file list of the chosen card (the first one when none is chosen).
    void lstDevices_Click();
    // Upload Map: the built map file onto the chosen card, in packets by the
    // main window's transfer timer.
    void DownloadCartridge();
    // Erase Map: the chosen card file, after the user's yes.
    void EraseFlash();

    // The key (host * 5 + device) of the chosen card; -1 for none.
    [[nodiscard]] int32_t SelectedDeviceKey() const;
    // The file handle of the chosen file; -1 for none.
    [[nodiscard]] int32_t SelectedFileHandle() const;

private:
    FrmMain& main_;
    QListWidget& devices_;
    QListWidget& files_;
    FlashDataObject image_;  // the map being sent, kept until the next send
    QMetaObject::Connection chosen_;
};

}  // namespace ktv
