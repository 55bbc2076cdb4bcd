// ktv6: the GPS companion program.
#include <QApplication>
#include <cstdlib>
#include <filesystem>

#include "platform/window/process_info.h"
#include "program/custommap/program_map_data.h"
#include "program/shell/program_main.h"
#include "program/shell/single_instance.h"

namespace {

std::string UserFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string folder;
    if (data != nullptr && *data != '\0') {
        folder = std::string(data) + "/ktv6";
    } else {
        const char* home = std::getenv("HOME");
        folder = std::string(home != nullptr ? home : ".") + "/.local/share/ktv6";
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return folder;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::string program_folder = std::filesystem::path(platform::ProgramPath()).parent_path().string();
    ktv::ShellServices services;
    services.program_folder = program_folder;
    services.user_folder = UserFolder();
    services.control_library = program_folder + "/libQuillanePlotter.so";
#ifdef KTV_QUILLANE_LIBRARY
    if (!std::filesystem::exists(services.control_library)) {
        services.control_library = KTV_QUILLANE_LIBRARY;
    }
#endif
    services.border_library = program_folder + "/libCarvel.so";
#ifdef KTV_CARVEL_LIBRARY
    if (!std::filesystem::exists(services.border_library)) {
        services.border_library = KTV_CARVEL_LIBRARY;
    }
#endif
    std::unique_ptr<ktv::FrmMain> main_window;
    services.map_document = [library = services.border_library, res = program_folder + "/res"](ktv::FrmMain& main) {
        return ktv::MakeProgramMapData(main, library, res);
    };
    services.ReadLibraries = [&main_window] {
        if (auto* map = main_window ? dynamic_cast<ktv::MapData*>(&main_window->TheMapData()) : nullptr) {
            (void)map->ReadLibraries();
        }
    };
    std::unique_ptr<ktv::SingleInstance> instance;
    bool handed_over = false;
    ktv::Main(ktv::JoinCommandLine(argc, argv), services, main_window, instance, handed_over);
    if (handed_over) {
        return 0;
    }
    return app.exec();
}
