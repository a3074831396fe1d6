#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <string>
#include <thread>

#include "enginetest.h"
#include "kernel/nautoref.h"
#include "kernel/nenv.h"
#include "kernel/nrunlog.h"
#include "test/ntestsupport.h"
#include "timer/nmmtimer.h"

namespace {

// The test package counts destroyed objects; it is loaded by the kernel,
// not linked, so its counter is found by name.
int ntestpkg_destroyed() {
    auto f = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "ntestpkg_destroyed"));
    return f ? f() : -1;
}

std::vector<std::string> childNames(nRoot* o) {
    std::vector<std::string> v;
    for (nRoot* c = o->GetHead(); c; c = c->GetSucc()) v.push_back(c->GetName());
    return v;
}

using KernelTest = EngineTest;

TEST_F(KernelTest, ChildrenKeepCreationOrderAndNewReturnsExisting) {
    nRoot* a = kernel->New("nroot", "/t/zeta");
    kernel->New("nroot", "/t/alpha");
    kernel->New("nroot", "/t/mid");
    EXPECT_EQ(childNames(kernel->Lookup("/t")), (std::vector<std::string>{"zeta", "alpha", "mid"}));
    EXPECT_EQ(kernel->New("nroot", "/t/zeta"), a);
    EXPECT_EQ(a->GetFullName(), "/t/zeta");
    EXPECT_EQ(kernel->GetRoot()->GetFullName(), "/");
}

TEST_F(KernelTest, LookupResolvesDoubleSlashDotsAndRelativePaths) {
    nRoot* c = kernel->New("nroot", "/a/b/c");
    struct Case { const char* path; nRoot* expected; };
    nRoot* b = kernel->Lookup("/a/b");
    const Case cases[] = {
        {"/a/b/c", c}, {"//a//b/c", c}, {"/a/b/c/", c}, {"/a/./b/c", c}, {"/a/b/c/..", b},
        {"/a/x", nullptr}, {"/", kernel->GetRoot()}, {"//", kernel->GetRoot()}, {"/..", nullptr},
    };
    for (const auto& k : cases) EXPECT_EQ(kernel->Lookup(k.path), k.expected) << k.path;
    kernel->SetCwd(b);
    EXPECT_EQ(kernel->Lookup("c"), c);
    EXPECT_EQ(kernel->Lookup("../b/c"), c);
    EXPECT_EQ(kernel->Lookup("."), b);
}

TEST_F(KernelTest, IntermediateNodesTakeTheGivenClassOrTheDefault) {
    kernel->New("nenv", "/i/one/leaf", "nenv");
    EXPECT_TRUE(kernel->Lookup("/i/one")->IsInstanceOf("nenv"));
    EXPECT_TRUE(kernel->Lookup("/i/one/leaf")->IsInstanceOf("nenv"));
    // Without n3dnode available the default falls back to nroot.
    kernel->New("nenv", "/j/two/leaf");
    EXPECT_TRUE(kernel->Lookup("/j/two")->IsInstanceOf("nroot"));
}

TEST_F(KernelTest, NewNoFailReturnsNullForUnknownClass) {
    EXPECT_EQ(kernel->NewNoFail("nosuchclass", "/x"), nullptr);
    EXPECT_EQ(kernel->Lookup("/x"), nullptr);
}

TEST_F(KernelTest, NewFailsFatallyForUnknownClass) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(kernel->New("nosuchclass", "/x"), "ERROR nkernelserver/[0-9]+: unknown class 'nosuchclass'");
}

TEST_F(KernelTest, ReleaseDestroysTheSubtree) {
    int before = 0;
    kernel->New("ntestbase", "/r/x/y");  // loads the package
    before = ntestpkg_destroyed();
    nRoot* top = kernel->New("ntestbase", "/r/top");
    kernel->New("ntestbase", "/r/top/a");
    kernel->New("ntestderived", "/r/top/a/b");
    top->Release();
    EXPECT_EQ(kernel->Lookup("/r/top"), nullptr);
    EXPECT_EQ(kernel->Lookup("/r/top/a/b"), nullptr);
    EXPECT_EQ(ntestpkg_destroyed() - before, 3);
    EXPECT_NE(kernel->Lookup("/r/x/y"), nullptr);
}

