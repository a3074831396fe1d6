// Pitchvane's render and input handlers: the lesson in the main loop,
// saving the graph as a bitmap, the listener's camera, and the click on
// the splash screen that opens the product's page.

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "os/nos.h"
#include "pvtest.h"

using namespace pvtest;

namespace {

using ntest::LogCapture;
namespace fs = std::filesystem;

// Runs the lesson frame by frame against a recording graphics server and a clock set by hand, so
// that screenshots, log lines and positions can be compared exactly. The base fixture adds the
// render handler and the lesson to the shared Pitchvane world; a test calls StartSingleStep, sets
// the time and then steps. Script procedures append their names to ::lines, which shows a test
// what a step called. The splash fixture puts a splash window and a recording browser on top and
// sends clicks through the input server.
class PitchvaneLoopTest : public PitchvaneTest {
protected:
    void SetUp() override {
        PitchvaneTest::SetUp();
        // These procedures only note their names, so a test sees which of them a step called and
        // in what order.
        run("set ::lines {}\n"
            "proc setup_graph {} { lappend ::lines setup_graph }\n"
            "proc show_save_error {} { lappend ::lines show_save_error }");
        // The cursor starts hidden: a test that finds it active afterwards knows that the step
        // switched it on.
        node<n3DNode>("n3dnode", "/usr/share/gui/cursor")->SetActive(false);
        // The recording server stands in for one that draws.
        gfx->backend = "gl";
        loop = make<pvRenderHandler>("pvrenderhandler", "/observer");
        app = make<pvApp>("pvapp", "/app");
    }
    // One iteration; the procedures it ran.
    std::string iteration() {
        // Emptied first, so the returned list holds this step's calls alone, for example
        // "setup_graph show_save_error".
        run("set ::lines {}");
        EXPECT_TRUE(loop->RenderSingleStep());
        return run("set ::lines");
    }
    std::vector<std::string> screenshots() {
        std::vector<std::string> out;
        // A recorded call is one line of text; "Screenshot " has 11 characters, so what follows
        // them is the file's path.
        for (const auto& c : gfx->GetCalls())
            if (c.rfind("Screenshot ", 0) == 0) out.push_back(c.substr(11));
        return out;
    }
    bool cursorActive() { return static_cast<n3DNode*>(kernel->Lookup("/usr/share/gui/cursor"))->GetActive(); }

