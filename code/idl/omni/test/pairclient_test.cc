// The console pairing client in its own processes against a real omniNames
// on loopback: the student binds, the instructor finds it, pairs and a line
// arrives each way; both sides in one process share a moving node; and the
// lines for a name that is not bound and for a name service that is not
// there.

#include <gtest/gtest.h>

#include <regex>

#include "omninames.h"

using namespace orbtest;

namespace {

class PairClientTest : public ::testing::Test {
protected:
    // A working folder whose settings reach the name service at ref.
    std::string folder(const std::string& tag, const std::string& ref) {
        std::string dir = (tmp.path / tag).string();
        std::filesystem::create_directories(dir);
        ntest::writeFile(dir + "/ewpairclient.cfg",
                         "name-service=" + ref + "\ntrace-level=0\ndump-configuration=0\n");
        return dir;
    }
    std::unique_ptr<PipeProcess> start(const std::vector<std::string>& args, const std::string& dir) {
        std::vector<std::string> argv = {PAIRCLIENT};
        argv.insert(argv.end(), args.begin(), args.end());
        auto p = std::make_unique<PipeProcess>(argv, dir);
        EXPECT_TRUE(p->started());
        return p;
    }
    ntest::TempDir tmp{"pairclient"};
};

TEST_F(PairClientTest, TheStudentBindsTheInstructorPairsAndLinesArrive) {
    NameService names;
    ASSERT_TRUE(names.running());
    auto student = start({}, folder("student", names.reference()));
    ASSERT_TRUE(student->waitFor("bound as studClient")) << student->out();
    EXPECT_EQ(student->out().rfind("student side\n", 0), 0u) << student->out();

    // A line before any pairing goes nowhere.
    student->send("too early");
    ASSERT_TRUE(student->waitFor("no partner yet: the line was not sent")) << student->out();

    auto instructor = start({"teach"}, folder("instructor", names.reference()));
    ASSERT_TRUE(instructor->waitFor("paired with the student")) << instructor->out();
    EXPECT_EQ(instructor->out().rfind("instructor side\n", 0), 0u);
    ASSERT_TRUE(student->waitFor("paired with instructor")) << student->out();

    instructor->send("hello student");
    EXPECT_TRUE(student->waitFor("instructor: hello student")) << student->out();
    student->send("hi instructor");
    EXPECT_TRUE(instructor->waitFor("student: hi instructor")) << instructor->out();
    EXPECT_EQ(instructor->out().find("too early"), std::string::npos);

    instructor->send("quit");
    EXPECT_EQ(instructor->wait(), 0) << instructor->out();
    // The end of the input ends a side as "quit" does.
    student->closeInput();
    EXPECT_EQ(student->wait(), 0) << student->out();
    EXPECT_TRUE(std::filesystem::exists(tmp.path / "student" / "n_runlogs.txt"));
    EXPECT_TRUE(std::filesystem::exists(tmp.path / "instructor" / "n_runlogi.txt"));
}

TEST_F(PairClientTest, WithoutABoundStudentTheInstructorSaysNotFound) {
    NameService names;
    ASSERT_TRUE(names.running());
    auto instructor = start({"teach"}, folder("instructor", names.reference()));
    EXPECT_EQ(instructor->wait(), 1) << instructor->out();
    EXPECT_EQ(instructor->out(), "instructor side\nCaught Exception: NotFound Completed: COMPLETED_YES\n");
}

TEST_F(PairClientTest, WithoutANameServiceEachSideSaysTransient) {
    const std::string ref = "corbaloc:iiop:127.0.0.1:" + std::to_string(freePort()) + "/NameService";
    struct Case {
        std::vector<std::string> args;
        const char* side;
    } cases[] = {{{}, "student side\n"}, {{"teach"}, "instructor side\n"}};
    for (const Case& c : cases) {
        auto p = start(c.args, folder("nobody", ref));
        p->send("quit");
        EXPECT_EQ(p->wait(), 1) << p->out();
        EXPECT_EQ(p->out(), std::string(c.side) + "Caught Exception: TRANSIENT Completed: COMPLETED_NO\n");
    }
}

// Settings that would open the servants to every interface, or are not
// what they must be, end the program before its ORB starts.
TEST_F(PairClientTest, AnEndPointOnEveryInterfaceIsRefusedUnlessAllowed) {
    struct Case {
        const char* settings;
        const char* says;
    } cases[] = {
        {"end-point=giop:tcp:0.0.0.0:5556\n", "the end point's host is the wildcard address"},
        {"end-point=giop:tcp:[::]:5556\n", "the end point's host is the wildcard address"},
        {"end-point=giop:tcp:[::ffff:0.0.0.0]:5556\n", "the end point's host is the wildcard address"},
        // Blanks around "=" are no reason to pass a setting over.
        {"end-point = giop:tcp:0.0.0.0:5556\n", "the end point's host is the wildcard address"},
        {"all-interfaces =\tmaybe\n", "all-interfaces must be true or false: maybe"},
        // Nor is a key the program does not know.
        {"endpoint=giop:tcp:0.0.0.0:5556\n", "unknown key \"endpoint\""},
        {"end-point=giop:tcp::5556\n", "the end point names no host"},
        {"end-point=giop:tcp:0.0.0.0:5556\nall-interfaces=yes\n", "all-interfaces must be true or false: yes"},
    };
    for (const Case& c : cases) {
        std::string dir = folder("refused", "corbaloc:iiop:127.0.0.1:1/NameService");
        ntest::writeFile(dir + "/ewpairclient.cfg", std::string("trace-level=0\ndump-configuration=0\n") + c.settings);
        auto p = start({}, dir);
        EXPECT_EQ(p->wait(), 1) << c.settings;
        EXPECT_NE(p->out().find(c.says), std::string::npos) << c.settings << p->out();
        EXPECT_EQ(p->out().find("student side"), std::string::npos) << c.settings << p->out();
    }
}

// Settings written with blanks around "=" are taken as they are meant.
TEST_F(PairClientTest, BlanksAroundTheEqualsSignAreAllowed) {
    NameService names;
    ASSERT_TRUE(names.running());
    std::string dir = folder("blanks", "unused");
    ntest::writeFile(dir + "/ewpairclient.cfg",
                     "name-service = " + names.reference() + "\ntrace-level =0\ndump-configuration= 0\n");
    auto student = start({}, dir);
    ASSERT_TRUE(student->waitFor("bound as studClient")) << student->out();
    // Bound in the name service the settings name (not in a default one):
    // an instructor there finds the student.
    auto instructor = start({"teach"}, folder("instructor", names.reference()));
    ASSERT_TRUE(instructor->waitFor("paired with the student")) << instructor->out();
    instructor->send("quit");
    EXPECT_EQ(instructor->wait(), 0) << instructor->out();
    student->closeInput();
    EXPECT_EQ(student->wait(), 0) << student->out();
}

// A side that ends normally takes its name out of the name service: the
// next instructor finds no student (and is not sent to one that has gone,
// even where an ORB listens at the old address again), while a student who
// bound the name over another keeps it when the other ends.
TEST_F(PairClientTest, ASideThatEndsTakesItsNameAlong) {
    NameService names;
    ASSERT_TRUE(names.running());
    // One fixed end point for every program: the next one listens where
    // the last one did.
    const std::string settings = "name-service=" + names.reference() + "\ntrace-level=0\ndump-configuration=0\n" +
                                 "end-point=giop:tcp:127.0.0.1:" + std::to_string(freePort()) + "\n";
    auto dir = [&](const std::string& tag) {
        std::string d = folder(tag, names.reference());
        ntest::writeFile(d + "/ewpairclient.cfg", settings);
        return d;
    };
    auto student = start({}, dir("student"));
    ASSERT_TRUE(student->waitFor("bound as studClient")) << student->out();
    student->send("quit");
    EXPECT_EQ(student->wait(), 0) << student->out();
    auto instructor = start({"teach"}, dir("instructor"));
    EXPECT_EQ(instructor->wait(), 1) << instructor->out();
    EXPECT_EQ(instructor->out(), "instructor side\nCaught Exception: NotFound Completed: COMPLETED_YES\n");

    // Two students: the second binds over the first, the first ends, the
    // name stays the second's.
    auto first = start({}, folder("first", names.reference()));
    ASSERT_TRUE(first->waitFor("bound as studClient")) << first->out();
    auto second = start({}, folder("second", names.reference()));
    ASSERT_TRUE(second->waitFor("bound as studClient")) << second->out();
    first->send("quit");
    EXPECT_EQ(first->wait(), 0) << first->out();
    auto teacher = start({"teach"}, folder("teacher", names.reference()));
    ASSERT_TRUE(teacher->waitFor("paired with the student")) << teacher->out();
    EXPECT_TRUE(second->waitFor("paired with instructor")) << second->out();
    teacher->send("quit");
    EXPECT_EQ(teacher->wait(), 0) << teacher->out();
    second->closeInput();
    EXPECT_EQ(second->wait(), 0) << second->out();
}

TEST_F(PairClientTest, BothSidesInOneProcessShareAMovingNode) {
    // No name service is needed in one process.
    auto both = start({"2"}, folder("both", "corbaloc:iiop:127.0.0.1:1/NameService"));
    ASSERT_TRUE(both->waitFor("instructor and student paired")) << both->out();
    EXPECT_EQ(both->out().rfind("instructor side\npaired with student\n", 0), 0u) << both->out();
    both->send("hello");
    ASSERT_TRUE(both->waitFor("instructor: hello")) << both->out();
    both->send("go");
    ASSERT_TRUE(both->waitFor("instructor: go")) << both->out();
    both->send("quit");
    EXPECT_EQ(both->wait(), 0) << both->out();

    // 99 prints of the student's replica, moving 100 along x on odd steps
    // and back on even ones (the fourth column of the first row printed is
    // the translation's x).
    std::regex dump(R"(\*\*\*\*\* paired node matrix \*\*\*\*\*\*\n \n([-0-9.]+)\t[-0-9.]+\t[-0-9.]+\t([-0-9.]+)\n)");
    std::vector<std::string> xs;
    const std::string& out = both->out();
    for (auto it = std::sregex_iterator(out.begin(), out.end(), dump); it != std::sregex_iterator(); ++it)
        xs.push_back((*it)[2]);
    ASSERT_EQ(xs.size(), 99u) << out;
    for (size_t i = 0; i < xs.size(); ++i) EXPECT_EQ(xs[i], i % 2 == 0 ? "100.000000" : "0.000000") << i;
    EXPECT_EQ(out.find("paired node is null"), std::string::npos);
}

}  // namespace
