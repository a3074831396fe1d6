// The FLTK backend in a real window: a screenshot checked at a few pixels,
// and real clicks and keys through xdotool.  Needs an X display (the shared
// Xvfb of the test run); without one the test skips itself.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dialog/ndialog.h"
#include "gfx/test/nxvfb.h"
#include "test/nwindowtest.h"
#include "test/ntestsupport.h"

// Puts dialogs in a real window and checks them from outside, with xdotool for pointer and keys
// and ImageMagick's import for screenshots. The dialogs run on the test's own thread, so they draw
// and take input only while nPumpDialogEvents is being called; the helpers therefore pump during
// every wait, even while a child process runs. Each test opens the FLTK layer, creates and shows
// its dialogs, pumps until they settle, finds the window by its title and then acts on it by id.
// Dialogs are destroyed before nDialogClose, and handlers are declared so that they outlive them.
extern char** environ;

namespace {

using ntest::Ppm;
using ntest::capture;
using ntest::readPpm;

// Runs a program while the dialogs keep running; false when it failed or
// took too long.  Its standard output goes to *out.
bool runPumping(const std::vector<std::string>& argv, std::string* out = nullptr, double timeoutS = 15) {
    // The output goes to a file, not a pipe: nobody reads while the child runs, and a full pipe
    // would block it. mkstemp fills in the X's, so the name is unique and is used again below for
    // reading and unlinking.
    char tmpl[] = "/tmp/hxfltkoutXXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fd, 1);
    // These pointers borrow the strings in argv, which must stay unchanged until the spawn
    // returns. The list has to end in a null pointer.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    // posix_spawnp searches PATH and returns an error number instead of setting errno, so 0 is the
    // only success.
    bool ok = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&fa);
    close(fd);
    if (ok) {
        auto start = std::chrono::steady_clock::now();
        int status = 0;
        for (;;) {
            // WNOHANG keeps the wait from blocking, because a tool such as import may need the
            // window to be drawn before it can finish.
            pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
                break;
            }
            if (std::chrono::steady_clock::now() - start > std::chrono::duration<double>(ntest::ceiling(timeoutS))) {
                kill(pid, SIGKILL);
                // SIGKILL cannot be ignored, so this blocking wait is short; it reaps the child so
                // that no zombie is left.
                waitpid(pid, &status, 0);
                ok = false;
                break;
            }
            nPumpDialogEvents();
            usleep(5000);
        }
    }
    // The output is copied after a failure or timeout too, which lets callers print it in their
    // messages. Only when the temporary file could not be made is *out left untouched.
    if (out) {
        std::ifstream f(tmpl);
        std::stringstream ss;
        ss << f.rdbuf();
        *out = ss.str();
    }
    unlink(tmpl);
    return ok;
}

void pumpFor(double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        nPumpDialogEvents();
        usleep(5000);
    }
}

template <class Pred>
bool pumpUntil(Pred p, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(ntest::ceiling(seconds));
    while (std::chrono::steady_clock::now() < end) {
        nPumpDialogEvents();
        if (p()) return true;
        usleep(5000);
    }
    // One last look after the deadline, so that a change arriving with the final pump, or a wait
    // of zero, still counts.
    return p();
}



// Compares red, green and blue separately and ignores the top byte. With 0xE01010 wanted, 0xD01820
// differs by 16, 8 and 16: near at the default 24, but not at 12.
bool near(uint32_t c, uint32_t want, int tol = 24) {
    for (int s = 0; s < 24; s += 8) {
        int a = (c >> s) & 0xFF, b = (want >> s) & 0xFF;
        if (abs(a - b) > tol) return false;
    }
    return true;
}

// Keeps notifications in order as text, such as "1019 edit" or "1 click". Whatever is neither a
// click nor an edit is recorded as " sel".
struct Recorder : nDialogHandler {
    std::vector<std::string> got;
    void OnCommand(nDialog& d, int id, nNotify n) override {
        got.push_back(std::to_string(id) + (n == nNotify::Clicked ? " click" : n == nNotify::EditChange ? " edit" : " sel"));
        (void)d;
    }
};

