// The collision map's files: reading the header and cells, the sub-cell
// test, malformed files, byte-exact saving, the stored map name, the script
// commands and the map maker.

#include <sys/wait.h>

#include <cstdio>
#include <functional>

#include "colmaptest.h"

using namespace cmtest;

namespace {

const char* kFixtureHeader = "2 1 0.000000 8.000000 0.000000 4.000000";

std::string fixtureCells() { return wordsLE({0x8000, 0x0001}); }

TEST_F(ColMapTest, TwoCellFixture) {
    writeFile(dir + "/fix.cmi", kFixtureHeader);
    writeFile(dir + "/fix.cmb", fixtureCells());
    LogCapture log;
    run("/sys/servers/colmap.loadmap " + dir + "/fix");
    ASSERT_TRUE(map->isLoaded());
    EXPECT_TRUE(log.contains("Loading map:  " + dir + "/fix\n")) << log.text();
    rwColMapHeader h = map->getHeader();
    EXPECT_EQ(h.w, 2);
    EXPECT_EQ(h.h, 1);
    EXPECT_EQ(h.xmax, 8.0f);
    EXPECT_EQ(h.zmax, 4.0f);

    // Sub-cells are 1 ft square: only x 0..1, z 0..1 and x 7..8, z 3..4 are
    // blocked.
    for (int sz = 0; sz < 4; ++sz)
        for (int sx = 0; sx < 8; ++sx) {
            bool expect = (sx == 0 && sz == 0) || (sx == 7 && sz == 3);
            EXPECT_EQ(map->testColPt(vector3(sx + 0.5f, 0.0f, sz + 0.5f)), expect) << sx << "," << sz;
        }
    // y is ignored.
    EXPECT_TRUE(map->testColPt(vector3(0.5f, 100.0f, 0.5f)));
    // The right edge is outside, so free.
    EXPECT_FALSE(map->testColPt(vector3(8.0f, 0.0f, 2.0f)));
    EXPECT_FALSE(map->testColPt(vector3(7.5f, 0.0f, 4.0f)));
    // Less than one sub-cell below xmin or zmin truncates to sub-cell 0.
    EXPECT_TRUE(map->testColPt(vector3(-0.5f, 0.0f, 0.5f)));
    EXPECT_TRUE(map->testColPt(vector3(0.5f, 0.0f, -0.9f)));
    EXPECT_FALSE(map->testColPt(vector3(-1.0f, 0.0f, 0.5f)));
    EXPECT_FALSE(map->testColPt(vector3(-1.5f, 0.0f, 0.5f)));
    // Far outside and not-a-number points are free, not undefined.
    EXPECT_FALSE(map->testColPt(vector3(1e30f, 0.0f, 0.5f)));
    EXPECT_FALSE(map->testColPt(vector3(-1e30f, 0.0f, -1e30f)));
    EXPECT_FALSE(map->testColPt(vector3(NAN, 0.0f, 0.5f)));

    run("/sys/servers/colmap.deletemap");
    EXPECT_FALSE(map->isLoaded());
    EXPECT_FALSE(map->testColPt(vector3(0.5f, 0.0f, 0.5f)));
    EXPECT_EQ(map->getHeader().w, 2) << "the header values stay";
    EXPECT_EQ(map->getMapName(), dir + "/fix");
    // The stored name loads again.
    map->loadColMap();
    EXPECT_TRUE(map->testColPt(vector3(7.5f, 0.0f, 3.5f)));
}

TEST_F(ColMapTest, RelativeNameIsStoredWithTheScriptDirectory) {
    writeFile(dir + "/rel.cmi", kFixtureHeader);
    writeFile(dir + "/rel.cmb", fixtureCells());
    std::string canon = fs::canonical(dir).string();
    run("cd " + dir);
    run("/sys/servers/colmap.loadmap rel");
    ASSERT_TRUE(map->isLoaded());
    EXPECT_EQ(map->getMapName(), canon + "/rel");

    // Saving later writes to that full path wherever the script is now.
    fs::remove(dir + "/rel.cmi");
    fs::remove(dir + "/rel.cmb");
    run("cd /");
    LogCapture log;
    map->saveColMap();
    EXPECT_EQ(readFile(dir + "/rel.cmi"), kFixtureHeader);
    EXPECT_EQ(readFile(dir + "/rel.cmb"), fixtureCells());
    EXPECT_TRUE(log.contains("  Collision map saved.  Filename:  " + canon + "/rel\n")) << log.text();
}

TEST_F(ColMapTest, ShortOrMissingCellFile) {
    // Only the first word present: the second cell is free.
    writeFile(dir + "/short.cmi", kFixtureHeader);
    writeFile(dir + "/short.cmb", wordsLE({0x8000}));
    map->loadColMap((dir + "/short").c_str());
    ASSERT_TRUE(map->isLoaded());
    EXPECT_TRUE(map->testColPt(vector3(0.5f, 0.0f, 0.5f)));
    EXPECT_FALSE(map->testColPt(vector3(7.5f, 0.0f, 3.5f)));
    // A single odd byte fills the low half of the first word only.
    writeFile(dir + "/odd.cmi", kFixtureHeader);
    writeFile(dir + "/odd.cmb", std::string("\x01", 1));
    map->loadColMap((dir + "/odd").c_str());
    ASSERT_TRUE(map->isLoaded());
    EXPECT_TRUE(map->testColPt(vector3(3.5f, 0.0f, 3.5f))) << "bit 0x0001 is sub-cell (3, 3)";
    EXPECT_FALSE(map->testColPt(vector3(0.5f, 0.0f, 0.5f)));
    // Extra bytes are ignored.
    writeFile(dir + "/long.cmi", kFixtureHeader);
    writeFile(dir + "/long.cmb", fixtureCells() + "garbage");
    map->loadColMap((dir + "/long").c_str());
    EXPECT_TRUE(map->testColPt(vector3(7.5f, 0.0f, 3.5f)));

    // A header without its cell file: no map, the new header values stay.
    writeFile(dir + "/nocells.cmi", "4 3 -2.000000 2.000000 -1.500000 1.500000");
    LogCapture log;
    map->loadColMap((dir + "/nocells").c_str());
    EXPECT_FALSE(map->isLoaded());
    EXPECT_TRUE(log.contains("WARN rwcolmap_main/")) << log.text();
    EXPECT_TRUE(log.contains(": Could not open .CMB file!\n")) << log.text();
    rwColMapHeader h = map->getHeader();
    EXPECT_EQ(h.w, 4);
    EXPECT_EQ(h.h, 3);
    EXPECT_EQ(h.zmin, -1.5f);
    EXPECT_FALSE(map->testColPt(vector3(7.5f, 0.0f, 3.5f)));
    // Saving without a map writes nothing.
    map->saveColMap((dir + "/none").c_str());
    EXPECT_FALSE(fs::exists(dir + "/none.cmi"));
    EXPECT_FALSE(fs::exists(dir + "/none.cmb"));
}

TEST_F(ColMapTest, MalformedHeadersLeaveNoMapAndAWarning) {
    struct Case {
        const char* cmi;  // null: no .cmi file
        const char* warning;
        const char* why = nullptr;  // the line after the warning
    };
    const Case cases[] = {
        {nullptr, "Could not open .CMI file!"},
        {"", "Invalid .CMI file!"},
        {"abc def", "Invalid .CMI file!"},
        {"2 1 0 8 0", "Invalid .CMI file!"},
        {"0 1 0 8 0 4", "Invalid .CMI file!"},
        {"2 -1 0 8 0 4", "Invalid .CMI file!"},
        {"70000 70000 0 8 0 4", "Invalid .CMI file!"},
        {"2147483647 1 0 8 0 4", "Invalid .CMI file!"},
        {"1 2147483647 0 8 0 4", "Invalid .CMI file!"},
        {"99999999999 1 0 8 0 4", "Invalid .CMI file!"},
        {"2 1 5 5 0 4", "Invalid .CMI file!"},
        {"2 1 0 8 3 3", "Invalid .CMI file!"},
        {"2 1 nan 8 0 4", "Invalid .CMI file!"},
        {"2 1 0 inf 0 4", "Invalid .CMI file!"},
        {"2 1 -3e38 3e38 0 4", "Invalid .CMI file!"},
        // A reversed extent would mirror the map: refused, saying why.
        {"2 1 8 0 0 4", "Invalid .CMI file!", ".cmi: XMIN 8 is not below XMAX 0\n"},
        {"2 1 20 -20 0 4", "Invalid .CMI file!", ".cmi: XMIN 20 is not below XMAX -20\n"},
        {"2 1 0 8 4 -4", "Invalid .CMI file!", ".cmi: ZMIN 4 is not below ZMAX -4\n"},
        {"2 1 0 8", "Invalid .CMI file!", ".cmi: not six numbers W H XMIN XMAX ZMIN ZMAX\n"},
    };
    writeFile(dir + "/good.cmi", kFixtureHeader);
    writeFile(dir + "/good.cmb", fixtureCells());
    int n = 0;
    for (const Case& c : cases) {
        map->loadColMap((dir + "/good").c_str());
        ASSERT_TRUE(map->isLoaded());
        std::string base = dir + "/bad" + std::to_string(n++);
        if (c.cmi) writeFile(base + ".cmi", c.cmi);
        writeFile(base + ".cmb", std::string(64, '\xff'));
        LogCapture log;
        map->loadColMap(base.c_str());
        EXPECT_FALSE(map->isLoaded()) << (c.cmi ? c.cmi : "(none)");
        EXPECT_TRUE(log.contains(std::string(": ") + c.warning + "\n")) << (c.cmi ? c.cmi : "(none)") << ": " << log.text();
        if (c.why) {
            EXPECT_TRUE(log.contains(base + c.why)) << c.cmi << ": " << log.text();
        }
        EXPECT_FALSE(map->testColPt(vector3(0.5f, 0.0f, 0.5f)));
        // An unusable header is not taken over.
        EXPECT_EQ(map->getHeader().w, 2);
        EXPECT_EQ(map->getHeader().xmax, 8.0f);
        // Ticks go on without a map.
        matrix44 m = body(0.5f, 0.5f);
        float lin = 1.0f, ang = 2.0f;
        map->checkForCollision(m, lin, ang);
        EXPECT_EQ(lin, 1.0f);
        EXPECT_EQ(m, body(0.5f, 0.5f));
    }
    // The header's other number forms: hexadecimal, octal, any white space.
    writeFile(dir + "/forms.cmi", "0x2\n01\t0.0 8e0   0 4 and more");
    writeFile(dir + "/forms.cmb", fixtureCells());
    map->loadColMap((dir + "/forms").c_str());
    ASSERT_TRUE(map->isLoaded());
    EXPECT_EQ(map->getHeader().w, 2);
    EXPECT_EQ(map->getHeader().h, 1);
    EXPECT_TRUE(map->testColPt(vector3(7.5f, 0.0f, 3.5f)));
    // An empty name does nothing.
    map->loadColMap("");
    EXPECT_TRUE(map->isLoaded());
}

TEST_F(ColMapTest, SaveIsByteExact) {
    // A 100 x 80 map with every kind of word.
    std::vector<uint16_t> words(100 * 80);
    uint32_t x = 12345;
    for (auto& w : words) {
        x = x * 1103515245u + 12345u;
        w = (uint16_t)(x >> 16);
    }
    words[0] = 0x0000;
    words[1] = 0xFFFF;
    words[2] = 0x8000;
    words[3] = 0x0001;
    const std::string header = "100 80 -50.000000 50.000000 -40.000000 40.000000";
    writeFile(dir + "/big.cmi", header);
    writeFile(dir + "/big.cmb", wordsLE(words));
    map->loadColMap((dir + "/big").c_str());
    ASSERT_TRUE(map->isLoaded());

    LogCapture log;
    map->saveColMap((dir + "/copy").c_str());
    EXPECT_EQ(readFile(dir + "/copy.cmi"), header);
    EXPECT_EQ(readFile(dir + "/copy.cmb"), wordsLE(words));
    EXPECT_EQ(readFile(dir + "/copy.cmb").size(), 16000u);
    // The log names the stored map, not the file written.
    EXPECT_TRUE(log.contains("  Collision map saved.  Filename:  " + dir + "/big\n")) << log.text();
    // No temporary files are left behind.
    int files = 0;
    for (auto& e : fs::directory_iterator(dir)) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 4);

}

