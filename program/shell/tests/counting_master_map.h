// A master-map window for tests of the main window without the map: a label
// in the map's place, whose first frame ends as soon as the loop runs; it
// keeps the split, the card list and the partition lines it is given and
// counts what it is asked to do.
#pragma once

#include <QLabel>
#include <string>
#include <utility>
#include <vector>

#include "platform/window/window.h"
#include "program/shell/general.h"
#include "program/shell/main_window.h"

namespace ktv {

class CountingMasterMap : public MasterMapWindow {
public:
    ~CountingMasterMap() override { Form_Unload(); }

    // The load reads the settings, as the map's own load does; with no map to
    // draw, the first frame's end is a posted message on the map's window.
    [[nodiscard]] QWidget* Form_Load(FrmMain& main) override {
        main.Initialize();
        auto* label = new QLabel("Master map");
        label->setObjectName("frmPelorin");
        label->setAlignment(Qt::AlignCenter);
        window_ = platform::CreateWindow("frmPelorin", "Master Map", [&main](const platform::WindowMessage& m) {
            if (m.message == kFrameDoneMessage) {
                Globals().FirstFrameReady = true;
                Globals().MapPaintBusy = false;
                main.MapWorkFinished();
            }
        });
        platform::PostMessage(window_, kFrameDoneMessage, 0, 0);
        return label;
    }
    void Form_Unload() override {
        if (window_ != 0) {
            platform::DestroyWindow(window_);
            window_ = 0;
        }
    }
    [[nodiscard]] float MapSplit() const override { return map_split; }
    void SetMapSplit(float twips) override { map_split = twips; }
    [[nodiscard]] int32_t DeviceCount() const override { return devices; }
    [[nodiscard]] int32_t FlashSectionCount() const override { return flash_sections; }
    void ClearFlashSections() override { flash_sections = 0; }
    void RefillLayerTree() override { ++tree_refills; }
    void Form_Resize() override { ++resizes; }
    void picMapView_Paint() override { ++paints; }
    void Form_KeyPress(int key) override { keys.push_back(key); }
    [[nodiscard]] int32_t DeviceKey(int32_t index) const override {
        return index >= 0 && static_cast<size_t>(index) < device_entries.size()
                   ? device_entries[static_cast<size_t>(index)].second
                   : -1;
    }
    void RemoveDevice(int32_t index) override {
        if (index < 0 || static_cast<size_t>(index) >= device_entries.size()) {
            return;
        }
        device_entries.erase(device_entries.begin() + index);
        --devices;
        if (selected_device == index) {
            selected_device = -1;
        } else if (selected_device > index) {
            --selected_device;
        }
    }
    void AddDevice(const std::string& text, int32_t key) override {
        device_entries.emplace_back(text, key);
        ++devices;
    }
    [[nodiscard]] int32_t SelectedDevice() const override { return selected_device; }
    void SelectDevice(int32_t index) override { selected_device = index; }
    void lstDevices_Click() override { ++device_clicks; }
    void ClearFiles() override { ++file_clears; }
    void ShowCardFrames() override { card_frames = true; }
    [[nodiscard]] bool CardFramesVisible() const override { return card_frames; }
    void AddFlashSection(const std::string& /*line*/) override { ++flash_sections; }
    void RedrawMap(int32_t delay_ms) override { redraws.push_back(delay_ms); }
    void EraseFlash() override { ++erases; }

    float map_split = 0;
    int32_t devices = 0;
    int32_t flash_sections = 0;
    int tree_refills = 0;
    int resizes = 0;
    int paints = 0;
    std::vector<int> keys;
    std::vector<std::pair<std::string, int32_t>> device_entries;
    int32_t selected_device = -1;
    int device_clicks = 0;
    int file_clears = 0;
    bool card_frames = false;
    std::vector<int32_t> redraws;
    int erases = 0;

private:
    static constexpr uint32_t kFrameDoneMessage = platform::WM_USER + 1;
    platform::WindowHandle window_ = 0;
};

}  // namespace ktv
