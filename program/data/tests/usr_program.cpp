// A program that loads and saves GPS data files through a control of its
// own, as the program does, with its working copies in the working folder it
// is given: one of the programs that share a user folder in the working
// copies' state test. It prints "ready" once its working copies are set up
// (a start clears what programs that are gone left there), then is driven
// line by line, fields split by tabs:
//   save <file> <name>   saves a document of one waypoint of that name
//   load <file>          loads the file
//   finish               lets the load or save under way end
//   quit                 ends the program
// Each is answered "begun" while its work is under way, else "done" and
// how it ended: "saved", "loaded" and the names of the waypoints loaded,
// or "error" and the first message the work showed.
#include <iostream>
#include <string>
#include <vector>

#include "program/data/gps_data.h"
#include "program/data/tests/usr_control.h"
#include "program/data/usr_files.h"

namespace {

// The messages of the work under way.
class Messages : public ktv::UserNotifier, public ktv::GPSDataObserver {
public:
    void ShowMessage(const std::string& text, const std::string&, ktv::MessageIcon) override { said.push_back(text); }
    void FileError(const std::string& text) override { said.push_back(text); }
    std::vector<std::string> said;
};

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    fields.push_back(line.substr(start));
    return fields;
}

// Reads the control's work until `done`, for as long as a loaded machine
// may take.
bool PumpLong(const std::function<bool()>& done) {
    for (int tries = 0; tries < 6; ++tries) {
        if (ktv::usrtest::PumpUntil(done)) {
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: usr_program WORKING_FOLDER\n";
        return 2;
    }
    ktv::usrtest::Control control;
    if (!control.served) {
        std::cerr << "usr_program: the control's services did not register\n";
        return 1;
    }
    ktv::usrtest::RecordingProgress progress;
    ktv::ControlUsrFiles files(*control, progress, argv[1]);
    control.files = &files;
    Messages messages;
    ktv::GPSData document;
    document.notifier = &messages;
    document.usr_files = &files;
    document.Subscribe(&messages);
    std::string outcome;
    files.Saved = [&](const std::string&) { outcome = "saved"; };
    files.LoadEnded = [&](const std::string&, bool loaded) {
        if (!loaded) {
            return;
        }
        outcome = "loaded";
        for (const auto& waypoint : document.Waypoints().Records()) {
            outcome += "\t" + waypoint->WptName();
        }
    };
    std::cout << "ready" << std::endl;
    int code = 0;
    for (std::string line; std::getline(std::cin, line);) {
        const std::vector<std::string> fields = Fields(line);
        if (fields[0] == "quit") {
            break;
        }
        if (fields[0] == "save" && fields.size() == 3) {
            outcome.clear();
            messages.said.clear();
            document.NewGPSDataFile();
            (void)document.AddWaypoint(0, 1000, 2000, 0, fields[2], 0, platform::DateFromParts({2020, 5, 17, 8, 0, 0}),
                                       0);
            document.SaveFile(fields[1]);
        } else if (fields[0] == "load" && fields.size() == 2) {
            outcome.clear();
            messages.said.clear();
            files.Load(document, fields[1]);
        } else if (fields[0] == "finish") {
            if (!PumpLong([&] { return !files.Busy(); })) {
                code = 1;
            }
        } else {
            std::cout << "unknown " << line << std::endl;
            continue;
        }
        if (files.Busy()) {
            std::cout << "begun" << std::endl;
        } else if (!outcome.empty() && messages.said.empty()) {
            std::cout << "done\t" << outcome << std::endl;
        } else {
            std::cout << "done\terror\t" << (messages.said.empty() ? "" : messages.said[0]) << std::endl;
        }
    }
    document.Unsubscribe(&messages);
    control.files = nullptr;
    return code;
}
