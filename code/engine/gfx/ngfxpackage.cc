// The ngfx package: graphics servers and their resources, the scene graph
// and scene nodes, the input server and the console.  Classes are
// registered superclasses first.

#include "gfx/nconserver.h"
#include "gfx/nglserver.h"
#include "gfx/ngfxserver.h"
#include "gfx/nindexbuffer.h"
#include "gfx/nnullgfxserver.h"
#include "gfx/npixelshader.h"
#include "gfx/ntexture.h"
#include "gfx/nvertexbuffer.h"
#include "input/ninputserver.h"
#include "kernel/nkernelserver.h"
#include "scene/n3dnode.h"
#include "scene/nlightnode.h"
#include "scene/nlinknode.h"
#include "scene/nmeshnode.h"
#include "scene/nscenegraph2.h"
#include "scene/nshadernode.h"
#include "scene/ntexarraynode.h"
#include "scene/nvisnode.h"

// C linkage keeps the symbol name plain, so that it can be looked up by name.
extern "C" void n_addmodules(nKernelServer* ks) {
    // There is no constructor function here, so this class serves only as a base for the servers
    // below.
    ks->AddModule("ngfxserver", n_gfxserver_init, nullptr, nullptr);
    ks->AddModule("nnullgfxserver", n_nullgfxserver_init, nullptr, n_nullgfxserver_new);
    ks->AddModule("nglserver", n_glserver_init, nullptr, n_glserver_new);
    // Objects of this class are made by the same function as those of "nglserver"; only the init
    // function differs. A script that asks for either name therefore gets the same kind of object.
    ks->AddModule("nd3d8server", n_d3d8server_init, nullptr, n_glserver_new);
    ks->AddModule("nconserver", n_conserver_init, nullptr, n_conserver_new);
    // The order of the calls counts: a class added here must come after the class it derives from.
    ks->AddModule("nvisnode", n_visnode_init, nullptr, n_visnode_new);
    ks->AddModule("n3dnode", n_3dnode_init, nullptr, n_3dnode_new);
    ks->AddModule("nscenegraph2", n_scenegraph2_init, nullptr, n_scenegraph2_new);
    ks->AddModule("nshadernode", n_shadernode_init, nullptr, n_shadernode_new);
    ks->AddModule("ntexarraynode", n_texarraynode_init, nullptr, n_texarraynode_new);
    ks->AddModule("nmeshnode", n_meshnode_init, nullptr, n_meshnode_new);
    ks->AddModule("nlinknode", n_linknode_init, nullptr, n_linknode_new);
    ks->AddModule("nlightnode", n_lightnode_init, nullptr, n_lightnode_new);
    ks->AddModule("ninputserver", n_inputserver_init, nullptr, n_inputserver_new);
}

// The registrations made by n_addmodules are not undone here.
extern "C" void n_remmodules(nKernelServer*) {}