TEST_F(KernelTest, ReleaseOfTheWorkingObjectFallsBackToRoot) {
    nRoot* o = kernel->New("nroot", "/w/sel");
    kernel->SetCwd(o);
    kernel->Lookup("/w")->Release();
    EXPECT_EQ(kernel->GetCwd(), kernel->GetRoot());
}

TEST_F(KernelTest, ReleaseFromAnotherThreadIsDeferredToTheSafePoint) {
    kernel->New("ntestbase", "/d/obj");
    int before = ntestpkg_destroyed();
    std::thread t([&] { kernel->Lookup("/d/obj")->Release(); });
    t.join();
    EXPECT_EQ(kernel->Lookup("/d/obj"), nullptr);  // gone from the tree at once
    EXPECT_EQ(ntestpkg_destroyed(), before);        // but not deleted yet
    EXPECT_EQ(kernel->GetNumPendingDeletes(), 1u);
    EXPECT_TRUE(script->Trigger());
    EXPECT_EQ(ntestpkg_destroyed(), before + 1);
    EXPECT_EQ(kernel->GetNumPendingDeletes(), 0u);
}

// An owner that holds an object besides the tree takes it out of the tree:
// its path is free at once, it lives while another holder keeps it, and
// the tree's teardown leaves it alone (it lets go of nothing twice).
TEST_F(KernelTest, AnObjectTakenOutOfTheTreeLivesWhileOthersHoldIt) {
    nRoot* o = kernel->New("ntestbase", "/h/held");
    int before = ntestpkg_destroyed();
    o->AddRef();   // another holder
    kernel->TakeOutOfTree(o);
    EXPECT_EQ(kernel->Lookup("/h/held"), nullptr);
    EXPECT_TRUE(o->IsReleased());
    kernel->TakeOutOfTree(o);   // once only
    kernel->Lookup("/h")->Release();
    EXPECT_EQ(ntestpkg_destroyed(), before) << "still held";
    EXPECT_EQ(o->GetRefCount(), 1);
    o->Release();
    EXPECT_EQ(ntestpkg_destroyed(), before + 1);
    // Held by nothing else, it goes at once.
    nRoot* alone = kernel->New("ntestbase", "/h/alone");
    kernel->TakeOutOfTree(alone);
    EXPECT_EQ(ntestpkg_destroyed(), before + 2);
}

// A server with a thread of its own that looks objects up under the tree
// mutex until the server goes, as the sound thread does for the sources it
// plays.
class nLookingServer : public nRoot {
public:
    ~nLookingServer() override {
        stop.store(true);
        if (thread.joinable()) thread.join();
    }
    void lookUp(nKernelServer* ks, const std::string& path) {
        thread = std::thread([this, ks, path] {
            while (!stop.load()) {
                std::lock_guard<std::recursive_mutex> lock(ks->GetMutex());
                ks->Lookup(path.c_str());
                looks.fetch_add(1);
            }
        });
    }
    std::atomic<bool> stop{false};
    std::atomic<long> looks{0};
    std::thread thread;
};
bool n_lookingserver_init(nClass* cl, nKernelServer* ks) {
    ks->AddClass("nroot", cl);
    return true;
}
void* n_lookingserver_new() { return n_new_object<nLookingServer>(); }

// The kernel's teardown takes the objects out of the tree under its mutex
// too, newest first: the objects made after such a server go while its
// thread still looks them up (ThreadSanitizer saw the tree's links written
// there without the mutex when a world ended while speaking).
TEST_F(KernelTest, TheTeardownTakesObjectsOutUnderTheTreeMutex) {
    kernel->AddModule("nlookingserver", n_lookingserver_init, nullptr, n_lookingserver_new);
    auto* server = static_cast<nLookingServer*>(kernel->New("nlookingserver", "/looking"));
    for (int i = 0; i < 100; ++i) kernel->New("nroot", ("/later/node" + std::to_string(i)).c_str());
    server->lookUp(kernel, "/later/node50");
    ASSERT_TRUE(ntest::waitUntil([&] { return server->looks.load() > 0; }, ntest::ceiling(30)));
    delete kernel;
    kernel = nullptr;
}

