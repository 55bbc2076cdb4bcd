#include "program/custommap/map_card_commands.h"

#include <QListWidget>
#include <QToolBar>

#include "platform/forms/dialogs.h"
#include "program/link/card_files.h"
#include "program/link/connection.h"
#include "program/link/transfer_engine.h"
#include "program/shell/link_commands.h"
#include "program/shell/main_window.h"
#include "program/shell/map_document.h"
#include "program/shell/transfer_steps.h"

namespace ktv {

namespace {

// The key or handle the chosen row carries; -1 when no row is chosen. The row
// chosen is the selected one: a mouse click makes a row current before it
// selects it.
int32_t SelectedValue(const QListWidget& list) {
    const QList<QListWidgetItem*> selected = list.selectedItems();
    return selected.isEmpty() ? -1 : selected.front()->data(Qt::UserRole).toInt();
}

}  // namespace

MapCardCommands::MapCardCommands(FrmMain& main, QListWidget& devices, QListWidget& files)
    : main_(main), devices_(devices), files_(files) {
    // Choosing a card, by the user or by the link choosing it again, lists
    // its files once it is the selected card.
    chosen_ = QObject::connect(&devices_, &QListWidget::itemSelectionChanged, &devices_, [this] {
        if (SelectedDeviceKey() >= 0) {
            lstDevices_Click();
        }
    });
    main_.SetClickHandler("mnuUploadMap", [this] {
        if (main_.tlbTools() != nullptr) {
            main_.tlbTools()->update();
        }
        DownloadCartridge();
    });
}

MapCardCommands::~MapCardCommands() {
    QObject::disconnect(chosen_);
    main_.SetClickHandler("mnuUploadMap", {});
    if (TransferSteps* transfers = main_.Transfers(); transfers != nullptr && transfers->Engine().CartridgeData == &image_) {
        transfers->Engine().CartridgeData = nullptr;
    }
}

int32_t MapCardCommands::SelectedDeviceKey() const { return SelectedValue(devices_); }
int32_t MapCardCommands::SelectedFileHandle() const { return SelectedValue(files_); }

void MapCardCommands::lstDevices_Click() {
    if (SelectedDeviceKey() < 0 && devices_.count() > 0) {
        // Choosing the first card lists its files (and this goes on to list
        // them once more).
        devices_.setCurrentRow(0);
    }
    files_.clear();
    LinkCommands* link = main_.Communications();
    const int32_t key = SelectedDeviceKey();
    if (key < 0 || link == nullptr) {
        return;
    }
    for (const auto& [row, handle] :
         ListCardFiles(link->Control(), key, link->GPSConnection().LocalHostHandle)) {
        auto* item = new QListWidgetItem(QString::fromStdString(row), &files_);
        item->setData(Qt::UserRole, handle);
    }
}

void MapCardCommands::DownloadCartridge() {
    LinkCommands* link = main_.Communications();
    TransferSteps* transfers = main_.Transfers();
    if (link == nullptr || transfers == nullptr) {
        return;
    }
    // The engine writes the packets of this image once the card file is open.
    transfers->Engine().CartridgeData = &image_;
    if (ktv::DownloadCartridge(link->GPSConnection(), link->Windows(), image_, main_.TheMapData().CartridgeFileName(),
                               SelectedDeviceKey())) {
        transfers->BufferProgress("Sending file", true);
    }
}

void MapCardCommands::EraseFlash() {
    LinkCommands* link = main_.Communications();
    if (link == nullptr) {
        return;
    }
    const auto confirm = [](const std::string& question) {
        return platform::MsgBox(question, platform::vbYesNo, "Warning") == platform::vbYes;
    };
    EraseCardFile(link->Control(), link->Windows(), confirm, SelectedDeviceKey(), SelectedFileHandle(),
                  link->GPSConnection().LocalHostHandle);
}

}  // namespace ktv
