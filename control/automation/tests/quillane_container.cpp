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
//   quit                    releases the control and unloads the library
// Its one argument is the program path the firmware derives its files from.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "control/automation/quillane_dispatch.h"
#include "platform/automation/automation_module.h"
#include "platform/net/tcp_socket.h"
#include "platform/window/process_info.h"
#include "platform/window/window.h"

namespace {

using namespace qp;

uint16_t FreePort() {
    platform::TcpSocket probe;
    uint32_t address = 0;
    uint16_t port = 0;
    if (!probe.Create() || !probe.Bind(platform::kLoopbackAddress, 0) || !probe.LocalAddress(address, port)) {
        return 0;
    }
    return port;
}

int Run(const char* program_path) {
    platform::SetProgramPathForTest(program_path);
    std::string class_id;
    std::string error;
    std::unique_ptr<platform::AutomationModule> module =
        platform::LoadModuleForProgId(kQuillaneProgId, class_id, error);
    if (!module) {
        std::cout << "fail " << error << std::endl;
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
            const uint16_t port = FreePort();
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
