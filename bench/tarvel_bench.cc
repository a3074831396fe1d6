// The research data servers' share of a driving tick (sampleTick: the
// counters, every 50th tick a sample line written and flushed, Recall
// Atoll's compass and engine variables), side by side with Rollway's data
// server on the same ticks.  Goal: a few microseconds per tick, so the
// 10 ms budget is untouched.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "file/nfileserver2.h"
#include "kernel/nkernelserver.h"
#include "rwdataserver.h"
#include "tarvel_anxiety_dataserver.h"
#include "tarvel_memory_dataserver.h"

namespace {

struct Fixture {
    std::string home;
    nKernelServer* kernel = nullptr;
    hxDataServer* data = nullptr;

    explicit Fixture(const char* className) {
        home = "/tmp/tarvel_bench_" + std::to_string(getpid()) + "/";
        std::filesystem::create_directories(home);
        kernel = new nKernelServer;
        kernel->New("ntclserver", "/sys/servers/script", "nroot");
        kernel->GetFileServer()->SetHomeAssigns(home);
        data = static_cast<hxDataServer*>(kernel->New(className, "/sys/servers/data"));
        data->setUser("bench");
    }
    ~Fixture() {
        data->endLog();
        delete kernel;
        std::filesystem::remove_all(home);
    }
};

// A chair driving a slow curve: every tick another body matrix.
void drive(benchmark::State& state, hxDataServer* data) {
    matrix44 body;
    int i = 0;
    for (auto _ : state) {
        body.M(4, 1) = (float)(i % 1000) * 0.01f;
        body.M(4, 3) = -(float)(i % 2000) * 0.02f;
        data->sampleTick(4.0f, 10.0f, body, 3);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_RecallAtollTick(benchmark::State& state) {
    Fixture fx("Tarvel_Memory_Data");
    auto* s = static_cast<Tarvel_Memory_DataServer*>(fx.data);
    s->setTrainTime(1000000);
    s->setQuadrant(2);
    s->startLog("data_memory_hidden_1", 1, 1);
    drive(state, s);
}
BENCHMARK(BM_RecallAtollTick);

void BM_RidgeCrossingTick(benchmark::State& state) {
    Fixture fx("Tarvel_Anxiety_Data");
    auto* s = static_cast<Tarvel_Anxiety_DataServer*>(fx.data);
    s->setTrainTime(1000000);
    s->startLog("data_anxiety");
    drive(state, s);
}
BENCHMARK(BM_RidgeCrossingTick);

// The peer: Rollway's data server on the same ticks.
void BM_RollwayTick(benchmark::State& state) {
    Fixture fx("rwdata");
    auto* s = static_cast<rwDataServer*>(fx.data);
    s->setWorld("yard");
    s->startLog();
    drive(state, s);
}
BENCHMARK(BM_RollwayTick);

}  // namespace

BENCHMARK_MAIN();