// A save that fails says what was not saved and what the files hold: the
// cells go first, so a failure leaves both old files, or the new cells with
// the old extents.
TEST_F(ColMapTest, AFailedSaveTellsWhatTheFilesHold) {
    const std::string header = "2 1 0.000000 8.000000 0.000000 4.000000";
    writeFile(dir + "/fix.cmi", header);
    writeFile(dir + "/fix.cmb", fixtureCells());
    map->loadColMap((dir + "/fix").c_str());
    ASSERT_TRUE(map->isLoaded());
    map->setVisualize(true);
    map->setEditEnable(true);
    map->setEditCursor(vector3(4.5f, 0.0f, 0.5f), true, false, true);  // the second cell, whole
    const std::string newCells = wordsLE({0x8000, 0xFFFF});
    struct Case {
        const char* what;
        std::string base;
        std::function<void()> prepare;
        rlim_t room;  // 0: no limit
        const char* failure;  // the beginning; null: saved
        const char* warning;
        std::string cmi, cmb;  // what the files hold afterwards
    };
    const std::string old = dir + "/old";
    const Case cases[] = {
        {"a folder that does not exist", dir + "/missing/x", [] {}, 0,
         "The collision map was not saved: cannot create (", ": Could not open .CMB file!\n", "", ""},
        {"no room on the disk", old, [&] {
             writeFile(old + ".cmi", header);
             writeFile(old + ".cmb", fixtureCells());
         },
         1, "The collision map was not saved: cannot write (", ": Could not open .CMB file!\n", header,
         fixtureCells()},
        {"the header file cannot be replaced", old, [&] {
             fs::remove(old + ".cmi");
             fs::create_directory(old + ".cmi");
             writeFile(old + ".cmb", fixtureCells());
         },
         0, "The collision map was saved only in part: cannot rename (", ": Could not open .CMI file!\n", "",
         newCells},
        {"saved", old, [&] { fs::remove(old + ".cmi"); }, 0, nullptr, nullptr, header,
         newCells},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        LogCapture log;
        std::string failure;
        bool saved;
        if (c.room) {
            ntest::ScopedFileSizeLimit limit(c.room);
            saved = map->saveColMap(c.base.c_str(), &failure);
        } else {
            saved = map->saveColMap(c.base.c_str(), &failure);
        }
        EXPECT_EQ(saved, c.failure == nullptr);
        if (c.failure) {
            EXPECT_EQ(failure.rfind(c.failure, 0), 0u) << failure;
            EXPECT_NE(failure.find(c.base + ".cmi"), std::string::npos) << failure;
            EXPECT_TRUE(log.contains(c.warning)) << log.text();
        }
        if (!c.cmi.empty()) {
            EXPECT_EQ(readFile(c.base + ".cmi"), c.cmi);
        }
        if (!c.cmb.empty()) {
            EXPECT_EQ(readFile(c.base + ".cmb"), c.cmb);
        }
    }
    EXPECT_FALSE(fs::exists(dir + "/missing"));
    // No temporary files stay behind.
    for (auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(ColMapTest, ScriptCommandsAndSettings) {
    EXPECT_EQ(run("/sys/servers/colmap.getskill"), "0");
    run("/sys/servers/colmap.setskill 2");
    EXPECT_EQ(map->getSkill(), 2);
    EXPECT_EQ(run("/sys/servers/colmap.getskill"), "2");

    EXPECT_FLOAT_EQ(std::stof(run("/sys/servers/colmap.getcenter")), -0.75f);
    // The response coefficients of the default centre.
    const float K[8] = {0.0009975f, 0.0030025f, 0.29975f, 0.0040025f, 0.0020025f, 0.0019975f, 0.40025f, 0.0059975f};
    for (int k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(map->getCoefficient(k), K[k]) << "K" << k;
    run("/sys/servers/colmap.setcenter -0.5");
    EXPECT_FLOAT_EQ(map->getCenter(), -0.5f);
    EXPECT_FLOAT_EQ(map->getCoefficient(0), (float)(0.0015 + 0.00067 * -0.5));
    EXPECT_FLOAT_EQ(map->getCoefficient(6), (float)(0.35 - 0.067 * -0.5));

    EXPECT_TRUE(map->getEnable());
    run("/sys/servers/colmap.toggleenable");
    EXPECT_FALSE(map->getEnable());
    run("/sys/servers/colmap.setenable true");
    EXPECT_TRUE(map->getEnable());
    EXPECT_FALSE(map->getVisualize());
    run("/sys/servers/colmap.togglevisual");
    EXPECT_TRUE(map->getVisualize());
    run("/sys/servers/colmap.setvisual false");
    EXPECT_FALSE(map->getVisualize());
    EXPECT_FLOAT_EQ(map->getVisHeight(), 2.5f);

    // The object saves no commands of its own.
    std::string saved = dir + "/saved.tcl";
    run("/sys/servers/colmap.saveas " + saved);
    std::string text = readFile(saved);
    EXPECT_EQ(text.find("setskill"), std::string::npos) << text;
    EXPECT_EQ(text.find("loadmap"), std::string::npos) << text;

    // The engine variables exist from the start.
    EXPECT_NE(kernel->Lookup("/sys/var/tmp_COL_SCRAPE"), nullptr);
    EXPECT_NE(kernel->Lookup("/sys/var/tmp_NO_COL"), nullptr);
    EXPECT_NE(kernel->Lookup("/sys/var/tmp_COL_DIFFICULTY"), nullptr);
}

// ---- the map maker ---------------------------------------------------------

struct ToolRun {
    int status;
    std::string out;
};

ToolRun runTool(const std::string& args) {
    const char* bin = getenv("HX_STAGE_BIN");
    std::string cmd = std::string(bin ? bin : ".") + "/hxmapmaker " + args + " 2>&1";
    ToolRun r{-1, ""};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

TEST_F(ColMapTest, MapMakerMakesTheFilesAndReadsThemBack) {
    // The two-cell fixture as a picture.
    writeFile(dir + "/fix.colmap",
              "; the two-cell fixture\n"
              "extent 0 8 0 4\n"
              "#.......\n"
              "........\n"
              "........\n"
              ".......#\n");
    ToolRun r = runTool(dir + "/fix.colmap " + dir + "/fix");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(readFile(dir + "/fix.cmi"), kFixtureHeader);
    EXPECT_EQ(readFile(dir + "/fix.cmb"), fixtureCells());

    // -d prints it back in the form the maker reads.
    r = runTool("-d " + dir + "/fix");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "extent 0 8 0 4\n#.......\n........\n........\n.......#\n");

    // Sub-cell size with an origin; short rows are padded with free cells.
    writeFile(dir + "/room.colmap",
              "subcell 0.5\n"
              "origin -3 -1\n"
              "#####\n"
              "#  .#\n");
    r = runTool(dir + "/room.colmap " + dir + "/room");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(readFile(dir + "/room.cmi"), "2 1 -3.000000 1.000000 -1.000000 1.000000");
    map->loadColMap((dir + "/room").c_str());
    ASSERT_TRUE(map->isLoaded());
    EXPECT_TRUE(map->testColPt(vector3(-2.75f, 0.0f, -0.75f)));   // row 0, column 0
    EXPECT_TRUE(map->testColPt(vector3(-0.75f, 0.0f, -0.25f)));   // row 1, column 4
    EXPECT_FALSE(map->testColPt(vector3(-1.25f, 0.0f, -0.25f)));  // row 1, column 3
    EXPECT_FALSE(map->testColPt(vector3(-2.25f, 0.0f, -0.25f)));  // row 1, column 1
    EXPECT_FALSE(map->testColPt(vector3(-0.25f, 0.0f, -0.75f)));  // column 5: padding

    // Options win over the picture's header lines.
    r = runTool("-s 1 " + dir + "/room.colmap " + dir + "/room2");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(readFile(dir + "/room2.cmi"), "2 1 -3.000000 5.000000 -1.000000 3.000000");
    r = runTool("-e 10 20 30 40 " + dir + "/room.colmap " + dir + "/room3");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(readFile(dir + "/room3.cmi"), "2 1 10.000000 20.000000 30.000000 40.000000");

    // Errors: an unknown character, no extent, a missing picture.
    writeFile(dir + "/bad.colmap", "extent 0 8 0 4\n#..x\n");
    r = runTool(dir + "/bad.colmap " + dir + "/bad");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("line 2, column 4"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir + "/bad.cmi"));
    writeFile(dir + "/noext.colmap", "#...\n");
    r = runTool(dir + "/noext.colmap " + dir + "/noext");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("no extent"), std::string::npos) << r.out;
    // Without an origin the map is centred on the origin.
    r = runTool("-s 1 " + dir + "/noext.colmap " + dir + "/noext");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(readFile(dir + "/noext.cmi"), "1 1 -2.000000 2.000000 -2.000000 2.000000");
    r = runTool(dir + "/nothere.colmap " + dir + "/x");
    EXPECT_EQ(r.status, 1);
    r = runTool("");
    EXPECT_EQ(r.status, 2);
}

// An extent whose minimum is not below its maximum would mirror the map
// against its picture: refused, from the options (a bad option value) or
// from the picture's header line, and nothing is written.
TEST_F(ColMapTest, MapMakerRefusesAReversedExtent) {
    writeFile(dir + "/pic.colmap", "#...\n");
    writeFile(dir + "/rev.colmap", "extent 20 -20 0 4\n#...\n");
    struct Case {
        std::string args;
        int status;
        const char* says;
    } cases[] = {
        {"-e 20 -20 0 4 " + dir + "/pic.colmap", 2, "hxmapmaker: -e: XMIN 20 is not below XMAX -20\nusage:"},
        {"-e 0 8 4 -4 " + dir + "/pic.colmap", 2, "hxmapmaker: -e: ZMIN 4 is not below ZMAX -4\nusage:"},
        {"-e 5 5 0 4 " + dir + "/pic.colmap", 2, "hxmapmaker: -e: XMIN 5 is not below XMAX 5\nusage:"},
        {dir + "/rev.colmap", 1, "the extent is not usable: XMIN 20 is not below XMAX -20\n"},
    };
    for (const Case& c : cases) {
        fs::remove(dir + "/out.cmi");
        ToolRun r = runTool(c.args + " " + dir + "/out");
        EXPECT_EQ(r.status, c.status) << c.args << ": " << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << ": " << r.out;
        EXPECT_FALSE(fs::exists(dir + "/out.cmi")) << c.args;
        EXPECT_FALSE(fs::exists(dir + "/out.cmb")) << c.args;
    }
}

}  // namespace
