#ifndef N_GFXRESOURCE_H
#define N_GFXRESOURCE_H
// nGfxResource: the base of the graphics server's resources (textures,
// vertex and index buffers, pixel shaders).
//
// Resources are made only by the graphics server (NewTexture,
// NewVertexBuffer, NewIndexBuffer, NewPixelShader) on the main thread.
// They are objects outside the name tree, reference counted: whoever asked
// for one holds one reference and gives it back with Release(); the last
// Release deletes it (at the next safe point when released off the main
// thread).  A resource asked for by name is shared: the same name gives the
// same object with one more reference.
//
// A resource may outlive its server (the server tells its resources when
// it goes away); GetGfxServer() is then null and drawing it does nothing.

#include <cstdint>
#include <string>

#include "kernel/nroot.h"

class nGfxServer;

class nGfxResource : public nRoot {
public:
    nGfxResource() = default;
    ~nGfxResource() override;

    // The last Release also withdraws a shared resource's name at once, so
    // that nobody is handed an object already on its way out.
    bool Release() override;

    nGfxServer* GetGfxServer() const { return gfx; }
    // The name it was asked for by ("" for an unshared resource).
    const std::string& GetRsrcName() const { return rsrcName; }

    // Backend data, owned by the server's backend (a texture object name,
    // for example); 0 when none exists.
    uintptr_t backendHandle = 0;
    // Bumped whenever the contents change, so a backend can tell that its
    // copy is stale.
    uint64_t GetVersion() const { return version; }

protected:
    void touch() { ++version; }

private:
    friend class nGfxServer;
    nGfxServer* gfx = nullptr;
    std::string rsrcName;
    uint64_t version = 1;
};

#endif
