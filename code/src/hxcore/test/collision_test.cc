// The collision manager over real meshes: classes and types, hierarchies,
// the frame's update, collide and dispatch, the order of the listeners,
// the script line, and changes made while a dispatch runs.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "colltest.h"
#include "scene/nlinknode.h"

namespace {

std::vector<std::string>* trace = nullptr;

void fnCallback(hxCollHierarchy* a, hxCollHierarchy* b, nCollideReport*) {
    if (trace) trace->push_back("fn " + a->getName() + " " + b->getName());
}

struct Handler : CollisionHandler {
    std::string name;
    std::function<void()> onHit;
    explicit Handler(std::string n) : name(std::move(n)) {}
    void handleCollision(hxCollHierarchy* a, hxCollHierarchy* b, nCollideReport* r) override {
        if (trace) trace->push_back(name + " " + a->getName() + " " + b->getName());
        EXPECT_NE(r, nullptr);
        if (onHit) onHit();
    }
};

class CollisionMgrTest : public CollMgrTest {
protected:
    void SetUp() override {
        CollMgrTest::SetUp();
        trace = &calls;
        part("/usr/local/scene/world/a", 0.0f);
        part("/usr/local/scene/world/b", 1.5f);  // overlaps a
        run("set ::hits {}; proc hit {args} {lappend ::hits $args}");
    }
    void TearDown() override {
        trace = nullptr;
        CollMgrTest::TearDown();
    }
    // The script procedure's calls since the last look.
    std::vector<std::string> hits() {
        std::vector<std::string> out;
        std::string n = run("llength $::hits");
        for (int i = 0; i < std::stoi(n); ++i) out.push_back(run("lindex $::hits " + std::to_string(i)));
        run("set ::hits {}");
        return out;
    }
    std::vector<std::string> calls;
    static constexpr const char* A = "/usr/local/scene/world/a";
    static constexpr const char* B = "/usr/local/scene/world/b";
};

TEST_F(CollisionMgrTest, DeclaresTheTwoSidesOfEachKind) {
    struct Pair {
        const char *a, *b, *type;
    };
    const Pair pairs[] = {
        {"hxcollobj1exact", "hxcollobj1exact", "ignore"}, {"hxcollobj2exact", "hxcollobj2exact", "ignore"},
        {"hxcollobj1exact", "hxcollobj2exact", "exact"},  {"hxcollobj1quick", "hxcollobj1quick", "ignore"},
        {"hxcollobj2quick", "hxcollobj2quick", "ignore"}, {"hxcollobj1quick", "hxcollobj2quick", "quick"},
        {"hxcollobj1exact", "hxcollobj2quick", "ignore"},
    };
    for (const Pair& p : pairs)
        EXPECT_EQ(run(std::string("/sys/servers/collide.querycolltype ") + p.a + " " + p.b), p.type) << p.a << p.b;
}

TEST_F(CollisionMgrTest, OnlyTheTypeExactGivesExactClasses) {
    struct Case {
        const char* type;
        const char* cls1;
        const char* cls2;
    };
    const Case cases[] = {{"exact", "hxcollobj1exact", "hxcollobj2exact"},
                          {"quick", "hxcollobj1quick", "hxcollobj2quick"},
                          {"Exact", "hxcollobj1quick", "hxcollobj2quick"},
                          {"", "hxcollobj1quick", "hxcollobj2quick"}};
    for (const Case& c : cases) {
        run("/sys/servers/hxcollmgr.createcontext c");
        mgr->registerCollisionScriptCallback("c", A, B, c.type, "hit");
        std::vector<std::string> classes;
        for (hxCollHierarchy* h : mgr->getHierarchies(ctx("c")))
            classes.push_back(h->getName() + " " + h->getCollClass());
        std::sort(classes.begin(), classes.end());
        EXPECT_EQ(classes, (std::vector<std::string>{std::string(A) + " " + c.cls1, std::string(B) + " " + c.cls2}))
            << "'" << c.type << "'";
        EXPECT_EQ(run("/sys/servers/hxcollmgr.deletecontext c"), "true");
    }
}

TEST_F(CollisionMgrTest, NothingIsHandedOutInTheFirstFrameOrAfterAnySetEnabled) {
    run("/sys/servers/hxcollmgr.createcontext c");
    run(std::string("/sys/servers/hxcollmgr.regcallback c ") + A + " " + B + " exact hit");
    const std::vector<size_t> expected = {0, 1, 1};
    for (size_t n : expected) {
        mgr->trigger();
        EXPECT_EQ(hits().size(), n);
    }
    for (const char* value : {"true", "false"}) {
        run(std::string("/sys/servers/hxcollmgr.setenabled ") + value);
        mgr->trigger();
        EXPECT_EQ(hits().size(), 0u) << value;
        run("/sys/servers/hxcollmgr.setenabled true");
        mgr->trigger();
        EXPECT_EQ(hits().size(), 0u) << value;
        mgr->trigger();
        EXPECT_EQ(hits().size(), 1u) << value;
    }
    // Disabled: no updates, no collisions, nothing handed out.
    mgr->setEnabled(false);
    mgr->trigger();
    mgr->trigger();
    EXPECT_EQ(hits().size(), 0u);
}

TEST_F(CollisionMgrTest, TheScriptLineCarriesTwelveLiteralValuesFormattedAsG) {
    // Names with blanks, brackets, braces and dollars reach the procedure
    // unchanged, each as one argument.
    const std::string odd = "/usr/local/scene/world/b [exec rm -rf x] {$y}";
    kernel->Lookup(B)->Release();
    part(odd, 1.5f);
    run("/sys/servers/hxcollmgr.createcontext c");
    mgr->registerCollisionScriptCallback("c", A, odd, "exact", "hit");
    kernel->GetTimeServer()->SetTime(1234567.25);
    mgr->trigger();
    mgr->trigger();
    std::vector<std::string> h = hits();
    ASSERT_EQ(h.size(), 1u);
    std::string r;
    ASSERT_TRUE(script->RunWords({"set", "::args", h[0]}, r));
    EXPECT_EQ(run("llength $::args"), "12");
    EXPECT_EQ(run("lindex $::args 0"), A);
    EXPECT_EQ(run("lindex $::args 1"), odd);
    // The first box's normal points out of it toward the second (+x), the
    // second's back; the contact lies where they overlap.
    EXPECT_EQ(run("expr {[lindex $::args 2] > 0.9 && [lindex $::args 5] < -0.9}"), "1") << run("set ::args");
    EXPECT_EQ(run("expr {[lindex $::args 8] >= 0.5 && [lindex $::args 8] <= 1.0}"), "1");
    EXPECT_EQ(run("lindex $::args 11"), "1.23457e+06");
    EXPECT_EQ(run("info exists ::y"), "0");
}

TEST_F(CollisionMgrTest, NumbersAreWrittenWithSixSignificantDigits) {
    run("/sys/servers/hxcollmgr.createcontext c");
    mgr->registerCollisionScriptCallback("c", A, B, "exact", "hit");
    mgr->trigger();
    const struct {
        double t;
        const char* text;
    } cases[] = {{0.0, "0"}, {2.5, "2.5"}, {3.0, "3"}, {0.0001, "0.0001"}, {0.00001234, "1.234e-05"},
                 {123456.0, "123456"}, {1234567.0, "1.23457e+06"}, {1.0 / 3.0, "0.333333"}};
    for (const auto& c : cases) {
        kernel->GetTimeServer()->SetTime(c.t);
        mgr->trigger();
        std::vector<std::string> h = hits();
        ASSERT_EQ(h.size(), 1u);
        EXPECT_EQ(run("lindex {" + h[0] + "} 11"), c.text) << c.t;
    }
}

TEST_F(CollisionMgrTest, HandlersThenTheFunctionElseTheScript) {
    Handler h1("h1"), h2("h2");
    mgr->registerCollisionHandler(&h1, "c");  // makes the context
    mgr->registerCollisionHandler(&h2, "c");
    mgr->registerCollisionScriptCallback("c", A, B, "exact", "hit");
    mgr->trigger();
    mgr->trigger();
    EXPECT_EQ(calls, (std::vector<std::string>{std::string("h1 ") + A + " " + B, std::string("h2 ") + A + " " + B}));
    EXPECT_EQ(hits().size(), 1u);

    // A function takes the script's place; a second one changes nothing.
    calls.clear();
    mgr->registerCollisionCallback("c", fnCallback);
    mgr->registerCollisionCallback("c", [](hxCollHierarchy*, hxCollHierarchy*, nCollideReport*) {
        if (trace) trace->push_back("second fn");
    });
    mgr->trigger();
    EXPECT_EQ(calls, (std::vector<std::string>{std::string("h1 ") + A + " " + B, std::string("h2 ") + A + " " + B,
                                               std::string("fn ") + A + " " + B}));
    EXPECT_EQ(hits().size(), 0u);

    // Unregistering: the first registration in a context, or all of them.
    calls.clear();
    mgr->registerCollisionHandler(&h1, "c");
    mgr->unregisterCollisionHandler(&h1, "c");
    EXPECT_EQ(mgr->getNumHandlers("c"), 2);
    mgr->unregisterCollisionHandler(&h1);
    EXPECT_EQ(mgr->getNumHandlers("c"), 1);
    ntest::LogCapture log;
    mgr->unregisterCollisionHandler(&h2, "nowhere");
    EXPECT_TRUE(log.contains(
        "hxCollisionMgr::unregisterCollisionHandler - Warning: Unable to find any context with name: nowhere\n"));
    mgr->unregisterCollisionHandler(&h2);
}

TEST_F(CollisionMgrTest, WarnsOncePerReportOnlyWithoutAnyListener) {
    struct Case {
        bool handler;
        bool warns;
    };
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        Handler h("h");
        run("/sys/servers/hxcollmgr.createcontext c");
        mgr->addHierarchy(A, "c", "exact", "1");
        mgr->addHierarchy(B, "c", "exact", "2");
        if (c.handler) mgr->registerCollisionHandler(&h, "c");
        mgr->trigger();
        ntest::LogCapture log;
        mgr->trigger();
        mgr->trigger();
        const std::string text = log.text();
        const std::string warning = "hxCollisionMgr::handleCollisions: Unable to find collision callback for context";
        size_t first = text.find(warning);
        if (c.warns) {
            ASSERT_NE(first, std::string::npos);
            EXPECT_NE(text.find(warning, first + 1), std::string::npos);  // once per frame's report
            EXPECT_NE(text.find("WARN hxcollisionmgr_main/"), std::string::npos);
        } else {
            EXPECT_EQ(first, std::string::npos) << text;
        }
        mgr->deleteContext("c");
    }
}

