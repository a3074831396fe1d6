#ifndef TARVEL_TEST_H
#define TARVEL_TEST_H
// Shared fixture of the research data servers' tests: a kernel with the Tcl
// script server, a home folder of its own, a manual clock (UTC), and
// procedures standing in for the objects the servers' script lines reach
// ("/observer.stop" and the others), which note each call.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "enginetest.h"
#include "file/nfileserver2.h"
#include "hxdataserver.h"
#include "testutil.h"

namespace tarveltest {

using namespace hxtest;

// A body matrix at (x, z) turned by ry degrees (the engine's y rotation:
// 0 faces north, -90 east).
inline matrix44 chairAt(float x, float z, float ry = 0.0f) {
    matrix44 m;
    float a = ry * (float)M_PI / 180.0f;
    float c = std::cos(a), s = std::sin(a);
    m.set(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, x, 0, z, 1);
    return m;
}

class TarvelTest : public EngineTest {
protected:
    void SetUp() override {
        useUtc();
        EngineTest::SetUp();
        kernel->GetFileServer()->SetHomeAssigns(home.str());
        // The script lines of the servers land here.
        run("set ::calls {}");
        for (const char* p : {"/observer.stop", "/usr/share/scene/avmodel/compass.setactive",
                              "/usr/share/gui/gui_prompt/widget.hide"})
            run(std::string("proc ") + p + " {args} {lappend ::calls [concat [lindex [info level 0] 0] $args]}");
    }
    template <class T>
    T* make(const char* className) {
        auto* s = static_cast<T*>(kernel->New(className, "/sys/servers/data"));
        s->getLogger()->setClock(&clock);
        return s;
    }
    // The script lines run since the last look, one per entry.
    std::vector<std::string> calls() {
        std::string list = run("join $::calls \\n");
        run("set ::calls {}");
        std::vector<std::string> out;
        size_t start = 0;
        while (start < list.size()) {
            size_t nl = list.find('\n', start);
            if (nl == std::string::npos) nl = list.size();
            out.push_back(list.substr(start, nl - start));
            start = nl + 1;
        }
        return out;
    }
    // The one log file in the data folder, whole.
    std::string onlyLog() {
        std::vector<std::string> names = listDir(home.path / "data");
        EXPECT_EQ(names.size(), 1u);
        return names.empty() ? std::string() : readFile((home.path / "data" / names[0]).string());
    }
    std::vector<std::string> logNames() { return listDir(home.path / "data"); }
    // The server at /sys/servers/data deleted in the middle of a trial: only
    // endLog closes a trial, so its log keeps no summary and no closing
    // element and reads as unfinished.
    void expectDeletingLeavesTheLogUnfinished() {
        run("delete /sys/servers/data");
        const std::string log = onlyLog();
        EXPECT_NE(log.find("<Sample>"), std::string::npos) << log;
        EXPECT_EQ(log.find("<User_Logout>"), std::string::npos) << log;
        EXPECT_EQ(log.find("</data>"), std::string::npos) << log;
    }

    TempDir home{"tarvel"};
    hxManualClock clock{utc(2024, 3, 5, 14, 7, 9), 250};
};

}  // namespace tarveltest

#endif
