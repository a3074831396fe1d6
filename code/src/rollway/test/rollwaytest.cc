/*
 * Gives each test a throwaway home folder built from the staged one that HX_HOME names, and runs
 * the program against it inside the test process. SetUp builds the folder, the helpers then change
 * users, settings and files below it, and run starts the program with the options that point
 * there. What happened is read back from the settings file, from the dialog transcript, or from a
 * call log that a replacement net.tcl writes. The program object outlives run, so a test can still
 * send it Tcl lines until TearDown destroys it.
 */
#include "rollwaytest.h"

#include <sys/stat.h>
#include <tcl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "hxmisc/persistentsettings.h"
#include "rollway/shared/globalsettings.h"
#include "rollway/shared/passwordfile.h"
#include "script/nscriptserver.h"

namespace fs = std::filesystem;

void RollwayTest::SetUp() {
    // The recording procedures are written and read with Tcl's list rules.
    Tcl_FindExecutable(nullptr);
    HeadlessTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so it has to be checked
    // before tmp is used.
    if (HasFatalFailure()) return;
    const char* stage = getenv("HX_HOME");
    ASSERT_TRUE(stage && *stage) << "HX_HOME names the staged home";
    stageHome = stage;
    startDir = fs::current_path().string();
    home = tmp.str();
    makeHome({});
    options.home = home;
}

void RollwayTest::TearDown() {
    // The program goes first, while the base fixture it ran under is still standing.
    program.reset();
    HeadlessTest::TearDown();
    // The program changes the working directory.  The home folder goes
    // with the fixture.
    std::error_code ec;
    fs::current_path(startDir, ec);
}

// Can be called again on the same home: the listed folders are rebuilt and the users in them are
// lost, while loose files such as a transcript stay.
void RollwayTest::makeHome(const HomeOptions& o) {
    std::error_code ec;
    // remove_all deletes a symbolic link itself and not its target, so the staged home keeps its
    // files. Without this step the link calls below would throw on names that already exist.
    for (const char* d : {"apps", "avatars", "fonts", "gui", "sounds", "worlds", "users", "scripts"})
        fs::remove_all(fs::path(home) / d, ec);
    for (const char* d : {"fonts", "gui", "sounds"}) fs::create_directory_symlink(fs::path(stageHome) / d, fs::path(home) / d);
    // apps/rollway is a real folder: the configuration program is started
    // there and finds the home two levels up.
    fs::create_directories(fs::path(home) / "apps" / "rollway");
    for (const char* d : {"scripts", "images"})
        fs::create_directory_symlink(fs::path(stageHome) / "apps" / "rollway" / d, fs::path(home) / "apps" / "rollway" / d);
    // An own folder starts empty for the test to fill. Through the link, a write below worlds
    // would land in the staged home.
    if (o.ownWorlds)
        fs::create_directory(fs::path(home) / "worlds");
    else
        fs::create_directory_symlink(fs::path(stageHome) / "worlds", fs::path(home) / "worlds");
    if (o.ownAvatars)
        fs::create_directory(fs::path(home) / "avatars");
    else
        fs::create_directory_symlink(fs::path(stageHome) / "avatars", fs::path(home) / "avatars");
    // The procedure libraries are copied: tests replace net.tcl.
    fs::copy(fs::path(stageHome) / "scripts", fs::path(home) / "scripts", fs::copy_options::recursive);
    fs::create_directory(fs::path(home) / "users");
    if (o.guest) fs::create_directory(fs::path(home) / "users" / "guest");
    // The settings the configuration program writes, without sound (no
    // sound device in tests).
    {
        GlobalSettings g(home + "/globalSettings");
        g.reset();
        g.setSoundEnabled(false);
    }
}

// The assertion ends only this helper; the calling test runs on with the failure recorded.
void RollwayTest::addUser(const std::string& name, const std::string& password) {
    fs::path folder = fs::path(home) / "users" / name;
    fs::create_directories(folder);
    ASSERT_TRUE(writePasswordFile(folder.string(), password, kDefaultPasswordKey));
}

// Loads before setting so that saving keeps the other keys. If the file can't be loaded, it starts
// from empty settings.
void RollwayTest::setGlobal(const std::string& key, const std::string& value) {
    PersistentSettings s;
    s.setFilename(home + "/globalSettings");
    try {
        s.load();
    } catch (const FileException&) {
    }
    s.setValue(key, value);
    s.save();
}

// Missing file and missing key give different marker texts, so a failed comparison shows which it
// was and an empty value stays distinct from both.
std::string RollwayTest::getGlobal(const std::string& key) {
    PersistentSettings s;
    s.setFilename(home + "/globalSettings");
    try {
        s.load();
    } catch (const FileException&) {
        return "<no file>";
    }
    return s.keyExists(key) ? s.getValue(key) : "<no key>";
}

void RollwayTest::writeFile(const std::string& relPath, const std::string& text) {
    fs::path p = fs::path(home) / relPath;
    fs::create_directories(p.parent_path());
    ntest::writeFile(p.string(), text);
}

std::string RollwayTest::readFile(const std::string& relPath) { return ntest::readFile(home + "/" + relPath); }