TEST_F(CollisionMgrTest, ASecondScriptProcedureForAContextKeepsTheFirst) {
    run("/sys/servers/hxcollmgr.createcontext c");
    run(std::string("/sys/servers/hxcollmgr.regcallback c ") + A + " " + B + " exact hit");
    run("/sys/servers/hxcollmgr.setcallback c other");
    run("/sys/servers/hxcollmgr.setcallback fresh first");
    run("/sys/servers/hxcollmgr.setcallback fresh second");
    EXPECT_EQ(mgr->getScriptCallback("c"), "hit");
    EXPECT_EQ(mgr->getScriptCallback("fresh"), "first");
}

TEST_F(CollisionMgrTest, UnknownContextsAndClassesBuildNothing) {
    ntest::LogCapture log;
    mgr->registerCollisionScriptCallback("none", A, B, "exact", "hit");
    mgr->registerCollisionCallback("none", A, B, "exact", fnCallback);
    EXPECT_TRUE(log.contains("Unable to find context with name:none\n"));
    EXPECT_EQ(mgr->getContextNames().size(), 0u);
    // A side or a type that names no class: a warning, nothing built.
    for (auto [type, side] : {std::pair{"exact", "3"}, {"Exact", "1"}, {"", "2"}}) {
        log.clear();
        run(nScriptServer::MergeWords({"/sys/servers/hxcollmgr.addhier", A, "c", type, side}));
        EXPECT_TRUE(log.contains("no hierarchy for " + std::string(A))) << log.text();
    }
    EXPECT_TRUE(mgr->getHierarchies().empty());
    // A root that is not there: an empty hierarchy, gone at the next frame.
    log.clear();
    mgr->addHierarchy("/usr/local/scene/none", "c", "quick", "1");
    EXPECT_TRUE(log.contains("Unable to find context with name: c .  This will be created"));
    EXPECT_TRUE(log.contains(
        "hxCollHierarchy::hxCollHierarchy - Root node does not exist, can't create hierarchy:   /usr/local/scene/none\n"));
    ASSERT_EQ(mgr->getHierarchies().size(), 1u);
    mgr->trigger();
    EXPECT_TRUE(mgr->getHierarchies().empty());
    // lineTest on an unknown context: -1, the reports untouched.
    nCollideReport* marker = reinterpret_cast<nCollideReport*>(0x1234);
    nCollideReport** reports = &marker;
    EXPECT_EQ(mgr->lineTest("none", line3(vector3(0, 0, 0), vector3(0, 0, -5)), reports), -1);
    EXPECT_EQ(reports, &marker);
}

