// The master-map window in the running program with the editors and the map
// commands, on one small map library of its own: the fixture of the tests
// that arrange the windows around the map.
#pragma once

#include <QMdiSubWindow>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "control/mapdb/library/tests/map_fixtures.h"
#include "program/custommap/map_commands.h"
#include "program/custommap/tests/master_map_fixture.h"
#include "program/editors/shell_editors.h"
#include "testsupport/program_files.h"

namespace ktv::master_map_tests {

class SampleMapWindow : public MasterMapWindow {
protected:
    // One small library on the map-data disc, the only one the master list
    // names.
    std::string MapDisc() override {
        const std::string disc = dir.File("disc");
        std::filesystem::create_directories(disc);
        maplib::WriteFile(disc + "/sample.qm7", maplib::WriteLibrary(qp::testing::SampleLibrary()));
        std::ofstream(program + "/res/MasterList.txt", std::ios::binary | std::ios::trunc) << "sample.qm7\r\n";
        return disc;
    }
    // The program closed (keeping its settings as it does), `meanwhile` run,
    // and started again, up to its first frame.
    void CloseAndStartAgain(const std::function<void()>& meanwhile = {}) {
        main->close();
        main.reset();
        if (meanwhile) {
            meanwhile();
        }
        Globals() = ProgramGlobals{};
        map = std::make_shared<FrmPelorin>(CARVEL_LIBRARY);
        services.master_map = map;
        main = std::make_unique<FrmMain>(services);
        main->MDIForm_Load();
        ASSERT_TRUE(PumpUntil([] { return Globals().FirstFrameReady; }));
    }
    // The frame of the child window of that form; null when none is open.
    QMdiSubWindow* Frame(const char* form) const {
        QWidget* window = main->findChild<QWidget*>(form);
        return window != nullptr ? qobject_cast<QMdiSubWindow*>(window->parentWidget()) : nullptr;
    }
    void AddServices() override {
        services.editors = [](FrmMain& main) {
            (void)InstallEditors(main);
            (void)InstallMapCommands(main);
        };
    }
};

}  // namespace ktv::master_map_tests