TEST_F(KernelTest, NothingIsDeletedWhileATickRuns) {
    nRoot* o = kernel->New("ntestbase", "/d/ticking");
    int before = ntestpkg_destroyed();
    {
        std::lock_guard<std::mutex> tick(nTimerTickMutex());
        o->Release();
        EXPECT_EQ(ntestpkg_destroyed(), before);
        script->Trigger();
        EXPECT_EQ(ntestpkg_destroyed(), before);
    }
    script->Trigger();
    EXPECT_EQ(ntestpkg_destroyed(), before + 1);
}

TEST_F(KernelTest, AutoRefResolvesOnUseAndNeverReturnsReleasedObjects) {
    nAutoRef<nRoot> ref("/ar/obj");
    EXPECT_FALSE(ref.isvalid());
    nRoot* o = kernel->New("nroot", "/ar/obj");
    EXPECT_TRUE(ref.isvalid());
    EXPECT_EQ(ref.get(), o);
    o->Release();
    EXPECT_FALSE(ref.isvalid());
    EXPECT_EQ(ref.getOrNull(), nullptr);
    nRoot* again = kernel->New("nroot", "/ar/obj");
    EXPECT_EQ(ref.get(), again);
    // A released parent takes the cached child with it.
    kernel->Lookup("/ar")->Release();
    EXPECT_FALSE(ref.isvalid());
}

TEST_F(KernelTest, AutoRefUntestedMissingObjectAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    nAutoRef<nRoot> ref("/no/such/object");
    ref.setowner("/observer");
    EXPECT_DEATH(ref->GetName(), "Null pointer access from: '/observer' object '/no/such/object' not found\\.");
}

TEST_F(KernelTest, PackagesLoadOnFirstUseInBothEntryForms) {
    EXPECT_EQ(kernel->GetClasses().size(), kernel->GetClasses().size());
    nClass* single = kernel->FindClass("ntestsingle");
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->GetPackage(), "ntestsingle");
    // Naming one class of a several-class package makes all of them known.
    nClass* derived = kernel->FindClass("ntestderived");
    ASSERT_NE(derived, nullptr);
    nClass* base = kernel->FindClass("ntestbase");
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(derived->GetSuperClass(), base);
    EXPECT_TRUE(derived->IsA("nroot"));
    EXPECT_TRUE(derived->IsA(base));
    EXPECT_FALSE(base->IsA(derived));
    nRoot* o = kernel->New("ntestderived", "/p/o");
    EXPECT_TRUE(o->IsA("ntestbase"));
    EXPECT_FALSE(o->IsInstanceOf("ntestbase"));
    EXPECT_TRUE(o->IsInstanceOf("ntestderived"));
    // Inherited commands are found through the superclass.
    EXPECT_NE(derived->FindCmdByName("seti"), nullptr);
    EXPECT_NE(derived->FindCmdById(N_FOURCC('G', 'C', 'L', 'S')), nullptr);
    EXPECT_EQ(kernel->FindClass("nosuchclass"), nullptr);
}

TEST_F(KernelTest, APackageThatLinksAnotherUsesItsOwnEntryPoints) {
    nClass* linked = kernel->FindClass("ntestlinked");
    ASSERT_NE(linked, nullptr);
    EXPECT_EQ(linked->GetPackage(), "ntestlinked");
    EXPECT_NE(linked->FindCmdByName("peer"), nullptr);
    // Loading it did not register the linked package's classes by mistake;
    // they come when named, from their own package.
    nClass* base = kernel->FindClass("ntestbase");
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->GetPackage(), "ntestpkg");
    EXPECT_EQ(run("new ntestlinked /l/o; /l/o.peer"), "1");
}