TEST_F(CollisionMgrTest, RecursionDecidesWhetherASubtreeGivesOneObjectOrAll) {
    part("/usr/local/scene/world/c", 10.0f);
    part("/usr/local/scene/world/c/d", 1.0f);
    mesh("/usr/local/scene/world/c/e/mesh");
    for (bool recursive : {false, true}) {
        mgr->setRecursiveHierarchies(recursive);
        mgr->addHierarchy("/usr/local/scene/world/c", recursive ? "on" : "off", "exact", "1");
        hxCollHierarchy* h = mgr->getHierarchies(ctx(recursive ? "on" : "off")).at(0);
        std::vector<std::string> keys;
        for (auto& [k, o] : h->getObjects()) keys.push_back(k);
        if (recursive) {
            EXPECT_EQ(keys, (std::vector<std::string>{"/usr/local/scene/world/c/d/mesh",
                                                      "/usr/local/scene/world/c/e/mesh",
                                                      "/usr/local/scene/world/c/mesh"}));
        } else {
            EXPECT_EQ(keys, (std::vector<std::string>{"/usr/local/scene/world/c/mesh"}));
        }
    }
}

TEST_F(CollisionMgrTest, ObjectsFollowTheirNodesThroughTheAncestors) {
    // The world itself moves and turns: the objects follow.
    auto* world = static_cast<n3DNode*>(kernel->Lookup("/usr/local/scene/world"));
    world->Txyz(100.0f, 0.0f, 0.0f);
    world->Ry(90.0f);
    mgr->addHierarchy(A, "c", "exact", "1");
    mgr->addHierarchy(B, "c", "exact", "2");
    hxCollHierarchy* hb = nullptr;
    for (hxCollHierarchy* h : mgr->getHierarchies())
        if (h->getName() == B) hb = h;
    ASSERT_NE(hb, nullptr);
    ASSERT_FALSE(hb->getAncestors().empty());
    EXPECT_EQ(hb->getAncestors().back(), "/usr/local/scene/world");
    kernel->GetTimeServer()->SetTime(3.5);
    mgr->trigger();
    nCollideObject* o = hb->getObjects().begin()->second;
    EXPECT_DOUBLE_EQ(o->GetTimeStamp(), 3.5);
    // b sits 1.5 along the world's x axis, which now points along -z.
    vector3 p = o->GetTransform().pos_component();
    EXPECT_NEAR(p.x, 100.0f, 1e-4);
    EXPECT_NEAR(p.z, -1.5f, 1e-4);
}