    pvRenderHandler* loop = nullptr;
    pvApp* app = nullptr;
};

TEST_F(PitchvaneLoopTest, TheLoopStartsAndRunsTheLesson) {
    LogCapture log;
    EXPECT_FLOAT_EQ(app->getVehicleSpeed(), 20.0f);
    // Set before the loop starts, to show that starting keeps it and does not go back to 20.
    app->setVehicleSpeed(5.0f);
    loop->StartSingleStep();
    EXPECT_TRUE(log.contains("pvApp::start()\n"));
    EXPECT_FLOAT_EQ(app->getVehicleSpeed(), 5.0f) << "the speed set before the loop stays";
    EXPECT_EQ(app->getChannel(), channels->GenChannel("vehicle_anim"));
    // The trial starts at 1.0 and the step runs at 3.0, which gives the 2.0 s elapsed below.
    time->SetTime(1.0);
    run("/app.toggletrial");
    time->SetTime(3.0);
    iteration();
    EXPECT_NEAR(app->getElapsed(), 2.0, 1e-9);
    EXPECT_FLOAT_EQ(channels->GetChannel1f(app->getChannel()), app->scalePosition(-15.0f)) << "at 5 m/s";
    EXPECT_FALSE(graph->getPlot(0).empty());
}

// A trial that the first heartbeat starts (before the input handler has
// placed the camera) is labelled with the settings it runs with.
TEST_F(PitchvaneLoopTest, ATrialStartedByTheFirstHeartbeatShowsItsOwnSettings) {
    // The legend's texts are given apart from the numbers because the fraction is cut: 7.5 must
    // read "7", not "8".
    struct Case {
        float speed, distance;
        const char* legendSpeed;
        const char* legendDistance;
    };
    // Counts trials over both cases, as the second trial fills the next legend row, plot1.
    int plot = 0;
    for (const Case& c : {Case{50.0f, 4.0f, "50", "4"}, Case{7.5f, 12.0f, "7", "12"}}) {
        SCOPED_TRACE(c.legendSpeed);
        app->setVehicleSpeed(c.speed);
        in->setDistance(c.distance);
        // Only the first beat toggles; a second toggle would end the trial again.
        run("set ::beats 0\nproc beat {t} { if {[incr ::beats] == 1} { /app.toggletrial } }");
        loop->setHeartBeatFunc("beat");
        loop->StartSingleStep();
        time->SetTime(1.0 + plot);
        iteration();
        ASSERT_TRUE(app->isTrialRunning());
        const std::string row = "/usr/share/gui/graph_win/legend/plot" + std::to_string(plot);
        EXPECT_EQ(label(row + "/speed/value/widget"), c.legendSpeed);
        EXPECT_EQ(label(row + "/dist/value/widget"), c.legendDistance);
        EXPECT_EQ(label(row + "/freq/value/widget"), "440");
        EXPECT_FLOAT_EQ(app->getVehicleSpeed(), c.speed) << "the curve runs at the same speed";
        // Ends this trial, so that the toggle in the next case starts a new one.
        app->toggleTrial();
        ++plot;
    }
}

TEST_F(PitchvaneLoopTest, SaveGraphWritesTheNextFrameIntoGraphs) {
    loop->StartSingleStep();
    gfx->SetClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    // The command only leaves a request; the picture is taken in the next step.
    run("/observer.savegraph run3");
    EXPECT_TRUE(loop->isSaveRequested());
    gfx->ClearCalls();
    // setup_graph without show_save_error is the mark of a save that went through.
    EXPECT_EQ(iteration(), "setup_graph");
    const std::string file = home.slash() + "graphs/run3.bmp";
    EXPECT_EQ(screenshots(), std::vector<std::string>{file});
    ASSERT_TRUE(fs::exists(file)) << "the graphs folder is made when missing";
    std::string bmp = ntest::readFile(file);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_TRUE(cursorActive());
    EXPECT_FALSE(loop->isSaveRequested());
    // Once only.
    gfx->ClearCalls();
    EXPECT_EQ(iteration(), "");
    EXPECT_TRUE(screenshots().empty());
}

TEST_F(PitchvaneLoopTest, AFailedOrRefusedSaveShowsTheError) {
    loop->StartSingleStep();
    // Made beforehand because fs::is_empty below throws on a missing folder.
    fs::create_directories(home.path / "graphs");
    // A folder that cannot be made (a file stands in its way), whoever runs.
    ntest::writeFile(home.file("blocked"), "");
    // The field tried separates a name or backend refused beforehand from a picture that was
    // attempted and could not be written.
    struct Case {
        const char* name;
        std::string graph;
        const char* folder;   // the graphs: assign
        const char* backend;  // the graphics server's
        bool tried;           // a screenshot was attempted
    };
    // Each row spoils one thing, the folder, the name or the backend, and keeps the other two
    // good, so the error has one cause.
    const Case cases[] = {
        {"a folder that cannot be written", "run4", "home:blocked/graphs/", "gl", true},
        {"a path", "../run4", "home:graphs/", "gl", false},
        {"a folder inside", "a/b", "home:graphs/", "gl", false},
        {"a blank", "my run", "home:graphs/", "gl", false},
        {"an extension", "run.bmp", "home:graphs/", "gl", false},
        {"nothing", "", "home:graphs/", "gl", false},
        {"a line break", "run\nx", "home:graphs/", "gl", false},
        // Headless: the picture would be blank.
        {"nothing drawn", "run4", "home:graphs/", "null", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // Backend and folder are set anew in each round, since the row before may have left
        // others.
        gfx->backend = c.backend;
        kernel->GetFileServer()->SetAssign("graphs", c.folder);
        static_cast<n3DNode*>(kernel->Lookup("/usr/share/gui/cursor"))->SetActive(false);
        // The direct call hands over blanks, line breaks and the empty name unchanged; in a script
        // line Tcl would split them.
        loop->saveGraph(c.graph);
        gfx->ClearCalls();
        EXPECT_EQ(iteration(), "setup_graph show_save_error");
        EXPECT_TRUE(cursorActive());
        EXPECT_EQ(screenshots().size(), c.tried ? 1u : 0u);
        if (!c.tried) {
            EXPECT_TRUE(log.contains("WARN pvrenderhandler/")) << log.text();
        } else {
            // The console says why the picture could not be written.
            EXPECT_TRUE(log.contains("blocked/graphs/run4.bmp not written: ")) << log.text();
            // The system's text for a path that leads through a plain file, here "blocked".
            EXPECT_TRUE(log.contains("Not a directory")) << log.text();
        }
        // Made a std::string because comparing two char pointers would compare addresses.
        if (std::string(c.backend) == "null") {
            EXPECT_TRUE(log.contains("graph \"run4\" not saved: nothing is drawn without a display")) << log.text();
        }
        EXPECT_TRUE(fs::is_empty(home.path / "graphs"));
        // Where "../run4" would land when taken from the graphs folder.
        EXPECT_FALSE(fs::exists(home.path / "run4.bmp"));
    }
    for (const char* ok : {"run_4", "Trial-2", "A"}) EXPECT_TRUE(pvRenderHandler::isGraphName(ok)) << ok;
}

TEST_F(PitchvaneLoopTest, TheListenersCameraIsTheHandlersMatrix) {
    // The camera node takes the handler's matrix on trigger, so each change below needs one before
    // it is checked.
    in->trigger();
    EXPECT_EQ(camera->GetM().pos_component(), vector3(0.0f, 1.0f, 4.0f));
    EXPECT_EQ(camera->GetM().z_component(), vector3(0.0f, 0.0f, 1.0f)) << "facing -z";
    run("/sys/handlers/input.setdistance 12");
    in->trigger();
    EXPECT_EQ(camera->GetM().pos_component(), vector3(0.0f, 1.0f, 12.0f));
    run("/sys/handlers/input.setcamlock true");
    EXPECT_TRUE(in->getCamLock());
    // The reset brings the distance back from 12 to 4 although the camera lock is on.
    run("/sys/handlers/input.resetcam");
    in->trigger();
    EXPECT_EQ(camera->GetM().pos_component(), vector3(0.0f, 1.0f, 4.0f));
}

// A stand-in browser: writes its arguments, one per line, into a file.
class SplashClickTest : public PitchvaneLoopTest {
protected:
    void SetUp() override {
        PitchvaneLoopTest::SetUp();
        out = home.file("opened.txt");
        std::string browser = home.file("browser.sh");
        // The script writes to a .tmp name and renames it when done, so opened() never reads a
        // half-written file.
        ntest::writeFile(browser, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + out + ".tmp' && mv '" + out + ".tmp' '" +
                                      out + "'\n");
        chmod(browser.c_str(), 0755);
        // The command line for opening a page; "%1" marks the place of the page.
        nRegSetValue(nRegRoot::ClassesRoot, "htmlfile\\shell\\open\\command", "\"" + browser + "\" \"%1\"");
        splash = makeSplash();
        splash->show();
        gui->render();
    }
    void TearDown() override {
        // Removes the browser entry, which points into this test's own folder.
        nRegReset();
        PitchvaneLoopTest::TearDown();
    }
    // The cursor to (x, y), a left click, a frame of the handler.
    void clickAt(float x, float y, int button = 0) {
        // Turns GUI coordinates (-1 to 1, y up) into the mouse's (0 to 1, y down): (0.2, 0.1)
        // becomes (0.6, 0.45).
        input->PutMouseMove(0, 0, (x + 1.0f) / 2.0f, (1.0f - y) / 2.0f);
        // The move is handled and drawn before the button events are queued, so the click meets
        // the cursor at its new place.
        in->handleInput();
        gui->render();
        input->PutButton(N_INPUT_BUTTON_DOWN, button);
        input->PutButton(N_INPUT_BUTTON_UP, button);
        in->handleInput();
        in->trigger();
        gui->render();
    }
    // What the browser was given, waiting a moment for it to run.
    std::string opened(int waitMs) {
        // Ends as soon as the file exists; when nothing opens, the whole wait passes and the text
        // read is empty.
        ntest::waitUntil([&] { return fs::exists(out); }, ntest::ceiling(waitMs / 1000.0));
        return ntest::readFile(out);
    }

    std::string out;
    hxwWindow* splash = nullptr;
};

TEST_F(SplashClickTest, AClickInTheMiddleOpensTheProductPage) {
    LogCapture log;
    // Right of the splash's middle: the place is logged, but the page opens only for the later
    // click at (0.2, 0.1).
    clickAt(0.6f, 0.1f);
    EXPECT_TRUE(log.contains("pvInputHandler::processEvents()  0.600000  0.100000\n")) << log.text();
    clickAt(0.2f, -0.45f, 1);
    clickAt(0.2f, 0.1f);
    EXPECT_TRUE(log.contains("pvInputHandler::processEvents()  0.200000  0.100000\n")) << log.text();
    EXPECT_EQ(opened(3000), home.slash() + "apps/pitchvane/about.html\n");
    EXPECT_FALSE(log.contains("0.200000  -0.450000")) << "the right button is no click";
}

TEST_F(SplashClickTest, NothingOpensOutsideTheMiddleOrWithoutTheSplash) {
    // Just beyond the half width of 0.5; the next click is just below the half height.
    clickAt(0.6f, 0.0f);
    clickAt(0.0f, -0.55f);
    splash->hide();
    gui->render();
    clickAt(0.0f, 0.0f);
    // One wait covers all three clicks, the last of them in the middle but with the splash hidden.
    EXPECT_EQ(opened(300), "");

    // Another page, named by the script; any text is one argument.
    splash->show();
    // The braces keep Tcl from replacing $x and from ending the command at the semicolon.
    run("/sys/handlers/input.seturl {https://example.invalid/lesson?a=1&b=$x; rm -rf x}");
    clickAt(0.0f, 0.0f);
    EXPECT_EQ(opened(3000), "https://example.invalid/lesson?a=1&b=$x; rm -rf x\n");
}

}  // namespace