TEST(CmdProtoTest, ParsesPrototypes) {
    struct Case { const char* proto; bool valid; const char* out; const char* name; const char* in; };
    const Case cases[] = {
        {"v_setsimaddress_s", true, "", "setsimaddress", "s"},
        {"b_getgrid_v", true, "b", "getgrid", ""},
        {"v_addguest_issssf", true, "", "addguest", "issssf"},
        {"o_createwidget_sss", true, "o", "createwidget", "sss"},
        {"fff_getpos_v", true, "fff", "getpos", ""},
        {"v_start_v", true, "", "start", ""},
        {"v_bad_x", false, "", "", ""},
        {"nounderscore", false, "", "", ""},
        {"v__s", false, "", "", ""},
        {"q_name_v", false, "", "", ""},
        {"v_name", false, "", "", ""},
    };
    for (const auto& c : cases) {
        nCmdProto p(c.proto, 0, nullptr);
        EXPECT_EQ(p.IsValid(), c.valid) << c.proto;
        if (!c.valid) continue;
        EXPECT_EQ(p.GetOutArgs(), c.out) << c.proto;
        EXPECT_EQ(p.GetName(), c.name) << c.proto;
        EXPECT_EQ(p.GetInArgs(), c.in) << c.proto;
    }
}

// A class with two commands of one name, told apart by their inputs.
struct PairObject : public nRoot {
    int a = 0, b = 0;
};
void pairSet(void* o, nCmd* cmd) {
    n_self<PairObject>(o)->a = cmd->In()->GetI();
    n_self<PairObject>(o)->b = cmd->In()->GetI();
}
void pairGet(void* o, nCmd* cmd) {
    cmd->Out()->SetI(n_self<PairObject>(o)->a);
    cmd->Out()->SetI(n_self<PairObject>(o)->b);
}
bool pairInit(nClass* cl, nKernelServer* ks) {
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    cl->AddCmd("v_pair_ii", N_FOURCC('S', 'P', 'A', 'R'), pairSet);
    cl->AddCmd("ii_pair_v", N_FOURCC('G', 'P', 'A', 'R'), pairGet);
    cl->EndCmds();
    return true;
}
bool pairTwiceInit(nClass* cl, nKernelServer* ks) {
    pairInit(cl, ks);
    cl->AddCmd("v_pair_ff", N_FOURCC('S', 'P', 'A', 'F'), pairSet);
    return true;
}
void* pairNew() { return n_new_object<PairObject>(); }

TEST_F(KernelTest, CommandsOfOneNameAreToldApartByTheirArgumentCount) {
    kernel->AddModule("ntestpair", pairInit, nullptr, pairNew);
    run("new ntestpair /p");
    EXPECT_EQ(run("/p.pair"), "0 0");
    run("/p.pair 3 4");
    EXPECT_EQ(run("/p.pair"), "3 4");
    EXPECT_NE(runFails("/p.pair 1").find("wrong # args"), std::string::npos);
    nClass* cl = kernel->FindClass("ntestpair");
    EXPECT_EQ(cl->FindCmdByName("pair", 2)->GetId(), N_FOURCC('S', 'P', 'A', 'R'));
    EXPECT_EQ(cl->FindCmdByName("pair", 0)->GetId(), N_FOURCC('G', 'P', 'A', 'R'));

    // The same name with the same number of inputs stays an error.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(kernel->AddModule("ntestpairtwice", pairTwiceInit, nullptr, pairNew), "registered twice");
}

