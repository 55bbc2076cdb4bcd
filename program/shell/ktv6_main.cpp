// ktv6: the GPS companion program.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "platform/sanitizers.h"
#include "platform/thread/process_threads.h"
#include "platform/window/process_info.h"
#include "program/custommap/map_commands.h"
#include "program/custommap/master_map.h"
#include "program/custommap/program_map_data.h"
#include "program/editors/shell_editors.h"
#include "program/editors/symbol_selection.h"
#include "program/shell/built_libraries.h"
#include "program/shell/general.h"
#include "program/shell/main_window.h"
#include "program/shell/master_map_print.h"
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

constexpr uint32_t kThreadEndWaitMs = 5000;

// A request to end (SIGTERM from the session, SIGINT from a terminal) closes
// the main window as its close box would, questions about unsaved work
// included, once the program runs its loop.
int end_pipe[2] = {-1, -1};

void EndRequested(int) {
    const char byte = 1;
    (void)!write(end_pipe[1], &byte, 1);
}

void CatchEndRequests() {
    if (pipe2(end_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = EndRequested;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

int RunProgram(int argc, char** argv) {
    QApplication app(argc, argv);
    CatchEndRequests();
    const std::string program_folder = std::filesystem::path(platform::ProgramPath()).parent_path().string();
    ktv::ShellServices services;
    services.program_folder = program_folder;
    services.user_folder = UserFolder();
    services.control_library = program_folder + "/libQuillanePlotter.so";
    if (!std::filesystem::exists(services.control_library)) {
        services.control_library = ktv::BuiltControlLibrary();
    }
    services.border_library = program_folder + "/libCarvel.so";
    if (!std::filesystem::exists(services.border_library)) {
        services.border_library = ktv::BuiltBorderLibrary();
    }
    // A folder with a copy of the map-data disc (./run's demo map libraries)
    // becomes the first CD-ROM drive, where the program looks for its maps.
    if (const char* demo = std::getenv("QP_DEMO_MAPS")) {
        (void)ktv::UseMapDataFolder(demo);
    }
    if (const char* peers = std::getenv("KTV6_LINK_PEERS")) {
        services.allowed_link_peers = peers;
    }
    // A unit (or the test unit) links in over TCP to this port of this machine.
    if (const char* listen = std::getenv("KTV6_LINK_LISTEN")) {
        if (const std::optional<uint16_t> port = ktv::ReadListenPort(listen)) {
            services.link_listen_port = *port;
        } else {
            std::fprintf(stderr, "ktv6: KTV6_LINK_LISTEN is not a port number (1 to 65535): %s\n", listen);
        }
    }
    if (const char* all = std::getenv("KTV6_ALL_MENUS")) {
        services.all_menus = std::string(all) == "1";
    }
    std::unique_ptr<ktv::FrmMain> main_window;
    const auto master_map = std::make_shared<ktv::FrmPelorin>(services.border_library);
    services.master_map = master_map;
    services.map_document = [library = services.border_library, res = program_folder + "/res"](ktv::FrmMain& main) {
        return ktv::MakeProgramMapData(main, library, res);
    };
    services.editors = [](ktv::FrmMain& main) {
        ktv::ShellEditors& editors = ktv::InstallEditors(main);
        editors.show_color = [&main](const std::string& caption, int32_t colour) {
            return ktv::ShowColorDialog(caption, colour, &main);
        };
        ktv::MapCommandHooks hooks;
        hooks.SymbolPicture = [&editors](int32_t symbol) {
            return QPixmap::fromImage(editors.Symbols().LargePicture(symbol + 1));
        };
        hooks.GetNewSymbol = [&editors](int32_t symbol) {
            ktv::FrmSymbolSelection chooser(editors);
            return chooser.GetNewSymbol(symbol);
        };
        (void)ktv::InstallMapCommands(main, std::move(hooks));
    };
    services.ReadLibraries = [&main_window] {
        if (auto* map = main_window ? dynamic_cast<ktv::MapData*>(&main_window->TheMapData()) : nullptr) {
            (void)map->ReadLibraries();
        }
    };
    std::unique_ptr<ktv::SingleInstance> instance;
    bool handed_over = false;
    if (const int code = ktv::Main(ktv::CommandArguments(argc, argv), services, main_window, instance, handed_over);
        code != 0) {
        return code;
    }
    // Closed while it started (Exit from the menu, or an end asked for),
    // the program ends without entering its loop.
    if (handed_over || (main_window && main_window->Unloaded())) {
        return 0;
    }
    if (main_window && !main_window->LinkListenError().empty()) {
        std::fprintf(stderr, "ktv6: KTV6_LINK_LISTEN: %s; units cannot link in\n",
                     main_window->LinkListenError().c_str());
    }
    if (main_window) {
        ktv::InstallMapPrint(*main_window, [master_map] { return ktv::MasterMapPicture(*master_map); });
    }
    if (end_pipe[0] >= 0) {
        auto* ends = new QSocketNotifier(end_pipe[0], QSocketNotifier::Read, &app);
        QObject::connect(ends, &QSocketNotifier::activated, &app, [&main_window] {
            char bytes[16];
            while (read(end_pipe[0], bytes, sizeof bytes) > 0) {
            }
            if (main_window) {
                main_window->close();
            }
        });
    }
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    const int code = RunProgram(argc, argv);
    // Qt lets its pooled threads go with the application and the system ends
    // them a little later: the program ends after them, so that nothing checks
    // or tears down the process under a thread still on its way out. Qt's
    // desktop bus thread ends only with Qt's static objects, after main.
    constexpr std::string_view kQtBusThread[] = {"QDBusConnection"};
    (void)platform::WaitUntilOnlyThread(kThreadEndWaitMs, kQtBusThread);
    platform::CheckLeaksNow();
    return code;
}
