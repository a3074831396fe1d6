// The program scripts' command lines (drive.tcl, the applications' go.tcl
// and local.tcl, the demos), read by the one option reader
// (home:scripts/options.tcl): what a script cannot use is refused at once
// with one line and exit status 2, an unknown option with the usage, and
// -help prints the usage; nothing starts first (headless, a refused run
// that started would run on).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test/ntestsupport.h"

namespace {

// Starts the engine shell on one program script at a time and judges the run by its exit status
// and what it wrote to standard output and standard error. runScript does the work for both tests:
// it starts the process, waits for it up to a ceiling, then hands back a ScriptRun with the status
// and both texts. The first test walks a table of unusable values, and the second walks a table of
// programs and runs each twice, once with a bogus option and once with -help. No state passes from
// one run to the next, so rows can be added or reordered freely.
struct ScriptRun {
    int status;  // -1: still running at the ceiling (then killed)
    std::string out, err;
};

// hxsh SCRIPT ARGS..., headless, with a ceiling.
ScriptRun runScript(const std::string& script, const std::vector<std::string>& args) {
    // A fresh folder for each run keeps one script's output out of the next one's; it has to stay
    // in scope until both files have been read into strings.
    ntest::TempDir dir("scriptopts");
    // The word "sh" becomes $0, so the two file names land in $1 and $2, and shift 2 leaves just
    // the hxsh command in "$@". The exec replaces the small shell with hxsh, so the pid waited
    // for, and killed at the ceiling, is the engine's own. HX_STAGE_BIN and HX_HOME must both be
    // set, as a std::string cannot be built from a null pointer.
    std::vector<std::string> argv = {"/bin/sh", "-c", "out=$1 err=$2; shift 2; exec \"$@\" > \"$out\" 2> \"$err\"",
                                     "sh", dir.file("out"), dir.file("err"),
                                     std::string(getenv("HX_STAGE_BIN")) + "/hxsh",
                                     std::string(getenv("HX_HOME")) + "/" + script};
    // Each argument stays a separate word and is never parsed by the shell, so values with spaces
    // or odd characters reach the script as the table has them.
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = -1;
    ScriptRun r;
    r.status = ntest::runProcess(argv, {{"HX_GFX", "null"}}, "", &pid);
    // The process is waited for only when the start gave 0; any other start result is kept as the
    // status, and pid is then not used.
    if (r.status == 0) r.status = ntest::finishProcess(pid, ntest::ceilingMs(60));
    // Read only after the wait, since a script still running could have written just part of its
    // message.
    r.out = ntest::readFile(dir.file("out"));
    r.err = ntest::readFile(dir.file("err"));
    return r;
}

struct Case {
    const char* script;
    std::vector<std::string> args;
    // Compared as a prefix, so a row may stop early: "pitchvane: -distance 1e300 refused" leaves
    // out the range that another row already spells out.
    const char* line;  // standard error's first line
};

TEST(ScriptOptions, WhatAScriptCannotUseIsRefusedWithOneLine) {
    // The values probe different ways past a check: words, numbers too large for a float (1e300),
    // and nan, which compares false with both ends of a range. A seed of 1e3 is refused although
    // it equals 1000, because a whole number has to be written in digits. For sound_pan, -3 must
    // be read as a bad SECONDS and not as an unknown option.
    const Case cases[] = {
        // Pitchvane: the lesson's ranges.
        {"apps/pitchvane/go.tcl", {"-frames", "abc"}, "pitchvane: -frames abc refused: it must be a whole number, 0 or more"},
        {"apps/pitchvane/go.tcl", {"-speed", "1e300"},
         "pitchvane: -speed 1e300 refused: it must be a number from -323 to 323 (m/s, at most 95% of the speed of sound)"},
        {"apps/pitchvane/go.tcl", {"-speed", "5000"}, "pitchvane: -speed 5000 refused: it must be a number from -323 to 323"},
        {"apps/pitchvane/go.tcl", {"-freq", "1e10"},
         "pitchvane: -freq 1e10 refused: it must be a number from 20 to 20000 (Hz, what people hear)"},
        {"apps/pitchvane/go.tcl", {"-freq", "1e-50"}, "pitchvane: -freq 1e-50 refused: it must be a number from 20 to 20000"},
        {"apps/pitchvane/go.tcl", {"-freq", "nan"}, "pitchvane: -freq nan refused: it must be a number from 20 to 20000"},
        {"apps/pitchvane/go.tcl", {"-distance", "3e9"}, "pitchvane: -distance 3e9 refused: it must be a number from 0 to 500 (m)"},
        {"apps/pitchvane/go.tcl", {"-distance", "1e300"}, "pitchvane: -distance 1e300 refused"},
        {"apps/pitchvane/go.tcl", {"-trial", "abc"}, "pitchvane: -trial abc refused: it must be a whole number, 1 or more"},
        {"apps/pitchvane/go.tcl", {"-save", "foo"},
         "pitchvane: -save foo refused: it must be NAME@FRAME: NAME of letters, digits, _ and -, FRAME from 1"},
        {"apps/pitchvane/go.tcl", {"-save", "../x@5"}, "pitchvane: -save ../x@5 refused"},
        // Curbwalk: the road and its traffic.
        {"apps/curbwalk/go.tcl", {"-frames", "abc"}, "curbwalk: -frames abc refused: it must be a whole number, 0 or more"},
        {"apps/curbwalk/go.tcl", {"-lanes", "0"}, "curbwalk: -lanes 0 refused: it must be 2 or 4"},
        {"apps/curbwalk/go.tcl", {"-lanes", "abc"}, "curbwalk: -lanes abc refused: it must be 2 or 4"},
        {"apps/curbwalk/go.tcl", {"-lanes"}, "curbwalk: -lanes needs a value"},
        {"apps/curbwalk/go.tcl", {"-seed", "abc"}, "curbwalk: -seed abc refused: it must be a whole number from 0 to 2147483647"},
        {"apps/curbwalk/go.tcl", {"-seed", "1e3"}, "curbwalk: -seed 1e3 refused: it must be a whole number"},
        {"apps/curbwalk/go.tcl", {"-camheight", "abc"}, "curbwalk: -camheight abc refused: it must be a number from -100 to 100 (feet)"},
        {"apps/curbwalk/go.tcl", {"-keys", "up@x"},
         "curbwalk: -keys up@x refused: it must be a list of KEY@FRAME or KEY@FROM-TO, frames from 1, TO after FROM"},
        {"apps/curbwalk/go.tcl", {"-keys", "up@9-3"}, "curbwalk: -keys up@9-3 refused"},
        {"apps/curbwalk/go.tcl", {"-speed", "1e300"}, "curbwalk: -speed 1e300 refused: it must be a number from 0 to 600 (mph)"},
        {"apps/curbwalk/go.tcl", {"-amount", "1e38"}, "curbwalk: -amount 1e38 refused: it must be a number above 0, at most 100 (a lane)"},
        {"apps/curbwalk/go.tcl", {"-amount", "1e-30"}, "curbwalk: -amount 1e-30 refused: so little traffic that no vehicle would ever come"},
        // Echowalk in one window.
        {"apps/echowalk/local.tcl", {"-autopilot", "abc"}, "echowalk: -autopilot abc refused: it must be a whole number from 0 to 1000"},
        {"apps/echowalk/local.tcl", {"-frames", "-5"}, "echowalk: -frames -5 refused: it must be a whole number, 0 or more"},
        // Driving without the main program.
        {"apps/rollway/scripts/drive.tcl", {"-level", "9"}, "drive.tcl: -level 9 refused: it must be a whole number from 1 to 5"},
        {"apps/rollway/scripts/drive.tcl", {"-speed", "2"}, "drive.tcl: -speed 2 refused: it must be a number from 0.5 to 1.2"},
        {"apps/rollway/scripts/drive.tcl", {"-seconds", "abc"}, "drive.tcl: -seconds abc refused: it must be a number, 0 or more"},
        {"apps/rollway/scripts/drive.tcl", {"-roller", "1"}, "drive.tcl: -roller 1 refused: it must be two numbers, \"LIN ANG\""},
        {"apps/rollway/scripts/drive.tcl", {"-console", "maybe"}, "drive.tcl: -console maybe refused: it must be 1 or 0"},
        // The demos.
        {"demos/scene.tcl", {"-frames", "abc"}, "scene: -frames abc refused: it must be a whole number, 0 or more"},
        {"demos/showroom.tcl", {"-frames", "1.5"}, "showroom: -frames 1.5 refused: it must be a whole number, 0 or more"},
        {"demos/showroom.tcl", {"-keys", "2@"}, "showroom: -keys 2@ refused"},
        {"demos/gui.tcl", {"-frames", "abc"}, "gui: -frames abc refused: it must be a whole number, 0 or more"},
        {"demos/sound_pan.tcl", {"-3"}, "sound_pan: SECONDS -3 refused: it must be a number above 0, at most 3600"},
        {"demos/tone.tcl", {"abc"}, "tone: SECONDS abc refused: it must be a number above 0, at most 3600"},
        {"demos/tone.tcl", {"1", "x.wav", "extra"}, "tone: unexpected argument extra"},
    };
    for (const Case& c : cases) {
        std::string shown = c.script;
        for (const auto& a : c.args) shown += " " + a;
        // Names the whole command in a failure, because many rows share one script.
        SCOPED_TRACE(shown);
        ScriptRun r = runScript(c.script, c.args);
        // A script that accepted the value and ran on shows up here as -1, not 2.
        EXPECT_EQ(r.status, 2) << r.err << r.out;
        // With no newline in the text, find gives npos and substr keeps all of it. Searching
        // backwards from position 0 can match only at the very start, so a warning printed before
        // the refusal fails the row.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')).rfind(c.line, 0), 0u) << r.err;
    }
}

// An option no script knows: the line and the usage; -help: the usage on
// standard output, status 0.  Every program script, with its options and
// their ranges.
TEST(ScriptOptions, UnknownOptionsGiveTheUsageAndHelpPrintsIt) {
    struct Program {
        const char* script;
        const char* name;
        const char* option;  // one of its options, as the usage lists it
    };
    // The name is what the script calls itself in its messages, which the path does not always
    // show: two of the programs are both started from a go.tcl.
    const Program programs[] = {
        {"apps/pitchvane/go.tcl", "pitchvane", "-distance M"},
        {"apps/curbwalk/go.tcl", "curbwalk", "-lanes 2|4"},
        {"apps/echowalk/local.tcl", "echowalk", "-autopilot N"},
        {"apps/rollway/scripts/drive.tcl", "drive.tcl", "-level 1..5"},
        {"demos/scene.tcl", "scene", "-frames N"},
        {"demos/showroom.tcl", "showroom", "-keys {KEY@F ...}"},
        {"demos/gui.tcl", "gui", "-click"},
        {"demos/sound_pan.tcl", "sound_pan", "SECONDS"},
        {"demos/tone.tcl", "tone", "RECORD.wav"},
    };
    for (const Program& p : programs) {
        SCOPED_TRACE(p.script);
        ScriptRun bogus = runScript(p.script, {"--bogus", "1"});
        EXPECT_EQ(bogus.status, 2) << bogus.err;
        // The match runs across the line break, so the usage must follow the refusal directly,
        // with nothing before or between them.
        EXPECT_EQ(bogus.err.rfind(std::string(p.name) + ": unknown option --bogus\nusage: hxsh ", 0), 0u) << bogus.err;
        ScriptRun help = runScript(p.script, {"-help"});
        EXPECT_EQ(help.status, 0) << help.err;
        EXPECT_EQ(help.out.rfind("usage: hxsh ", 0), 0u) << help.out;
        // The line break and two spaces before the option, and the space after it, tie the match
        // to the start of an entry in the usage list; a mention inside another option's
        // description does not count, nor does a longer word that merely begins the same.
        EXPECT_NE(help.out.find("\n  " + std::string(p.option) + " "), std::string::npos) << help.out;
    }
}

}  // namespace
