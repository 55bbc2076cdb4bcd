// The master map printed from the master-map window as the real control draws
// it over the demo map libraries: the page read back with the PDF tools and
// looked at as a picture.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QPrinter>
#include <QThread>
#include <filesystem>
#include <map>

#include "platform/forms/dialogs.h"
#include "platform/forms/event_loop.h"
#include "platform/forms/picture_box.h"
#include "platform/forms/timer.h"
#include "program/custommap/map_data.h"
#include "program/custommap/program_map_data.h"
#include "program/shell/general.h"
#include "program/shell/master_map_print.h"
#include "testsupport/process.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_dir.h"

namespace ktv {
namespace {

namespace fs = std::filesystem;

bool PumpUntil(const std::function<bool()>& done, int wait_ms = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > wait_ms) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

class MasterMapPrint : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"world_base.qm7", "world_detail.qm7", "us_detail.qm7"}) {
            const char* demo = std::getenv("QP_DEMO_MAPS");
            if (demo == nullptr || !fs::exists(std::string(demo) + "/" + name)) {
                GTEST_SKIP() << "no demo map " << name << " (made by ./test and ./run)";
            }
        }
        QP_REQUIRE_PROGRAM("pdftoppm");
        QP_REQUIRE_PROGRAM("pdftotext");
        Globals() = ProgramGlobals{};
        ASSERT_EQ(chmod(dir.Path().c_str(), 0700), 0);
        fs::create_directories(program + "/res");
        fs::create_directories(user);
        fs::copy_file(SHIPPED_DEFAULT_INI, program + "/default.ini");
        fs::copy_file(SHIPPED_MASTER_LIST, program + "/res/MasterList.txt");
        ASSERT_FALSE(UseMapDataFolder(std::getenv("QP_DEMO_MAPS")).empty());
        services.program_folder = program;
        services.user_folder = user;
        services.control_library = QUILLANE_LIBRARY;
        services.border_library = CARVEL_LIBRARY;
        services.SaveSettingsFile = [](const std::string&) {};
        services.End = [] {};
        map = std::make_shared<FrmPelorin>(CARVEL_LIBRARY);
        services.master_map = map;
        services.map_document = [this](FrmMain& main) {
            return MakeProgramMapData(main, CARVEL_LIBRARY, program + "/res");
        };
        services.ReadLibraries = [this] {
            if (auto* document = dynamic_cast<MapData*>(&main->TheMapData())) {
                (void)document->ReadLibraries();
            }
        };
        platform::InstallPostedMessagePump();
        pumping = true;
        main = std::make_unique<FrmMain>(services);
        main->MDIForm_Load();
        ASSERT_NE(main->Quillane().Control(), nullptr) << main->ControlError();
        platform::SystemPrinter().setOutputFormat(QPrinter::PdfFormat);
        platform::SystemPrinter().setOutputFileName(QString());
    }
    void TearDown() override {
        if (main) {
            (void)PumpUntil([this] { return Idle(); });
            main->close();
            main.reset();
        }
        map.reset();
        if (pumping) {
            platform::RemovePostedMessagePump();
        }
        platform::SystemPrinter().setOutputFileName(QString());
        Globals() = ProgramGlobals{};
    }
    bool Idle() const {
        return Globals().FirstFrameReady && !map->FrameInProgress && !map->tmrRedraw()->Enabled() &&
               map->CanvasHandle != -1;
    }

    testsupport::TempDir dir;
    testsupport::ScopedEnv config{"XDG_CONFIG_HOME", dir.File("config")};
    testsupport::ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.Path()};
    testsupport::ScopedEnv home{"HOME", dir.File("home")};
    std::string program = dir.File("program");
    std::string user = dir.File("user");
    platform::ScriptedDialogs dialogs;
    ShellServices services;
    std::shared_ptr<FrmPelorin> map;
    std::unique_ptr<FrmMain> main;
    bool pumping = false;
};

TEST_F(MasterMapPrint, TheMapAsShownWithItsScaleLine) {
    ASSERT_TRUE(PumpUntil([this] { return Idle(); })) << "the first frame";
    // Closer in, so that land and sea both fill the picture.
    map->btnZoom_Click(1);
    map->btnZoom_Click(1);
    ASSERT_TRUE(PumpUntil([this] { return Idle(); }));
    InstallMapPrint(*main, [this] { return MasterMapPicture(*map); });
    dialogs.asked.clear();
    main->RunCommand("mnuPrintMap");

    const std::string pdf = user + "/data/Master Map.pdf";
    ASSERT_TRUE(fs::exists(pdf));
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].text, "The master map was printed to the file\r\n" + pdf);
    const std::string text = testsupport::RunCommand({"pdftotext", "-layout", pdf, "-"}).out;
    const auto expected = MapScaleLine(map->cboZoomRange()->currentText().toStdString(), map->picMapView()->Width(),
                                       map->TheWindow()->DistanceUnits);
    ASSERT_TRUE(expected.has_value()) << map->cboZoomRange()->currentText().toStdString();
    EXPECT_NE(text.find(*expected), std::string::npos) << text;

    // The page as a picture: the map's colours below the text, many of them.
    const std::string stem = dir.File("master_map_print");
    ASSERT_EQ(testsupport::RunCommand({"pdftoppm", "-png", "-r", "100", "-singlefile", pdf, stem}).exit_code, 0);
    const QImage page(QString::fromStdString(stem + ".png"));
    ASSERT_FALSE(page.isNull());
    if (const char* out = std::getenv("QP_TEST_OUTPUT")) {
        page.save(QString::fromStdString(std::string(out) + "/master_map_print.png"));
    }
    std::map<QRgb, int> colours;
    int inked = 0;
    for (int y = 0; y < page.height() / 2; ++y) {
        for (int x = 0; x < page.width(); ++x) {
            const QRgb colour = page.pixel(x, y);
            ++colours[colour];
            inked += colour != qRgb(255, 255, 255) ? 1 : 0;
        }
    }
    EXPECT_GT(inked, page.width() * page.height() / 20) << "a map on the page";
    EXPECT_GT(colours.size(), 8u) << "land, water and lines";
}

}  // namespace
}  // namespace ktv
