// The data server's share of a driving tick (sampleTick: odometer, score,
// levels) and of a collision episode (the record written and flushed), and
// of a frame (renderLabels with an info window whose labels are unchanged).
// Goal: a few microseconds per tick, so the 10 ms budget is untouched.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "file/nfileserver2.h"
#include "kernel/nkernelserver.h"
#include "rwdataserver.h"
#include "rwnodes/rwlandmarkinformation.h"
#include "script/ntclserver.h"

namespace {

class Label : public nRoot {};
// Ignores the text, so the timings leave out what a real widget would spend on it.
void settext(void*, nCmd*) {}
// Registers the class under nroot with a single command, added between BeginCmds and EndCmds.
bool labelInit(nClass* cl, nKernelServer* ks) {
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    cl->AddCmd("v_settext_s", N_FOURCC('S', 'T', 'X', 'T'), settext);
    cl->EndCmds();
    return true;
}
void* labelNew() { return n_new_object<Label>(); }

// A data server with a started log, a user, a world and seven info labels, under a home directory
// of its own. Each benchmark makes one before its loop, so setup and teardown are not timed.
struct Fixture {
    std::string home;
    nKernelServer* kernel = nullptr;
    rwDataServer* data = nullptr;

    Fixture() {
        // The process id keeps simultaneous runs apart; the trailing slash is needed because names
        // are appended directly.
        home = "/tmp/rwdata_bench_" + std::to_string(getpid()) + "/";
        std::filesystem::create_directories(home + "worlds");
        FILE* f = fopen((home + "worlds/landmarks").c_str(), "w");
        if (f) {
            // The key before the equals sign is the world name set below.
            fputs("yard=fountain|gate|corridor\n", f);
            fclose(f);
        }
        kernel = new nKernelServer;
        kernel->New("ntclserver", "/sys/servers/script", "nroot");
        kernel->GetFileServer()->SetHomeAssigns(home);
        // The class has to be registered before the loop below creates objects of it.
        kernel->AddModule("benchlabel", labelInit, nullptr, labelNew);
        for (const char* n : {"world", "user", "time", "speed", "level", "score", "landmarks"}) {
            std::string path = std::string("/usr/share/gui/infowindow/lbl_") + n + "/lbl_data/widget";
            kernel->New("benchlabel", path.c_str(), "nroot");
        }
        data = static_cast<rwDataServer*>(kernel->New("rwdata", "/sys/servers/data"));
        data->setUser("bench");
        data->setWorld("yard");
        rwLandmarkInformation::getInstance(kernel, "bench")->setCurrentWorld("yard");
        data->startLog();
    }
    ~Fixture() {
        // The log is ended and the landmark instance released while the kernel still exists; the
        // directory goes last. A kernel held by value would be destroyed only after this body, and
        // so after remove_all.
        data->endLog();
        rwLandmarkInformation::releaseInstance();
        delete kernel;
        std::filesystem::remove_all(home);
    }
};

void BM_SampleTick(benchmark::State& state) {
    Fixture fx;
    matrix44 body;
    for (auto _ : state) fx.data->sampleTick(4.0f, 10.0f, body, 3);
}
BENCHMARK(BM_SampleTick);

void BM_MapCollisionRecord(benchmark::State& state) {
    Fixture fx;
    matrix44 body;
    for (auto _ : state) {
        // One episode is this pair of calls: the starting values first, then the record. Both are
        // timed.
        fx.data->setMapCollisionInitialValues(COL_LEFT_FRONT, 1, 2.0f, 5.0f, body);
        fx.data->logMapCollision();
    }
}
BENCHMARK(BM_MapCollisionRecord);

void BM_RenderLabelsUnchanged(benchmark::State& state) {
    Fixture fx;
    // The loop sets no user, world or sample between calls.
    for (auto _ : state) fx.data->renderLabels();
}
BENCHMARK(BM_RenderLabelsUnchanged);

}  // namespace

BENCHMARK_MAIN();
