// The echowalk package: every class is made by its script name through the
// class index, with its superclass.

#include <gtest/gtest.h>

#include "kernel/nkernelserver.h"
#include "script/ntclserver.h"

namespace {

// Makes each class of the package by its script name in a bare kernel and checks what comes back.
// The script server is made first, then every object at its own path, and all of them stay in the
// one kernel until it is deleted.
TEST(EchowalkPackage, EveryClassIsMadeByNameWithItsSuperclass) {
    struct Case {
        const char* cls;
        const char* super;
        const char* path;
    };
    const Case cases[] = {
        {"ewrenderhandler", "hxrenderhandler", "/observer"},
        {"ewinputhandler", "hxinputhandler", "/sys/handlers/input"},
        {"ewclient", "nroot", "/sys/ew/client"},
        {"ewlink", "nroot", "/sys/ew/link"},
        {"ewapp", "nroot", "/sys/ew/app"},
        {"ewavatar", "nroot", "/sys/ew/avatar"},
        {"ewavstudent", "ewavatar", "/sys/ew/avstudent"},
        {"ewavteacher", "ewavatar", "/sys/ew/avteacher"},
        {"ewdataserver", "hxdata", "/sys/servers/data"},
        {"ewsndobj", "n3dnode", "/usr/local/scene/sndobj/Cricket_00"},
        {"ewsndobjloader", "nroot", "/sys/ew/sol"},
    };
    nKernelServer* ks = new nKernelServer;
    ks->New("ntclserver", "/sys/servers/script");
    for (const Case& c : cases) {
        nRoot* o = ks->NewNoFail(c.cls, c.path);
        ASSERT_NE(o, nullptr) << c.cls;
        // The exact name shows that the class itself was made and not a relative; IsA then looks
        // up the ancestry, as from ewavstudent to ewavatar.
        EXPECT_STREQ(o->GetClass()->GetName(), c.cls);
        EXPECT_TRUE(o->IsA(c.super)) << c.cls << " is a " << c.super;
    }
    delete ks;
}

}  // namespace