TEST(FltkDialog, RealWindowScreenshotAndInput) {
    hx_xvfb_display();  // the shared X server of the test run, when there is one
    std::string why;
    if (!nDisplayAvailable(&why)) GTEST_SKIP() << why;
    for (const char* tool : {"xdotool", "import"}) {
        if (system((std::string("command -v ") + tool + " >/dev/null").c_str()) != 0) GTEST_SKIP() << tool << " missing";
    }
    std::string err;
    ASSERT_TRUE(nDialogOpen(nDialogBackendKind::Fltk, &err)) << err;

    char dir[] = "/tmp/hxfltkXXXXXX";
    // mkdtemp rewrites dir in place, so the paths below can be built only after this.
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string bmp = std::string(dir) + "/red.bmp";
    nBmpImage red;
    red.width = 60;
    red.height = 40;
    for (int i = 0; i < 60 * 40; ++i) red.rgb.insert(red.rgb.end(), {0xE0, 0x10, 0x10});
    ASSERT_TRUE(nSaveBmp(bmp, red));

    // Positions here are in the template's own units, not pixels, so the checks below ask
    // GetControlRect for the real places. The picture control takes the bitmap's path as its text,
    // which is why the file is saved first.
    const nDlgTemplate t = {"shot", "Dialog Layer Test", 200, 120, {
        {-1, nCtl::GroupBox, "Thumbnail", 4, 4, 60, 50},
        {1027, nCtl::Picture, bmp, 10, 16, 40, 30},
        {1019, nCtl::Edit, "", 80, 10, 60, 12, nStyle::UpperCase, 4},
        {1015, nCtl::DropDown, "", 80, 28, 60, 60},
        {1042, nCtl::Trackbar, "", 80, 46, 110, 20},
        {1024, nCtl::StatusLine, "Welcome to the @dialog layer", 10, 74, 180, 10, nStyle::Sunken},
        {nIdOk, nCtl::DefButton, "OK", 80, 96, 50, 14},
        {nIdCancel, nCtl::Button, "Cancel", 140, 96, 50, 14}}};
    Recorder rec;
    nDialog* d = nCreateDialog(t, &rec);
    ASSERT_NE(d, nullptr);
    d->ListAdd(1015, "Red");
    d->ListAdd(1015, "Blue/Green & more");
    d->ListSelect(1015, 0);
    d->TrackSetRange(1042, 0, 70);
    d->TrackAddTick(1042, 50);
    d->TrackSetPos(1042, 50);
    d->ShowWindow();
    pumpFor(0.3);

    std::string ids;
    // --sync makes xdotool wait until a matching window is visible, which can happen only while
    // the dialog is pumped. The ^ and $ keep out windows that merely contain the title.
    ASSERT_TRUE(runPumping({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Dialog Layer Test$"}, &ids)) << ids;
    // xdotool prints one window id per line; the first is taken.
    std::string win = ids.substr(0, ids.find('\n'));
    ASSERT_FALSE(win.empty());
    pumpFor(0.2);

    std::string shot = std::string(dir) + "/shot.ppm";
    ASSERT_TRUE(runPumping({"import", "-window", win, "-depth", "8", shot}));
    Ppm img;
    ASSERT_TRUE(readPpm(shot, img));
    // The screenshot must have exactly the dialog's size, since control rectangles are used
    // directly as pixel positions in it.
    nRect b = d->GetBounds();
    EXPECT_EQ(img.w, b.w);
    EXPECT_EQ(img.h, b.h);
    nRect pic = d->GetControlRect(1027);
    EXPECT_EQ(pic.w, 60);  // at the bitmap's own size
    // This point and the next lie 5 pixels in from opposite corners of the 60 by 40 picture, so a
    // cropped or shifted bitmap would miss one of them.
    EXPECT_TRUE(near(img.at(pic.x + 5, pic.y + 5), 0xE01010)) << std::hex << img.at(pic.x + 5, pic.y + 5);
    EXPECT_TRUE(near(img.at(pic.x + 55, pic.y + 35), 0xE01010));
    // Just outside the picture: the window's grey, not red.
    uint32_t bg = img.at(b.w - 3, 3);
    EXPECT_FALSE(near(bg, 0xE01010)) << std::hex << bg;
    // Multiplying the red byte by 0x010101 copies it into all three channels, for example 0xC0 to
    // 0xC0C0C0. The check passes when green and blue are within 12 of red.
    EXPECT_TRUE(near(bg, (bg >> 16) * 0x010101, 12)) << std::hex << bg;  // grey
    // The status line's text is drawn (dark pixels in its box).
    nRect st = d->GetControlRect(1024);
    // Counts pixels whose red is below 80. The loops stop at the image's edge, so a box reaching
    // past it is not read outside the image.
    int dark = 0;
    for (int y = st.y; y < st.y + st.h && y < img.h; ++y)
        for (int x = st.x; x < st.x + st.w && x < img.w; ++x)
            if (((img.at(x, y) >> 16) & 0xFF) < 80) ++dark;
    EXPECT_GT(dark, 20);

    // Real input: type into the upper-case field, then click OK.
    nRect ed = d->GetControlRect(1019);
    // One xdotool call moves, clicks to give the field the focus, then types. Five keys go into a
    // field limited to 4 characters, so "ab1cd" must end as "AB1C".
    ASSERT_TRUE(runPumping({"xdotool", "mousemove", "--window", win, std::to_string(ed.x + 5), std::to_string(ed.y + 5),
                            "click", "1", "type", "--delay", "20", "ab1cd"}));
    // xdotool can exit before the dialog has handled its events, so the result is polled for.
    EXPECT_TRUE(pumpUntil([&] { return d->GetText(1019) == "AB1C"; }, 3)) << d->GetText(1019);
    nRect ok = d->GetControlRect(nIdOk);
    ASSERT_TRUE(runPumping({"xdotool", "mousemove", "--window", win, std::to_string(ok.x + ok.w / 2),
                            std::to_string(ok.y + ok.h / 2), "click", "1"}));
    EXPECT_TRUE(pumpUntil([&] { return !rec.got.empty() && rec.got.back() == "1 click"; }, 3));
    ASSERT_FALSE(rec.got.empty());
    // The first entry being the edit also shows that filling the list and setting the trackbar
    // from code notified nobody.
    EXPECT_EQ(rec.got.front(), "1019 edit");

    // Timers run in the real loop too.
    int ticks = 0;
    struct Ticker : nDialogHandler {
        int* n;
        void OnTimer(nDialog&, int) override { ++*n; }
    } ticker;
    // A local struct cannot capture ticks, so it gets a pointer, set before the timer can fire.
    ticker.n = &ticks;
    nDialog* td = nCreateDialog(nDlgTemplate{"ticker", "Ticker", 50, 20, {}}, &ticker);
    td->SetTimer(1, 10);
    EXPECT_TRUE(pumpUntil([&] { return ticks >= 5; }, 3));

    td->Destroy();
    d->Destroy();
    nDialogClose();
    // rmdir removes only an empty directory, so both files go first.
    unlink(bmp.c_str());
    unlink(shot.c_str());
    rmdir(dir);
}

// A label whose text changes while it is shown is drawn as the same text
// drawn once on a fresh dialog: the old text does not show through.
TEST(FltkDialog, AChangedLabelLooksLikeAFreshOne) {
    hx_xvfb_display();
    std::string why;
    if (!nDisplayAvailable(&why)) GTEST_SKIP() << why;
    if (system("command -v xdotool >/dev/null && command -v import >/dev/null") != 0)
        GTEST_SKIP() << "xdotool or import missing";
    std::string err;
    ASSERT_TRUE(nDialogOpen(nDialogBackendKind::Fltk, &err)) << err;
    char dir[] = "/tmp/hxfltkXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);

    // Holds both texts of one label, so that the changed and the fresh dialog are built from the
    // same rows.
    struct Label {
        int id;
        nCtl kind;
        unsigned style;
        std::string first, then;
    };
    const std::vector<Label> labels = {
        {1023, nCtl::Static, nStyle::Plain,
         "The user name you have chosen is already in use by another user.  Please enter a new name",
         "Sorry, the new name you just entered is also in use.  Please enter another name"},
        {1045, nCtl::Static, nStyle::Plain, "Adjust Axis Location: -0.75 ft.", "Adjust Axis Location: -0.50 ft."},
        {1024, nCtl::StatusLine, nStyle::Center, "Saving settings...", "Encrypting data..."},
        {1031, nCtl::StatusLine, nStyle::Sunken | nStyle::Center, "Could not connect to server.", "Ready."},
    };
    // Both dialogs get the same layout, differing only in title and texts. Rows of height 20 start
    // at 6, 28, 50 and 72, so the last ends at 92, inside the height of 100.
    auto makeTemplate = [&](const char* title, bool first) {
        nDlgTemplate t{"relabel", title, 200, 100, {}};
        int y = 6;
        for (const Label& l : labels) {
            t.controls.push_back({l.id, l.kind, first ? l.first : l.then, 6, y, 188, 20, l.style});
            y += 22;
        }
        return t;
    };
    // Photographs a dialog's window; false when it cannot be found.
    auto photograph = [&](const char* title, Ppm& img) {
        std::string ids;
        if (!runPumping({"xdotool", "search", "--sync", "--onlyvisible", "--name", std::string("^") + title + "$"}, &ids))
            return false;
        std::string win = ids.substr(0, ids.find('\n'));
        // Gives the window time to finish drawing, since being visible does not mean being
        // painted.
        pumpFor(0.3);
        std::string shot = std::string(dir) + "/" + std::to_string(getpid()) + ".ppm";
        bool ok = runPumping({"import", "-window", win, "-depth", "8", shot}) && readPpm(shot, img);
        unlink(shot.c_str());
        return ok;
    };

    nDialogHandler plain;
    nDialog* changed = nCreateDialog(makeTemplate("Changed Labels", true), &plain);
    ASSERT_NE(changed, nullptr);
    changed->ShowWindow();
    pumpFor(0.3);
    Ppm before;
    ASSERT_TRUE(photograph("Changed Labels", before));  // the first texts are on the screen
    // The texts change while the window is on the screen, after the first picture, so the old
    // letters really were drawn and could remain.
    for (const Label& l : labels) changed->SetText(l.id, l.then);
    pumpFor(0.3);
    Ppm after;
    ASSERT_TRUE(photograph("Changed Labels", after));

    nDialog* fresh = nCreateDialog(makeTemplate("Fresh Labels", false), &plain);
    ASSERT_NE(fresh, nullptr);
    fresh->ShowWindow();
    pumpFor(0.3);
    Ppm once;
    ASSERT_TRUE(photograph("Fresh Labels", once));

    for (const Label& l : labels) {
        nRect r = changed->GetControlRect(l.id);
        // Equal rectangles are what makes comparing the same x and y in two windows meaningful.
        ASSERT_EQ(r, fresh->GetControlRect(l.id));
        // differ compares the changed label with the fresh one and must be 0. changedByText
        // compares the old text with the fresh one and must be large, or the first check would
        // pass even if nothing had been redrawn.
        int differ = 0, changedByText = 0;
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x) {
                if (!near(after.at(x, y), once.at(x, y), 8)) ++differ;
                if (!near(before.at(x, y), once.at(x, y), 8)) ++changedByText;
            }
        EXPECT_EQ(differ, 0) << "label " << l.id << ": the old text shows through";
        EXPECT_GT(changedByText, 20) << "label " << l.id << ": the two texts look alike";
    }
    fresh->Destroy();
    changed->Destroy();
    nDialogClose();
    rmdir(dir);
}

// The person's own pointer passing over a dialog that waits behind another
// (disabled by a modal box, or minimised where no window manager hides it)
// is ordinary use: nothing is reported.
TEST(FltkDialog, ThePointerOverAnInactiveDialogIsNoError) {
    hx_xvfb_display();
    std::string why;
    if (!nDisplayAvailable(&why)) GTEST_SKIP() << why;
    if (system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool missing";
    std::string err;
    ASSERT_TRUE(nDialogOpen(nDialogBackendKind::Fltk, &err)) << err;
    // The lambdas below capture nothing, so they convert to this plain function pointer.
    struct Case {
        const char* how;
        void (*make)(nDialog&);
    };
    const Case cases[] = {
        {"disabled", [](nDialog& d) { d.EnableWindow(false); }},
        {"minimised", [](nDialog& d) { d.Minimize(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        const std::string title = std::string("Waiting Dialog ") + c.how;
        nDialog* d = nCreateDialog(nDlgTemplate{"waiting", title, 160, 80, {
            {nIdOk, nCtl::DefButton, "OK", 50, 50, 50, 14}}}, nullptr);
        ASSERT_NE(d, nullptr);
        d->ShowWindow();
        pumpFor(0.3);
        std::string ids;
        ASSERT_TRUE(runPumping({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + title + "$"}, &ids)) << ids;
        const std::string win = ids.substr(0, ids.find('\n'));
        // The window is looked up before this step because --onlyvisible might not find it once
        // minimised.
        c.make(*d);
        pumpFor(0.2);
        // Capturing starts only now, so messages from creating or disabling the dialog do not
        // count, and each case has its own log.
        ntest::LogCapture log;
        // Three separate moves send several pointer events across the window instead of one.
        for (int x : {20, 60, 100})
            ASSERT_TRUE(runPumping({"xdotool", "mousemove", "--window", win, std::to_string(x), "30"}));
        pumpFor(0.3);
        EXPECT_EQ(log.text().find("WARN dialog"), std::string::npos) << log.text();
        d->Destroy();
        // Lets the destroyed window go before the next case opens its own.
        pumpFor(0.1);
    }
    nDialogClose();
}

}  // namespace
