// Two Echowalk launchers on one machine ("-q -d"), each its own process,
// pair through the hub: the first is the teacher, the second the student;
// the teacher starts an evaluation, its sound object appears on the
// student's side, the student walks to it, the trial is logged, and the
// teacher's voice (a tone at its microphone) reaches the student.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ewlauncher/ewsettings.h"
#include "hubserverfixture.h"
#include "test/ntestsupport.h"

namespace fs = std::filesystem;

namespace {

// Every entry of from as a link in to, but those named in skip.
void linkEntries(const fs::path& from, const fs::path& to, const std::vector<std::string>& skip) {
    fs::create_directories(to);
    for (const auto& e : fs::directory_iterator(from)) {
        const std::string name = e.path().filename().string();
        if (std::find(skip.begin(), skip.end(), name) != skip.end()) continue;
        fs::create_symlink(e.path(), to / name);
    }
}

// One second of a 440 Hz tone: 8000 Hz, 16-bit mono.
std::string toneWav() {
    const int rate = 8000, n = rate;
    std::string data;
    for (int i = 0; i < n; ++i) {
        const int16_t v = (int16_t)(9000.0 * std::sin(2.0 * M_PI * 440.0 * i / rate));
        data.push_back((char)(v & 0xff));
        data.push_back((char)((v >> 8) & 0xff));
    }
    std::string w = "RIFF";
    auto u32 = [&](uint32_t v) { for (int k = 0; k < 4; ++k) w.push_back((char)((v >> (8 * k)) & 0xff)); };
    auto u16 = [&](uint16_t v) { w.push_back((char)(v & 0xff)); w.push_back((char)(v >> 8)); };
    u32(36 + (uint32_t)data.size());
    w += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    w += "data";
    u32((uint32_t)data.size());
    return w + data;
}

// The last n lines of a file.
std::string tail(const std::string& file, size_t n) {
    std::vector<std::string> all;
    std::ifstream in(file);
    for (std::string l; std::getline(in, l);) all.push_back(l);
    std::string out;
    for (size_t i = all.size() > n ? all.size() - n : 0; i < all.size(); ++i) out += all[i] + "\n";
    return out;
}

std::vector<std::string> lines(const std::string& file) {
    std::vector<std::string> out;
    std::ifstream in(file);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

bool has(const std::vector<std::string>& l, const std::string& prefix) {
    for (const auto& s : l)
        if (s.rfind(prefix, 0) == 0) return true;
    return false;
}

std::string value(const std::vector<std::string>& l, const std::string& key) {
    for (const auto& s : l)
        if (s.rfind(key + " ", 0) == 0) return s.substr(key.size() + 1);
    return "";
}

TEST(EchowalkEndToEnd, TwoLaunchersPairAndRunATrial) {
    HubServerProcess hub(std::vector<std::pair<std::string, std::string>>{{"a", "a"}, {"b", "b"}});
    ASSERT_TRUE(hub.start()) << hub.log();

    // A home of the staged one, with this test's world: the room's
    // go.tcl, then the test's part (e2e_world.tcl).
    ntest::TempDir dir("ewe2e");
    const fs::path home = dir.path / "home";
    const fs::path stage = getenv("HX_HOME");
    const fs::path source = getenv("HX_SOURCE_DIR");
    // What a launcher run from the staged home left there (its settings,
    // run logs and instance lock) is this test's own.
    linkEntries(stage, home, {"apps", "data", "ew.cfg", "ew_runlog.txt", "ew_runlog2.txt", "hx-I_was_here_first.lock"});
    linkEntries(stage / "apps", home / "apps", {"echowalk"});
    linkEntries(stage / "apps" / "echowalk", home / "apps" / "echowalk", {"scripts"});
    linkEntries(stage / "apps" / "echowalk" / "scripts", home / "apps" / "echowalk" / "scripts", {"network.tcl"});
    const fs::path room = stage / "apps" / "echowalk" / "worlds" / "echoroom";
    const fs::path world = dir.path / "world";
    linkEntries(room, world, {"go.tcl"});
    // Each side gives up on a step whose event never comes after this
    // long in its world.
    ntest::writeFile((world / "go.tcl").string(),
                     "set ::e2e_ceiling " + std::to_string(ntest::ceiling(60)) + "\nsource {" +
                         (room / "go.tcl").string() + "}\nsource {" +
                         (source / "code/src/ewlauncher/test/e2e_world.tcl").string() + "}\n");
    ntest::writeFile((home / "apps/echowalk/scripts/network.tcl").string(),
                     "source {" + (stage / "apps/echowalk/scripts/network.tcl").string() + "}\n" +
                         "/sys/servers/file2.setassign world {" + world.string() + "/}\n");
    fs::create_directories(home / "data");
    {
        ewl::GlobalSettings g((home / "ew.cfg").string());
        ewl::resetGlobalSettings(g);
        g.setUseFullscreen(false);
        g.setUseHeadTracker(false);
        g.setHubAddress(hub.address());
        g.saveNow();
    }
    ntest::writeFile(dir.file("tone.wav"), toneWav());

    const std::string program = std::string(getenv("HX_STAGE_BIN")) + "/ewlauncher";
    std::map<std::string, std::string> env = {{"HX_HOME", home.string()},
                                              {"XDG_RUNTIME_DIR", home.string()},
                                              {"HX_GFX", "null"},
                                              {"HX_DIALOG", "headless"},
                                              {"HX_DIALOG_TRANSCRIPT", dir.file("teacher.transcript")},
                                              {"HX_CAPTURE", "fake:" + dir.file("tone.wav")}};
    pid_t teacher = -1, student = -1;
    ASSERT_EQ(ntest::runProcess({program, "-q", "-d"}, env, "", &teacher), 0);
    // The hub gives the roles by arrival: the second copy starts once the
    // first has logged in and become the teacher (a loaded machine could
    // otherwise let the second log in first, and the roles, names and
    // microphones would be the other way round).
    ASSERT_TRUE(ntest::waitUntil([&] { return fs::exists(home / "e2e_teacher.txt"); }, ntest::ceiling(60)))
        << tail((home / "ew_runlog.txt").string(), 40);
    env["HX_DIALOG_TRANSCRIPT"] = dir.file("student.transcript");
    env["HX_CAPTURE"] = "";
    ASSERT_EQ(ntest::runProcess({program, "-q", "-d"}, env, "", &student), 0);

    // Each ends by itself, at the latest at its world's ceiling.
    const int studentStatus = ntest::waitForExit(student, ntest::ceilingMs(90));
    const int teacherStatus = ntest::waitForExit(teacher, ntest::ceilingMs(30));
    if (studentStatus == -1) kill(student, SIGKILL), waitpid(student, nullptr, 0);
    if (teacherStatus == -1) kill(teacher, SIGKILL), waitpid(teacher, nullptr, 0);
    const auto t = lines((home / "e2e_teacher.txt").string());
    const auto s = lines((home / "e2e_student.txt").string());
    const std::string why = "teacher:\n" + ntest::readFile((home / "e2e_teacher.txt").string()) + "student:\n" +
                            ntest::readFile((home / "e2e_student.txt").string()) + "boxes:\n" +
                            ntest::readFile(dir.file("teacher.transcript")) +
                            ntest::readFile(dir.file("student.transcript")) + "hub:\n" + hub.log() +
                            "teacher's log:\n" + tail((home / "ew_runlog.txt").string(), 40) +
                            "student's log:\n" + tail((home / "ew_runlog2.txt").string(), 40);
    ASSERT_TRUE(WIFEXITED(studentStatus) && WEXITSTATUS(studentStatus) == 0) << why;
    ASSERT_TRUE(WIFEXITED(teacherStatus) && WEXITSTATUS(teacherStatus) == 0) << why;

    // Roles by arrival, paired, the teacher's object on the student's side.
    EXPECT_EQ(value(t, "role"), "teacher") << why;
    EXPECT_EQ(value(s, "role"), "student") << why;
    EXPECT_TRUE(has(t, "paired") && has(s, "paired")) << why;
    EXPECT_EQ(value(t, "placed"), "Cricket_00") << why;
    EXPECT_EQ(value(s, "object"), "Cricket_00") << why;
    // The student got there; the teacher saw it; both ended in order.
    EXPECT_TRUE(has(s, "reached")) << why;
    EXPECT_TRUE(has(t, "found")) << why;
    EXPECT_EQ(value(s, "end"), "ok") << why;
    EXPECT_EQ(value(t, "end"), "ok") << why;
    // The teacher's microphone was heard.
    EXPECT_GT(atoi(value(s, "voice").c_str()), 0) << why;
    std::printf("the student heard %s of the teacher's voice packets\n", value(s, "voice").c_str());
    // No error box on either side.
    EXPECT_EQ(ntest::readFile(dir.file("teacher.transcript")).find("box"), std::string::npos) << why;
    EXPECT_EQ(ntest::readFile(dir.file("student.transcript")).find("box"), std::string::npos) << why;

    // The student's trial log, with its one trial.
    std::string log;
    for (const auto& e : fs::recursive_directory_iterator(home / "data")) {
        if (!e.is_regular_file()) continue;
        const std::string text = ntest::readFile(e.path().string());
        if (text.find("<trial index='1'>") != std::string::npos) log = text;
    }
    ASSERT_FALSE(log.empty()) << why;
    EXPECT_NE(log.find("<student>b</student>"), std::string::npos) << log;
    EXPECT_NE(log.find("wayfinding_accuracy_percent"), std::string::npos) << log;
    EXPECT_NE(log.find("<stepset>"), std::string::npos) << log;
}

}  // namespace
