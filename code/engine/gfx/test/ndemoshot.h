#ifndef N_DEMOSHOT_H
#define N_DEMOSHOT_H
// For window tests: a script of the staged home run by the engine shell in
// the shared Xvfb (nxvfb.h), its last frame written as a screenshot and
// loaded.
//
//   ndemo::Shot s;
//   ASSERT_TRUE(ndemo::run("apps/curbwalk/go.tcl", "-frames 20", tmp.slash(), s)) << s.error;

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gfx/ntexture.h"
#include "test/ntestsupport.h"

namespace ndemo {

struct Shot {
    int w = 0, h = 0;
    std::vector<uint8_t> px;   // RGBA, top row first
    std::string error;         // the shell's output, or why the picture did not load
};

// Runs HX_HOME/script with options (words as a shell reads them) and
// "-shot DIR/shot.bmp", the shell's output going to DIR/run.log (dir ends
// with a slash); true when the shell ended with 0 and the picture loaded.
// The picture file is removed.
inline bool run(const std::string& script, const std::string& options, const std::string& dir, Shot& s) {
    std::string shot = dir + "shot.bmp";
    std::string log = dir + "run.log";
    if (ntest::runShell(script, options + " -shot '" + shot + "'", log) != 0) {
        s.error = ntest::readFile(log);
        return false;
    }
    bool ok = n_load_image_rgba(shot, s.w, s.h, s.px, s.error);
    unlink(shot.c_str());
    return ok;
}

// Pixels of the green of the learners' bodies (about 0.25 0.6 0.3, lit)
// in the columns x0 .. x1 - 1 of the rows y0 .. y1 - 1.
inline int greenPixels(const Shot& s, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            size_t i = ((size_t)y * (size_t)s.w + (size_t)x) * 4;
            int r = s.px[i], g = s.px[i + 1], b = s.px[i + 2];
            if (g > r + 40 && g > b + 30) ++n;
        }
    }
    return n;
}

// A learner's world seen by its two cameras, in an 800 x 600 window: the
// camera above and behind, where the learner's green body fills the
// columns x0 .. x1 - 1 of the rows y0 .. y1 - 1 of the last frame, and the
// camera in the learner's head ("c" pressed at frame 5), where it does not.
// options are the world's own; "-frames 20" and the keys are added.
inline void expectBodySeenOnlyFromBehind(const std::string& script, const std::string& options,
                                         const std::string& dir, int x0, int y0, int x1, int y1) {
    struct Case {
        const char* name;
        const char* keys;
        bool bodySeen;
    };
    const Case cases[] = {
        {"watching from above and behind", "", true},
        {"in the learner's head", "c@5", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shot s;
        ASSERT_TRUE(run(script, "-frames 20 " + options + " -keys '" + c.keys + "'", dir, s)) << s.error;
        ASSERT_EQ(s.w, 800);
        ASSERT_EQ(s.h, 600);
        int body = greenPixels(s, x0, y0, x1, y1);
        if (c.bodySeen) EXPECT_GT(body, 500) << "the learner stands in the middle of the view";
        else EXPECT_LT(body, 50) << "the learner's own body does not fill the view";
    }
}

}  // namespace ndemo

#endif
