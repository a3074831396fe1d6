/*
 * Gives each test a fresh kernel and temporary directory, and helpers that drive the servers
 * through script lines. SetUp fills the server pointers that the helpers and tests share, so a
 * derived fixture calls it before touching them and calls TearDown after releasing its own
 * resources.
 */
#ifndef GFX_TEST_H
#define GFX_TEST_H
// Shared fixture: a kernel with the Tcl script server, the null graphics
// server, the scene graph, the input server and the console at their
// standard paths.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "gfx/nconserver.h"
#include "gfx/ngfxserver.h"
#include "input/ninputserver.h"
#include "kernel/nkernelserver.h"
#include "kernel/npersistserver.h"
#include "scene/n3dnode.h"
#include "scene/nscenegraph2.h"
#include "script/ntclserver.h"
#include "test/ntestsupport.h"

class GfxTest : public ::testing::Test {
protected:
    void SetUp() override {
        char buf[4096];
        // If the directory can't be read, "/" stands in, so TearDown still has a path to return
        // to.
        cwd = getcwd(buf, sizeof(buf)) ? buf : "/";
        kernel = new nKernelServer;
        script = static_cast<nTclServer*>(kernel->New("ntclserver", "/sys/servers/script", "nroot"));
        script->SetFailOnError(false);
        gfx = static_cast<nGfxServer*>(kernel->New("nnullgfxserver", "/sys/servers/gfx", "nroot"));
        sg = static_cast<nSceneGraph2*>(kernel->New("nscenegraph2", "/sys/servers/sgraph2", "nroot"));
        input = static_cast<nInputServer*>(kernel->New("ninputserver", "/sys/servers/input", "nroot"));
        console = static_cast<nConServer*>(kernel->New("nconserver", "/sys/servers/console", "nroot"));
        tmp = std::make_unique<ntest::TempDir>("gfxtest");
        dir = tmp->str();
    }
    void TearDown() override {
        delete kernel;
        kernel = nullptr;
        // Goes back before the temporary directory object is destroyed, in case a test left the
        // process inside it.
        if (chdir(cwd.c_str()) != 0) perror("chdir");
        tmp.reset();
    }
    // EXPECT, not ASSERT, because GoogleTest's fatal assertions need a void function; after a
    // failure the test goes on with whatever text r holds.
    std::string run(const std::string& line) {
        std::string r;
        EXPECT_TRUE(script->Run(line, r)) << line << " -> " << r;
        return r;
    }
    std::string runFails(const std::string& line) {
        std::string r;
        EXPECT_FALSE(script->Run(line, r)) << line << " unexpectedly succeeded: " << r;
        return r;
    }
    std::string writeFile(const std::string& name, const std::string& content) {
        std::string p = tmp->file(name);
        ntest::writeFile(p, content);
        return p;
    }
    // The cast is unchecked: T must fit the class named by cls.
    template <class T>
    T* make(const char* cls, const char* path) {
        return static_cast<T*>(kernel->New(cls, path));
    }

    nKernelServer* kernel = nullptr;
    nTclServer* script = nullptr;
    // Replaceable: GlTest releases this server and creates another at the same path.
    nGfxServer* gfx = nullptr;
    nSceneGraph2* sg = nullptr;
    nInputServer* input = nullptr;
    nConServer* console = nullptr;
    std::unique_ptr<ntest::TempDir> tmp;
    std::string dir;
    std::string cwd;
};

#endif