TEST_F(CollisionMgrTest, LinksStandForTheirTargetsAndCyclesEnd) {
    part("/usr/local/scene/lib/model", 0.0f);
    auto* link = static_cast<nLinkNode*>(kernel->New("nlinknode", "/usr/local/scene/world/l1", "n3dnode"));
    link->SetTarget("/usr/local/scene/lib/model");
    auto* link2 = static_cast<nLinkNode*>(kernel->New("nlinknode", "/usr/local/scene/world/l2", "n3dnode"));
    link2->SetTarget("/usr/local/scene/lib/model");
    // A link back up to the root of the walk.
    auto* back = static_cast<nLinkNode*>(kernel->New("nlinknode", "/usr/local/scene/world/a/back", "n3dnode"));
    back->SetTarget("/usr/local/scene/world");
    mgr->addHierarchy("/usr/local/scene/world", "c", "exact", "1");
    hxCollHierarchy* h = mgr->getHierarchies().at(0);
    std::vector<std::string> keys;
    for (auto& [k, o] : h->getObjects()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"/usr/local/scene/world/a/mesh", "/usr/local/scene/world/b/mesh",
                                              "/usr/local/scene/world/l1/mesh", "/usr/local/scene/world/l2/mesh"}));
    EXPECT_TRUE(h->updateNodes());
}

