#ifndef N_TEXTUREARRAY_H
#define N_TEXTUREARRAY_H
// nTextureArray: the textures of up to four stages, as a drawing call takes
// them.  A plain object (not in the name tree); it holds one reference on
// each of its textures and gives them back when it goes.

#include "gfx/ngfxtypes.h"

class nGfxServer;
class nTexture;
struct SDL_Surface;

class nTextureArray {
public:
    nTextureArray() = default;
    ~nTextureArray();
    nTextureArray(const nTextureArray&) = delete;
    nTextureArray& operator=(const nTextureArray&) = delete;

    // Load the texture of one stage, from an image when one is given,
    // otherwise from the file (assigns expanded) with an optional alpha
    // file.  Files are shared: a file already loaded by anyone is not read
    // again.  genMipMaps builds mip maps; highQuality is accepted and has no
    // effect (textures are always kept in 32 bits).  On failure the stage is
    // left empty and the result is false; a surface that cannot be read
    // prints "nTextureArray: Could not load SDL surface.\n".
    bool SetTexture(nGfxServer* gfx, int stage, const char* file, const char* alphaFile, bool genMipMaps,
                    bool highQuality, SDL_Surface* image = nullptr);
    // Put a texture into a stage (takes a reference; null empties it).
    void SetTexture(int stage, nTexture* tex);
    nTexture* GetTexture(int stage) const;
    // Empty one stage / all stages.
    void Clear(int stage);
    void Clear();
    // Highest stage with a texture, plus one.
    int GetNumStages() const;

private:
    nTexture* tex[N_MAXNUM_TEXSTAGES] = {nullptr, nullptr, nullptr, nullptr};
};

#endif