TEST_F(KernelTest, EnvVariablesHoldTypedValues) {
    nEnv* e = static_cast<nEnv*>(kernel->New("nenv", "/sys/var/tmp_LV", "nroot"));
    e->SetF(1.5f);
    EXPECT_FLOAT_EQ(e->GetF(), 1.5f);
    EXPECT_EQ(run("/sys/var/tmp_LV.getf"), "1.5");
    run("/sys/var/tmp_LV.sets {two words}");
    EXPECT_EQ(e->GetS(), "two words");
    EXPECT_EQ(run("/sys/var/tmp_LV.gettype"), "string");
    run("/sys/var/tmp_LV.setb true");
    EXPECT_TRUE(e->GetB());
    EXPECT_EQ(run("/sys/var/tmp_LV.getb"), "true");
    run("/sys/var/tmp_LV.seti 7");
    EXPECT_EQ(e->GetI(), 7);
    EXPECT_FLOAT_EQ(e->GetF(), 7.0f);
}

}  // namespace

// The run log is bounded whatever is logged: a line is cut at its length
// (the rest said at its end), and a full log moves aside at a line's end
// into PATH.1 (an older one goes) while the log goes on in a fresh file.
TEST(RunLog, LinesAreCutAndTheLogMovesAsideWhenFull) {
    ntest::TempDir dir("runlog");
    const std::string path = (dir.path / "run.txt").string();
    n_set_log_quiet(true);
    ASSERT_TRUE(n_open_runlog(path));
    struct Case {
        const char* what;
        std::string text;
        std::string logged;
    } cases[] = {
        {"a short line", "hello\n", "hello\n"},
        {"a line at the limit", std::string(N_RUNLOG_MAX_LINE, 'a') + "\n", std::string(N_RUNLOG_MAX_LINE, 'a') + "\n"},
        {"one byte more", std::string(N_RUNLOG_MAX_LINE + 1, 'b') + "\n",
         std::string(N_RUNLOG_MAX_LINE, 'b') + " [... 1 more bytes not logged]\n"},
        {"a chunk of 32 KiB with two lines", std::string(20000, 'c') + "\n" + std::string(12767, 'd') + "\n",
         std::string(N_RUNLOG_MAX_LINE, 'c') + " [... 17952 more bytes not logged]\n" +
             std::string(N_RUNLOG_MAX_LINE, 'd') + " [... 10719 more bytes not logged]\n"},
    };
    std::string expected;
    for (const Case& c : cases) {
        n_puts(c.text.c_str());
        expected += c.logged;
        EXPECT_EQ(ntest::readFile(path), expected) << c.what;
    }
    // A line given in pieces is cut as one.
    for (int i = 0; i < 3; ++i) n_printf("%s", std::string(1000, 'e').c_str());
    n_puts("\n");
    expected += std::string(N_RUNLOG_MAX_LINE, 'e') + " [... 952 more bytes not logged]\n";
    EXPECT_EQ(ntest::readFile(path), expected);

    // Filled past its size: the older part moves aside, twice over.
    const std::string line = std::string(999, 'f') + "\n";
    for (long written = 0; written < 2 * N_RUNLOG_MAX_BYTES + 10000; written += (long)line.size())
        n_puts(line.c_str());
    n_puts("last\n");
    EXPECT_LT((long)std::filesystem::file_size(path), N_RUNLOG_MAX_BYTES);
    EXPECT_GE((long)std::filesystem::file_size(path + ".1"), N_RUNLOG_MAX_BYTES);
    EXPECT_LT((long)std::filesystem::file_size(path + ".1"), N_RUNLOG_MAX_BYTES + (long)line.size() + 64);
    EXPECT_FALSE(std::filesystem::exists(path + ".2"));
    const std::string now = ntest::readFile(path);
    EXPECT_EQ(now.substr(now.size() - 5), "last\n");
    EXPECT_EQ(now.size() % line.size(), 5u) << "the fresh file begins with a whole line";

    // A run after one that left the log full starts in a fresh file.
    ASSERT_TRUE(n_open_runlog(""));
    {
        std::ofstream fill(path, std::ios::app);
        fill << std::string((size_t)N_RUNLOG_MAX_BYTES, 'g') << "\n";
    }
    ASSERT_TRUE(n_open_runlog(path));
    n_puts("next run\n");
    EXPECT_EQ(ntest::readFile(path), "next run\n");
    ASSERT_TRUE(n_open_runlog(""));
    n_set_log_quiet(false);
}