TEST_F(CollisionMgrTest, AHierarchyWhoseSubtreeWentOrWasReplacedIsRemovedWithItsObjects) {
    const int shapesBefore = server->GetNumShapes();
    run("/sys/servers/hxcollmgr.createcontext c");
    run(std::string("/sys/servers/hxcollmgr.regcallback c ") + A + " " + B + " exact hit");
    EXPECT_EQ(ctx("c")->GetNumObjects(), 2);
    mgr->trigger();

    // Disabled frames leave it alone.
    kernel->Lookup(B)->Release();
    mgr->setEnabled(false);
    mgr->trigger();
    EXPECT_EQ(mgr->getHierarchies().size(), 2u);

    ntest::LogCapture log;
    mgr->setEnabled(true);
    mgr->trigger();
    EXPECT_TRUE(log.contains("hxCollisionMgr::trigger()  - found dangling hierarchy, deleting...\n"
                             "        found colobj\n"));
    EXPECT_EQ(mgr->getHierarchies().size(), 1u);
    EXPECT_EQ(ctx("c")->GetNumObjects(), 1);

    // Another world loaded under the same names (a portal): whatever the
    // new nodes are, the old hierarchy goes and nothing of it is used.
    kernel->Lookup("/usr/local/scene/world")->Release();
    const std::string other = write("other.obj", collidetest::boxObj(2, 1, 1));
    kernel->New("n3dnode", A, "n3dnode");
    ASSERT_TRUE(static_cast<nMeshNode*>(kernel->New("nmeshnode", (std::string(A) + "/mesh").c_str(), "n3dnode"))
                    ->SetFilename(other.c_str()));
    mgr->trigger();
    EXPECT_TRUE(mgr->getHierarchies().empty());
    EXPECT_EQ(ctx("c")->GetNumObjects(), 0);
    EXPECT_EQ(server->GetNumShapes(), shapesBefore);
}

TEST_F(CollisionMgrTest, AHierarchyFollowsItsNodesOnlyWhileEveryMeshIsStillThere) {
    part("/usr/local/scene/world/c", 10.0f);
    part("/usr/local/scene/world/c/d", 1.0f);
    mgr->addHierarchy("/usr/local/scene/world/c", "c", "exact", "1");
    mgr->trigger();
    ASSERT_EQ(mgr->getHierarchies().size(), 1u);
    kernel->Lookup("/usr/local/scene/world/c/d/mesh")->Release();
    mgr->trigger();
    EXPECT_TRUE(mgr->getHierarchies().empty());
    EXPECT_EQ(ctx("c")->GetNumObjects(), 0);
}

