// The control as a host program meets it: the shared library registered in the
// registration store, loaded, asked for a control through its class factory,
// with every firmware task and codec row it brings installed by itself; and two
// such programs linked over loopback TCP seeing each other appear.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/automation/quillane_app.h"
#include "control/automation/quillane_dispatch.h"
#include "platform/automation/automation_module.h"
#include "platform/automation/registration_store.h"
#include "platform/automation/tests/registration_store_probe.h"
#include "platform/window/modal_dialog.h"
#include "testsupport/child_process.h"
#include "testsupport/program_files.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_host/test_host_process.h"

namespace qp {
namespace {

// The modules whose codec rows the subsystems in this tree bring: the kernel's,
// the component directory, the map database, the data search, the data
// store, the file manager, the graphics library (no messages), the network
// server, the plotter, the resource manager, and the unit modules' clients
// (alarm, sound, module 7, general manager, GPS, keys, menus, navigation,
// modules 13 and 21, serial, sonar, test, window system, window framework,
// event generator): every module.
constexpr uint32_t kExpectedCodecRows = (1u << 26) - 1;
// Every task of the table runs its own subsystem: no stand-in is left.
constexpr uint32_t kExpectedStandIns = 0;

// A function of the loaded control's library by its symbol, null when the
// library has none; the library stays loaded while a control is.
template <typename Function>
Function* LibraryFunction(const char* symbol) {
    void* handle = dlopen(QUILLANE_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return nullptr;
    }
    auto* function = reinterpret_cast<Function*>(dlsym(handle, symbol));
    dlclose(handle);
    return function;
}

// What the loaded firmware has: bit m set for each module m with a codec row,
// bit r for each task row r that would run a stand-in. Read through the
// library's own export, so that it is the library's tables and not a copy of
// them linked into the test.
struct FirmwareInventory {
    uint32_t codec_row_mask = 0;
    uint32_t stand_in_task_mask = 0;
};

[[nodiscard]] bool ReadInventory(FirmwareInventory& inventory) {
    auto* read = LibraryFunction<decltype(QuillaneFirmwareInventory)>("QuillaneFirmwareInventory");
    return read != nullptr && read(&inventory.codec_row_mask, &inventory.stand_in_task_mask) == 0;
}

// The control's files go to the test's folder: the test names itself as a
// program there, as the program names its own folder to the control, with the
// library loaded as a host's loader loads it (it stays loaded).
class LoadedControl : public ::testing::Test {
protected:
    void SetUp() override {
        void* library = dlopen(QUILLANE_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        ASSERT_NE(library, nullptr) << dlerror();
        auto* set_program_path = LibraryFunction<int32_t(const char*)>("QuillaneSetProgramPath");
        dlclose(library);
        ASSERT_NE(set_program_path, nullptr);
        ASSERT_EQ(set_program_path(dir.File("ktv6").c_str()), 0);
    }

    // The library registers itself, as its installer has it do.
    static void Register() {
        std::string error;
        std::unique_ptr<platform::AutomationModule> m = platform::AutomationModule::Load(QUILLANE_LIBRARY, error);
        ASSERT_TRUE(m) << error;
        ASSERT_EQ(m->RegisterServer(), platform::S_OK);
    }
    // Unregistered, it leaves nothing of its own in the store.
    static void UnregisterLeavingNothing() {
        std::string error;
        ASSERT_EQ(platform::AutomationModule::Load(QUILLANE_LIBRARY, error)->UnregisterServer(), platform::S_OK);
        platform::RegistrationStore store;
        ASSERT_TRUE(store.Load());
        EXPECT_TRUE(platform::RegistrationStoreProbe::Entries(store).empty());
    }

    testsupport::TempDir dir;
    testsupport::ScopedEnv config{"XDG_CONFIG_HOME", dir.Path()};
};

TEST_F(LoadedControl, RegistersLoadsAndInstallsItsFirmwareByItself) {
    std::string error;
    ASSERT_NO_FATAL_FAILURE(Register());
    platform::RegistrationStore store;
    ASSERT_TRUE(store.Load());
    EXPECT_EQ(store.Get(platform::ProgIdKey(kQuillaneProgId)).value_or(""), CLSID_QuillaneCtrl);
    EXPECT_EQ(store.Get(platform::ClassServerKey(CLSID_QuillaneCtrl)).value_or(""), QUILLANE_LIBRARY);
    EXPECT_EQ(store.Get(platform::TypeLibKey(LIBID_QUILLANELib, "1.0")).value_or(""), QUILLANE_LIBRARY);
    // Every class registered can be made: a host that finds a ProgID must be
    // able to create what it names.
    for (const auto& [key, value] : platform::RegistrationStoreProbe::Entries(store)) {
        if (!key.starts_with("ProgID:")) {
            continue;
        }
        std::string made_id;
        std::unique_ptr<platform::AutomationModule> maker =
            platform::LoadModuleForProgId(key.substr(7), made_id, error);
        ASSERT_TRUE(maker) << error;
        void* made = nullptr;
        EXPECT_EQ(maker->CreateInstance(made_id, platform::IID_IUnknown, &made), platform::S_OK) << key;
        if (made != nullptr) {
            static_cast<platform::IUnknown*>(made)->Release();
        }
    }

    std::string class_id;
    std::unique_ptr<platform::AutomationModule> m = platform::LoadModuleForProgId(kQuillaneProgId, class_id, error);
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(m->CanUnloadNow(), platform::S_OK);
    void* p = nullptr;
    EXPECT_EQ(m->CreateInstance("{00000000-0000-0000-0000-00000000BEEF}", IID__DQuillane, &p),
              platform::CLASS_E_CLASSNOTAVAILABLE);
    ASSERT_EQ(m->CreateInstance(class_id, IID__DQuillane, &p), platform::S_OK);
    auto* control = static_cast<IQuillane*>(p);
    EXPECT_EQ(m->CanUnloadNow(), platform::S_FALSE);
    EXPECT_EQ(control->GetCurrentHost(), 0);
    Variant result;
    ASSERT_EQ(control->Invoke(223, {}, &result), platform::S_OK);
    EXPECT_EQ(result.I2Value(), 0);

    FirmwareInventory got;
    ASSERT_TRUE(ReadInventory(got));
    EXPECT_EQ(got.codec_row_mask, kExpectedCodecRows);
    EXPECT_EQ(got.stand_in_task_mask, kExpectedStandIns);

    control->Release();
    EXPECT_EQ(m->CanUnloadNow(), platform::S_OK);
    m.reset();
    UnregisterLeavingNothing();
}

// A container's Properties verb shows the control's one page, "General": one
// static text and no settings, whichever button closes it. The page's class is
// registered beside the control's, under its own name.
TEST_F(LoadedControl, ThePropertiesVerbShowsThePageRegisteredBesideTheControl) {
    std::string error;
    ASSERT_NO_FATAL_FAILURE(Register());
    platform::RegistrationStore store;
    ASSERT_TRUE(store.Load());
    EXPECT_EQ(store.Get(platform::ProgIdKey(kQuillanePropPageProgId)).value_or(""), CLSID_QuillanePropPage);
    EXPECT_EQ(store.Get(platform::ClassNameKey(CLSID_QuillanePropPage)).value_or(""), "Quillane Property Page");
    EXPECT_EQ(store.Get(platform::ClassServerKey(CLSID_QuillanePropPage)).value_or(""), QUILLANE_LIBRARY);

    std::string class_id;
    std::unique_ptr<platform::AutomationModule> m = platform::LoadModuleForProgId(kQuillaneProgId, class_id, error);
    ASSERT_TRUE(m) << error;
    void* p = nullptr;
    ASSERT_EQ(m->CreateInstance(class_id, IID__DQuillane, &p), platform::S_OK);
    auto* control = static_cast<IQuillane*>(p);
    std::vector<platform::DialogTemplate> shown;
    for (const int32_t answer : {platform::IDOK, platform::IDCANCEL}) {
        platform::SetModalDialogRunner([&](const platform::DialogTemplate& d) {
            shown.push_back(d);
            return answer;
        });
        EXPECT_EQ(control->DoVerb(platform::OLEIVERB_PROPERTIES), platform::S_OK);
    }
    platform::SetModalDialogRunner({});
    EXPECT_EQ(control->DoVerb(0), platform::E_NOTIMPL) << "no other verb";
    ASSERT_EQ(shown.size(), 2u);
    const platform::DialogTemplate& page = shown[0];
    EXPECT_EQ(page.id, 200);
    EXPECT_EQ(page.caption, "General");
    ASSERT_EQ(page.texts.size(), 1u);
    EXPECT_FALSE(page.texts[0].empty());
    EXPECT_FALSE(page.has_icon);
    ASSERT_EQ(page.buttons.size(), 2u);
    EXPECT_EQ(page.buttons[0].text, "OK");
    EXPECT_EQ(page.buttons[0].answer, platform::IDOK);
    EXPECT_EQ(page.buttons[1].text, "Cancel");
    EXPECT_EQ(page.buttons[1].answer, platform::IDCANCEL);
    control->Release();
    EXPECT_EQ(m->CanUnloadNow(), platform::S_OK) << "the page went with its frame";
    m.reset();
    UnregisterLeavingNothing();
}

TEST_F(LoadedControl, TwoProgramsLinkedOverLoopbackSeeEachOthersNewHost) {
    ASSERT_NO_FATAL_FAILURE(Register());
    testsupport::ChildProcess a, b;
    testsupport::TempDir a_dir, b_dir;
    ASSERT_TRUE(
        a.Start({QUILLANE_CONTAINER, a_dir.File("ktv6")}, {"XDG_CONFIG_HOME=" + dir.Path(), "HOME=" + a_dir.Path()}));
    ASSERT_TRUE(
        b.Start({QUILLANE_CONTAINER, b_dir.File("ktv6")}, {"XDG_CONFIG_HOME=" + dir.Path(), "HOME=" + b_dir.Path()}));
    ASSERT_EQ(a.ReadLine(60000).value_or(""), "ready");
    ASSERT_EQ(b.ReadLine(60000).value_or(""), "ready");
    ASSERT_EQ(a.Ask("subscribe"), "ok");
    ASSERT_EQ(b.Ask("subscribe"), "ok");
    const std::string a_listen = a.Ask("listen");
    const std::string b_listen = b.Ask("listen");
    ASSERT_EQ(b_listen.rfind("ok ", 0), 0u) << b_listen;
    ASSERT_EQ(a_listen.rfind("ok ", 0), 0u) << a_listen;
    ASSERT_EQ(a.Ask("connect " + b_listen.substr(3)), "ok");
    EXPECT_EQ(a.Ask("wait-new-hosts 1", 40000), "ok 1");
    EXPECT_EQ(b.Ask("wait-new-hosts 1", 40000), "ok 1");
    EXPECT_EQ(a.Ask("select 1"), "ok 1");
    EXPECT_EQ(a.Ask("current"), "ok 1");
    EXPECT_EQ(b.Ask("current"), "ok 0");
    for (testsupport::ChildProcess* p : {&a, &b}) {
        p->Send("quit");
        EXPECT_EQ(p->ReadLine(30000).value_or(""), "unloaded");
        EXPECT_EQ(p->Wait(30000), 0);
    }
}

TEST_F(LoadedControl, AUnitOverLoopbackShowsAWindowThroughTheProgram) {
    ASSERT_NO_FATAL_FAILURE(Register());
    testsupport::ChildProcess program;
    testsupport::TempDir program_dir;
    ASSERT_TRUE(program.Start({QUILLANE_CONTAINER, program_dir.File("ktv6")},
                              {"XDG_CONFIG_HOME=" + dir.Path(), "HOME=" + program_dir.Path()}));
    ASSERT_EQ(program.ReadLine(60000).value_or(""), "ready");
    testhost::TestHostProcess unit;
    ASSERT_TRUE(unit.Start(QUILLANE_WINDOW_UNIT));
    // The unit connects to the program; each sends over its own connection.
    ASSERT_EQ(program.Ask("subscribe"), "ok");
    const std::string listening = program.Ask("listen");
    ASSERT_EQ(listening.rfind("ok ", 0), 0u) << listening;
    ASSERT_NE(unit.Listen(), 0);
    ASSERT_EQ(unit.Ask("connect " + listening.substr(3)), "ok");
    ASSERT_EQ(program.Ask("wait-new-hosts 1", 40000), "ok 1");
    ASSERT_EQ(program.Ask("select 1"), "ok 1");
    ASSERT_EQ(program.Ask("windows 700"), "ok");
    std::string owner = "none";
    for (int i = 0; i < 200 && owner == "none"; ++i) {
        ASSERT_EQ(program.Ask("register 11 12 13"), "ok");
        owner = unit.Ask("owner");
    }
    EXPECT_EQ(owner, "ok 11 12 13 10 20 300 200 16");

    ASSERT_TRUE(unit.Send("create 0 11 12 13 1 2 30 40"));
    const std::string created = program.Ask("wait-window-events 1", 40000);
    EXPECT_EQ(unit.Reply(), "ok 0 0");
    ASSERT_EQ(created.rfind("ok create ", 0), 0u) << created;
    // The canvas slot is the program's to draw in; the first free one.
    EXPECT_EQ(created, "ok create 0 11 12 13 1 2 30 40");
    EXPECT_EQ(unit.Ask("command 0 9"), "ok 0");
    EXPECT_EQ(program.Ask("wait-window-events 2", 40000), "ok create 0 11 12 13 1 2 30 40;command 700 9");
    EXPECT_EQ(unit.Ask("drop 0"), "ok");
    EXPECT_EQ(program.Ask("wait-window-events 3", 40000), "ok create 0 11 12 13 1 2 30 40;command 700 9;delete 700");

    EXPECT_EQ(unit.Quit(), 0);
    program.Send("quit");
    EXPECT_EQ(program.ReadLine(30000).value_or(""), "unloaded");
    EXPECT_EQ(program.Wait(30000), 0);
}

}  // namespace
}  // namespace qp
