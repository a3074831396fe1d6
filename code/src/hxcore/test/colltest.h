#ifndef HXCORE_COLLTEST_H
#define HXCORE_COLLTEST_H
// Shared fixture of the collision manager and picking tests: the collide
// server's fixture with a null graphics server, a 2 x 2 x 2 box mesh, a
// scene under "/usr/local/scene/world" whose parts are 3-D nodes carrying
// that mesh, manual time, and the manager at "/sys/servers/hxcollmgr".

#include <gtest/gtest.h>

#include <string>

#include "collidetest.h"
#include "gfx/ngfxserver.h"
#include "hxcore/hxcollisionmgr.h"
#include "scene/n3dnode.h"
#include "scene/nmeshnode.h"
#include "time/ntimeserver.h"

class CollMgrTest : public collidetest::CollideTest {
protected:
    void SetUp() override {
        CollideTest::SetUp();
        kernel->GetTimeServer()->SetManual(true);
        gfx = static_cast<nGfxServer*>(kernel->New("nnullgfxserver", "/sys/servers/gfx", "nroot"));
        gfx->OpenDisplay();
        box = write("box.obj", collidetest::boxObj(1, 1, 1));
        mgr = static_cast<hxCollisionMgr*>(kernel->New("hxcollisionmgr", "/sys/servers/hxcollmgr", "nroot"));
    }
    // A 3-D node at (x, y, z) with the box mesh as its child "mesh".
    n3DNode* part(const std::string& path, float x, float y = 0.0f, float z = 0.0f) {
        auto* n = static_cast<n3DNode*>(kernel->New("n3dnode", path.c_str(), "n3dnode"));
        n->Txyz(x, y, z);
        mesh(path + "/mesh");
        return n;
    }
    nMeshNode* mesh(const std::string& path) {
        auto* m = static_cast<nMeshNode*>(kernel->New("nmeshnode", path.c_str(), "n3dnode"));
        EXPECT_TRUE(m->SetFilename(box.c_str()));
        return m;
    }
    nCollideContext* ctx(const char* name) { return mgr->getContext(name); }

    nGfxServer* gfx = nullptr;
    hxCollisionMgr* mgr = nullptr;
    std::string box;
};

#endif