TEST_F(CollisionMgrTest, DeletingAContextDropsEverythingOfIt) {
    Handler h("h");
    mgr->registerCollisionHandler(&h, "c");
    mgr->registerCollisionScriptCallback("c", A, B, "exact", "hit");
    mgr->registerCollisionCallback("c", fnCallback);
    ntest::LogCapture log;
    EXPECT_EQ(run("/sys/servers/hxcollmgr.deletecontext nothing"), "false");
    EXPECT_EQ(run("/sys/servers/hxcollmgr.deletecontext c"), "true");
    EXPECT_TRUE(log.contains("hxCollisionMgr::deleteContext()  name = c\n  --  found context\n"
                             "  --  deleted hierarchy\n  --  deleted hierarchy\n"));
    EXPECT_TRUE(mgr->getHierarchies().empty());
    EXPECT_EQ(server->GetNumShapes(), 0);
    // Made again under the same name, it has no listener left.
    mgr->registerCollisionScriptCallback("c", "noproc");
    EXPECT_EQ(mgr->getNumHandlers("c"), 0);
    EXPECT_EQ(mgr->getScriptCallback("c"), "noproc");
}

TEST_F(CollisionMgrTest, ChangesMadeByCallbacksWaitUntilTheDispatchIsOver) {
    part("/usr/local/scene/world/p", 20.0f);
    part("/usr/local/scene/world/q", 21.5f);
    Handler first("first"), second("second");
    mgr->registerCollisionHandler(&first, "a");
    mgr->registerCollisionHandler(&second, "a");
    mgr->registerCollisionScriptCallback("a", A, B, "exact", "hit");
    mgr->createNewContext("b");
    mgr->registerCollisionScriptCallback("b", "/usr/local/scene/world/p", "/usr/local/scene/world/q", "exact", "hit");
    mgr->trigger();

    // The first handler unregisters the second, deletes context "b" and
    // adds a hierarchy: the second is not called, "b" hands out nothing
    // more, and the rest happens after the dispatch.
    first.onHit = [&] {
        mgr->unregisterCollisionHandler(&second);
        EXPECT_TRUE(mgr->deleteContext("b"));
        EXPECT_FALSE(mgr->deleteContext("b"));
        mgr->addHierarchy("/usr/local/scene/world/p", "new", "quick", "1");
        EXPECT_EQ(mgr->getContext("new"), nullptr);
        run("delete /sys/servers/hxcollmgr");  // goes at the next safe point
    };
    mgr->trigger();
    EXPECT_EQ(calls, (std::vector<std::string>{std::string("first ") + A + " " + B}));
    EXPECT_EQ(hits().size(), 1u);  // a's script, not b's
    EXPECT_EQ(mgr->getContext("b"), nullptr);
    ASSERT_NE(mgr->getContext("new"), nullptr);
    EXPECT_EQ(mgr->getHierarchies(mgr->getContext("new")).size(), 1u);
    EXPECT_EQ(kernel->Lookup("/sys/servers/hxcollmgr"), nullptr);
    script->Trigger();
}

TEST_F(CollisionMgrTest, VisualizeDrawsOnlyWhenBothSwitchesAreOn) {
    mgr->addHierarchy(A, "c", "exact", "1");
    mgr->trigger();
    for (auto [enabled, vis, draws] : {std::tuple{true, false, false}, {false, true, false}, {true, true, true}}) {
        mgr->setEnabled(enabled);
        mgr->setVisEnabled(vis);
        gfx->ClearCalls();
        mgr->visualize();
        bool drew = false;
        for (const std::string& c : gfx->GetCalls()) drew |= c.rfind("Begin", 0) == 0;
        EXPECT_EQ(drew, draws) << enabled << vis;
    }
}

}  // namespace
