// The control in this process for the ".usr" file tests and the fuzz target:
// the firmware started once with its files in a folder of its own, one control
// with a client site whose four user-data events go to a ControlUsrFiles, and a
// pump of posted window messages.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "control/automation/quillane_app.h"
#include "control/automation/quillane_ctrl.h"
#include "control/automation/quillane_dispatch.h"
#include "control/mapdb/service/db_service.h"
#include "control/runtime/directory/component_directory.h"
#include "control/runtime/messaging/module_ids.h"
#include "platform/window/window.h"
#include "program/data/usr_files.h"

namespace ktv::usrtest {

// Runs posted window messages until `done` or about 10 s; whether it came.
// With none queued it waits for the next to be posted, or for 10 ms at most:
// what changes without a message (the firmware's modules starting) is looked
// at again then.
inline bool PumpUntil(const std::function<bool()>& done) {
    struct Posted {
        std::mutex mutex;
        std::condition_variable cv;
        bool pending = false;
    };
    // Shared with the dispatcher, which a posting thread may still be
    // running when this call has ended.
    const auto posted = std::make_shared<Posted>();
    platform::SetPostedMessageDispatcher([posted] {
        {
            std::lock_guard lock(posted->mutex);
            posted->pending = true;
        }
        posted->cv.notify_one();
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool came = true;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            came = false;
            break;
        }
        if (platform::DispatchPostedMessages() == 0) {
            std::unique_lock lock(posted->mutex);
            posted->cv.wait_for(lock, std::chrono::milliseconds(10), [&] { return posted->pending; });
            posted->pending = false;
        }
    }
    platform::SetPostedMessageDispatcher({});
    return came;
}

// Removes `folder` once this process has ended, however it ends (a failed
// check that aborts, a sanitizer report, a kill by the test runner): a process
// of its own waits for the end of a pipe that only this process holds open.
inline void RemoveWhenTheProcessEnds(const std::string& folder) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        std::abort();
    }
    const pid_t pid = fork();
    if (pid < 0) {
        std::abort();
    }
    if (pid == 0) {
        // Only calls that are safe after a fork of a process with threads.
        close(ends[1]);
        for (int fd = 0; fd <= 2; ++fd) {
            close(fd);
        }
        (void)setsid();  // out of the runner's process group, whose kill is ours
        char byte = 0;
        while (read(ends[0], &byte, 1) != 0 && errno == EINTR) {
        }
        execl("/bin/rm", "rm", "-rf", "--", folder.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ends[0]);
    // The write end stays open, unseen, until the process is gone.
}

// The firmware of the process, started at the first use with its files in a
// folder under the temp folder; the folder goes when the process ends.
class Firmware {
public:
    static Firmware& Get() {
        static Firmware firmware;
        return firmware;
    }
    [[nodiscard]] const std::string& Folder() const { return folder_; }

private:
    Firmware() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ktv-usr-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        folder_ = pattern;
        RemoveWhenTheProcessEnds(folder_);
        if (QuillaneSetProgramPath((folder_ + "/ktv6").c_str()) != 0 || !qp::TheQuillaneApp().InitInstance()) {
            std::abort();
        }
        if (qp::TheDBService() == nullptr) {
            qp::DBModuleLoad();
            loaded_database_ = true;
        }
        // A first control makes the statics that its stop uses, so that they
        // are made before this object and still there when it goes.
        qp::CQuillaneCtrl::Create()->Release();
    }
    ~Firmware() {
        (void)qp::TheQuillaneApp().ExitInstance();
        if (loaded_database_) {
            qp::DBModuleUnload();
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string folder_;
    bool loaded_database_ = false;
};

// A progress window that remembers what it showed.
class RecordingProgress : public UsrProgress {
public:
    void Show() override {
        visible = true;
        values.clear();
    }
    void SetValue(int16_t p) override { values.push_back(p); }
    void RunMessageLoop() override { ++loops; }
    void Hide() override { visible = false; }

    bool visible = false;
    std::vector<int16_t> values;
    int loops = 0;
};

// One control whose data store, file manager and data search serve it, with
// the user-data events going to `files`.
class Control {
public:
    Control() : control_((Firmware::Get(), qp::CQuillaneCtrl::Create())) {
        sink_.On<qp::QuillaneEvent::DRLoadUserDataUpdate>([this](int16_t p) {
            if (files != nullptr) {
                files->DRLoadUserDataUpdate(p);
            }
        });
        sink_.On<qp::QuillaneEvent::DRLoadUserDataDone>([this](int32_t e) {
            if (files != nullptr) {
                files->DRLoadUserDataDone(e);
            }
        });
        sink_.On<qp::QuillaneEvent::DRSaveUserDataUpdate>([this](int16_t p) {
            if (files != nullptr) {
                files->DRSaveUserDataUpdate(p);
            }
        });
        sink_.On<qp::QuillaneEvent::DRSaveUserDataDone>([this](int32_t e) {
            ++save_done;
            last_save_error = e;
            if (files != nullptr) {
                files->DRSaveUserDataDone(e);
            }
        });
        (void)control_->Advise(&sink_, cookie_);
        (void)control_->SetClientSite(&site_);
        served = PumpUntil([] {
            for (const uint32_t module : {qp::kDSModule, qp::kFLModule, qp::kDBModule, qp::kDRModule}) {
                if (qp::TheComponentDirectory().DirectoryCountInstances(module) == 0) {
                    return false;
                }
            }
            return true;
        });
    }
    ~Control() {
        control_->FLSetDeviceFilename(2, "");
        (void)control_->Unadvise(cookie_);
        control_->Release();
    }
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    qp::IQuillane& operator*() const { return *control_; }
    qp::IQuillane* operator->() const { return control_; }

    ControlUsrFiles* files = nullptr;
    bool served = false;
    int save_done = 0;
    int32_t last_save_error = -1;

private:
    qp::CQuillaneCtrl* control_;
    qp::QuillaneEventSink sink_;
    platform::IOleClientSite site_;
    uint32_t cookie_ = 0;
};

}  // namespace ktv::usrtest
