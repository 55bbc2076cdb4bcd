// A host program for tests: loads the control's shared library the way the
// program does (registration store, class factory, the typed interface and
// Invoke), gives it a client site and an event sink, and is driven line by
// line over its standard input. Each command prints one line:
//   listen                  NetworkStartListening on a free loopback port: "ok <port>"
//   connect <port>          NetworkAddSendSocketConnection to 127.0.0.1:<port>: "ok"
//   subscribe               NWRequestNewHostUpdate and NWRequestHostRemovedUpdate: "ok"
//   wait-new-hosts <n>      runs the GUI loop until n NWNewHost events came: "ok <ids>"
//   current                 GetCurrentHost by dispatch id: "ok <id>"
//   select <id>             SelectHost through the typed interface: "ok <id>"
//   windows <handle>        answers every WFCreateWindow from now on with the
//                           next window handle from <handle> on: "ok"
//   register <family> <project> <type>
//                           WSRegisterWindow by dispatch id (sizes 10 x 20 to
//                           300 x 200, 16 colours): "ok"
//   wait-window-events <n>  runs the GUI loop until n window events came:
//                           "ok <event>;<event>..." with each event as
//                           "create <canvas> <family> <project> <type> <x> <y>
//                           <width> <height>", "command <window> <command>" or
//                           "delete <window>"
//   quit                    releases the control and unloads the library
// Its one argument is the program path the firmware derives its files from.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "control/automation/quillane_dispatch.h"
#include "platform/automation/automation_module.h"
#include "platform/automation/registration_store.h"
#include "platform/net/tcp_socket.h"
#include "platform/window/window.h"
#include "testsupport/loopback_port.h"

namespace {

using namespace qp;

// The program names itself to the control before the first control starts
// the firmware, through the library's export.
bool NameProgram(const std::string& library, const char* program_path) {
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return false;
    }
    auto* set = reinterpret_cast<int32_t (*)(const char*)>(dlsym(handle, "QuillaneSetProgramPath"));
    const bool named = set != nullptr && set(program_path) == 0;
    dlclose(handle);
    return named;
}

int Run(const char* program_path) {
    std::string class_id;
    std::string error;
    std::unique_ptr<platform::AutomationModule> module =
        platform::LoadModuleForProgId(kQuillaneProgId, class_id, error);
    if (!module) {
        std::cout << "fail " << error << std::endl;
        return 1;
    }
    platform::RegistrationStore store;
    if (!store.Load() || !NameProgram(store.Get(platform::ClassServerKey(class_id)).value_or(""), program_path)) {
        std::cout << "fail the control's files cannot go beside " << program_path << std::endl;
        return 1;
    }
    IQuillane* control = nullptr;
    if (module->CreateInstance(class_id, IID__DQuillane, reinterpret_cast<void**>(&control)) != platform::S_OK) {
        std::cout << "fail no control" << std::endl;
        return 1;
    }
    QuillaneEventSink sink;
    std::vector<int16_t> new_hosts;
    sink.On<QuillaneEvent::NWNewHost>([&](int16_t id) { new_hosts.push_back(id); });
    std::vector<std::string> window_events;
    int32_t next_window = -1;
    sink.On<QuillaneEvent::WFCreateWindow>([&](int32_t canvas, int32_t family, int32_t project, int32_t type,
                                               int16_t x, int16_t y, int16_t width, int16_t height,
                                               int32_t* window, int16_t*) {
        std::ostringstream e;
        e << "create " << canvas << " " << family << " " << project << " " << type << " " << x << " " << y << " "
          << width << " " << height;
        window_events.push_back(e.str());
        if (next_window != -1) {
            *window = next_window++;
        }
    });
    sink.On<QuillaneEvent::WFWindowCommand>([&](int32_t window, int16_t command) {
        window_events.push_back("command " + std::to_string(window) + " " + std::to_string(command));
    });
    sink.On<QuillaneEvent::DeleteWindow>(
        [&](int32_t window) { window_events.push_back("delete " + std::to_string(window)); });
    uint32_t cookie = 0;
    platform::IOleClientSite site;
    if (control->Advise(&sink, cookie) != platform::S_OK || control->SetClientSite(&site) != platform::S_OK) {
        std::cout << "fail site" << std::endl;
        return 1;
    }
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        long argument = 0;
        in >> command >> argument;
        if (command == "quit") {
            break;
        }
        std::string reply = "fail unknown command";
        if (command == "listen") {
            const uint16_t port = testsupport::FreeLoopbackPort();
            control->NetworkStartListening(static_cast<int16_t>(port));
            reply = port != 0 ? "ok " + std::to_string(port) : "fail";
        } else if (command == "connect") {
            Variant args[] = {Variant::I4(static_cast<int32_t>(platform::kLoopbackAddress)),
                              Variant::I2(static_cast<int16_t>(argument))};
            reply = control->Invoke(2, args, nullptr) == platform::S_OK ? "ok" : "fail";
        } else if (command == "subscribe") {
            control->NWRequestNewHostUpdate();
            control->NWRequestHostRemovedUpdate();
            reply = "ok";
        } else if (command == "wait-new-hosts") {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (new_hosts.size() < static_cast<size_t>(argument) && std::chrono::steady_clock::now() < deadline) {
                if (platform::DispatchPostedMessages() == 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            }
            reply = new_hosts.size() >= static_cast<size_t>(argument) ? "ok" : "fail";
            for (const int16_t id : new_hosts) {
                reply += " " + std::to_string(id);
            }
        } else if (command == "current") {
            Variant result;
            reply =
                control->Invoke(223, {}, &result) == platform::S_OK ? "ok " + std::to_string(result.I2Value()) : "fail";
        } else if (command == "windows") {
            next_window = static_cast<int32_t>(argument);
            reply = "ok";
        } else if (command == "register") {
            long project = 0;
            long type = 0;
            in >> project >> type;
            Variant args[] = {Variant::I4(static_cast<int32_t>(argument)), Variant::I4(static_cast<int32_t>(project)),
                              Variant::I4(static_cast<int32_t>(type)),     Variant::I2(10),
                              Variant::I2(20),                             Variant::I2(300),
                              Variant::I2(200),                            Variant::I2(16)};
            reply = control->Invoke(49, args, nullptr) == platform::S_OK ? "ok" : "fail";
        } else if (command == "wait-window-events") {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (window_events.size() < static_cast<size_t>(argument) &&
                   std::chrono::steady_clock::now() < deadline) {
                if (platform::DispatchPostedMessages() == 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            }
            reply = window_events.size() >= static_cast<size_t>(argument) ? "ok " : "fail ";
            for (size_t i = 0; i < window_events.size(); ++i) {
                reply += (i == 0 ? "" : ";") + window_events[i];
            }
        } else if (command == "select") {
            reply = "ok " + std::to_string(control->SelectHost(static_cast<int16_t>(argument)));
        }
        std::cout << reply << std::endl;
    }
    (void)control->Unadvise(cookie);
    control->Release();
    module.reset();
    std::cout << "unloaded" << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return argc == 2 ? Run(argv[1]) : 2;
}