// lstat looks at the link itself, so a link whose target is gone still counts as existing.
bool RollwayTest::exists(const std::string& relPath) {
    struct stat st;
    return lstat((home + "/" + relPath).c_str(), &st) == 0;
}

namespace {

// Quotes words so that Tcl reads them back unchanged: the two words "a b" and "" become {a b} {}.
// The text belongs to the list object, so it is copied before the reference is dropped.
std::string tclList(const std::vector<std::string>& words) {
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(list);
    for (const auto& w : words) Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(w.c_str(), (int)w.size()));
    std::string s = Tcl_GetString(list);
    Tcl_DecrRefCount(list);
    return s;
}

}  // namespace

// Each login or sendfile call uses up one answer. With login answers 3 and 0, the first login
// returns 3 and leaves the state alone, the second returns 0 and goes online. The answer "wait"
// blocks until net::ack_login is written: 9 is returned as it is, any other value counts as 0.
// Once the answers run out, login returns an empty string and sendfile returns 0.
void RollwayTest::useRecordingNet(const std::vector<std::string>& loginAnswers,
                                  const std::vector<std::string>& sendAnswers) {
    std::string script = "namespace eval net {\n"
                         "    variable state offline\n"
                         "    variable wv_connect 0\n"
                         "    variable ack_login 0\n"
                         "    variable answers [list " + tclList(loginAnswers) + "]\n"
                         "    variable sendanswers [list " + tclList(sendAnswers) + "]\n"
                         "    variable callsfile [lindex [list " + tclList({home + "/netcalls.txt"}) + "] 0]\n"
                         "}\n";
    // The log is opened and closed for every call, so it can be read while the program is still
    // running.
    script += R"(
proc net::record {args} {
    set f [open $net::callsfile a]
    fconfigure $f -encoding utf-8
    puts $f $args
    close $f
}
proc net::next {var} {
    upvar #0 net::$var list
    set a [lindex $list 0]
    set list [lrange $list 1 end]
    return $a
}
proc net::setctrladdress {host port} { net::record net::setctrladdress $host $port; return "" }
proc net::connect {} {
    net::record net::connect
    set net::state connected
    return 0
}
proc net::login {name password} {
    net::record net::login $name $password
    set a [net::next answers]
    if {$a eq "wait"} {
        set net::ack_login 0
        vwait net::ack_login
        if {$net::ack_login == 9} {return 9}
        set a 0
    }
    if {$a eq "0"} {set net::state online}
    return $a
}
proc net::createuser {name password} { net::record net::createuser $name $password; return 0 }
proc net::logout {} { net::record net::logout; set net::state offline; return 0 }
proc net::infoUsers {} { net::record net::infoUsers; return "" }
proc net::setJoinVars {world avatar colour gender} { net::record net::setJoinVars $world $avatar $colour $gender; return "" }
proc net::infoPositions {} { net::record net::infoPositions; return "" }
proc net::leave {} { net::record net::leave; return 0 }
proc net::sendfile {file user} {
    net::record net::sendfile $file $user
    set a [net::next sendanswers]
    if {$a eq ""} {set a 0}
    return $a
}
)";
    writeFile("scripts/net.tcl", script);
}

// An empty procName returns all calls. Each call is one line holding a Tcl list, so recorded
// arguments must not contain line breaks.
std::vector<std::vector<std::string>> RollwayTest::netCalls(const std::string& procName) {
    std::vector<std::vector<std::string>> calls;
    std::istringstream in(readFile("netcalls.txt"));
    std::string line;
    while (std::getline(in, line)) {
        int n = 0;
        const char** words = nullptr;
        if (Tcl_SplitList(nullptr, line.c_str(), &n, &words) != TCL_OK) {
            ADD_FAILURE() << "not a list: " << line;
            continue;
        }
        std::vector<std::string> call(words, words + n);
        // Tcl_SplitList puts the array and its strings in one block, so one free is enough, after
        // the words are copied.
        Tcl_Free((char*)words);
        if (procName.empty() || (!call.empty() && call[0] == procName)) calls.push_back(call);
    }
    return calls;
}

// Options must be set before this call. On a second run the new program is constructed before the
// old one is destroyed.
int RollwayTest::run(const std::vector<std::string>& args) {
    program = std::make_unique<Rollway>(options);
    return program->run(args);
}

// Gives an empty string when there is no program or it has no script server.
std::string RollwayTest::tcl(const std::string& line) {
    std::string r;
    if (program && program->getScriptServer()) program->getScriptServer()->Run(line, r);
    return r;
}

std::vector<std::string> RollwayTest::boxes() {
    std::vector<std::string> out;
    for (const auto& b : h->Boxes()) out.push_back(b.title + ": " + b.text);
    return out;
}

// Keeps transcript order and repeats, so a test can check the sequence of messages on one line.
std::vector<std::string> RollwayTest::statusTexts(const std::string& dialog, int id) {
    std::vector<std::string> out;
    for (const auto& e : h->Transcript())
        if (e.kind == nTranscriptEntry::StatusLine && e.dialog == dialog && e.id == id) out.push_back(e.text);
    return out;
}
