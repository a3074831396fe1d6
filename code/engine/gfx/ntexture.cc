#include "gfx/ntexture.h"

#include <SDL.h>
#include <SDL_image.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "file/nfileserver2.h"
#include "gfx/ngfxserver.h"
#include "kernel/nkernelserver.h"
#include "os/nsafefile.h"

nKernelServer* nTexture::kernelServer = nullptr;

namespace {

std::string mangle(const char* file) {
    std::string f = file ? file : "";
    nKernelServer* ks = nKernelServer::ks;
    if (ks && ks->GetFileServer()) f = ks->GetFileServer()->ManglePath(f);
    return f;
}

// The longest side of an image we hand to SDL_image: its surfaces keep a
// row's length in 16 bits, so a row of 16384 four-byte pixels would wrap.
const uint32_t kMaxImageSide = 16383;

uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
uint32_t be32(const unsigned char* p) { return (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// A PNG file's chunks, walked by their lengths up to IEND: each must lie
// within the file.  SDL_image's PNG reader takes a short read at the end of
// the file for data, so a chunk whose length runs past the end has libpng
// inflate up to 2 GiB of nothing (a minute for a 200-byte file), and a file
// without its IEND chunk has it read on past the end.
bool pngChunksFit(FILE* f, std::string& why) {
    if (fseek(f, 0, SEEK_END) != 0) return true;  // SDL_image says why
    const long size = ftell(f);
    if (size < 0) return true;
    uint64_t at = 8;
    unsigned char head[8];
    while (at + 8 <= (uint64_t)size) {
        if (fseek(f, (long)at, SEEK_SET) != 0 || fread(head, 1, 8, f) != 8) return true;
        const uint32_t length = be32(head);
        if (length > 0x7fffffffu || at + 12 + length > (uint64_t)size) {
            why = "a chunk runs past the end of the file";
            return false;
        }
        if (memcmp(head + 4, "IEND", 4) == 0) return true;
        at += 12 + (uint64_t)length;
    }
    why = "the file ends before its IEND chunk";
    return false;
}

// The header of a BMP or PNG file checked before SDL_image reads it: its
// BMP reader takes any bit count and any size, and a size or bit count
// made up for the purpose makes it allocate less than it then writes.
// Other files go to SDL_image as they are.
bool checkImageHeader(const std::string& path, std::string& error) {
    unsigned char h[32] = {};
    std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(path.c_str(), "rb"), fclose);
    if (!file) return true;  // SDL_image says why
    FILE* f = file.get();
    const size_t n = fread(h, 1, sizeof(h), f);
    uint32_t w = 0, ht = 0, bits = 0;
    bool png = false, sized = true;
    if (n >= 26 && h[0] == 'B' && h[1] == 'M') {
        if (le32(h + 14) == 12) {
            w = h[18] | h[19] << 8;
            ht = h[20] | h[21] << 8;
            bits = h[24] | h[25] << 8;
        } else if (n >= 30) {
            const int32_t sw = (int32_t)le32(h + 18), sh = (int32_t)le32(h + 22);
            w = sw < 0 ? 0 : (uint32_t)sw;
            ht = sh == INT32_MIN ? 0 : (uint32_t)(sh < 0 ? -sh : sh);  // negative: rows top to bottom
            bits = h[28] | h[29] << 8;
        }
        if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
            error = "unsupported pixel format in '" + path + "': " + std::to_string(bits) + " bits per pixel";
            return false;
        }
    } else if (n >= 8 && memcmp(h, "\x89PNG\r\n\x1a\n", 8) == 0) {
        png = true;
        // A first chunk other than IHDR libpng refuses itself; its chunks
        // are walked all the same.
        sized = n >= 24 && memcmp(h + 12, "IHDR", 4) == 0;
        if (sized) {
            w = be32(h + 16);
            ht = be32(h + 20);
        }
    } else {
        return true;
    }
    if (sized && (w == 0 || ht == 0 || w > kMaxImageSide || ht > kMaxImageSide)) {
        error = "cannot read image '" + path + "': its size " + std::to_string(w) + " x " + std::to_string(ht) +
                " is not one we read (1 to " + std::to_string(kMaxImageSide) + " pixels a side)";
        return false;
    }
    std::string why;
    if (png && !pngChunksFit(f, why)) {
        error = "cannot read image '" + path + "': " + why;
        return false;
    }
    return true;
}

}  // namespace

bool n_surface_to_rgba(SDL_Surface* s, int& w, int& h, std::vector<uint8_t>& rgba) {
    if (!s || !s->format || s->w <= 0 || s->h <= 0 || !s->pixels) return false;
    int bpp = s->format->BytesPerPixel;
    if (bpp < 1 || bpp > 4) return false;
    // Every pixel must take whole bytes and every row must hold them all: a
    // surface of fewer than 8 bits per pixel (what SDL makes of a bitmap
    // whose bit count is not one the format has) packs several into a byte.
    if (s->format->BitsPerPixel < 8 || (size_t)s->pitch < (size_t)s->w * (size_t)bpp) return false;
    bool locked = false;
    if (SDL_MUSTLOCK(s)) {
        if (SDL_LockSurface(s) != 0) return false;
        locked = true;
    }
    w = s->w;
    h = s->h;
    rgba.assign((size_t)w * (size_t)h * 4, 0);
    bool hasAlpha = s->format->Amask != 0;
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(s->pixels) + (size_t)y * s->pitch;
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = row + (size_t)x * bpp;
            Uint32 pixel = 0;
            switch (bpp) {
                case 1: pixel = *p; break;
                case 2: { Uint16 v; memcpy(&v, p, 2); pixel = v; break; }
                case 3:
                    if (SDL_BYTEORDER == SDL_BIG_ENDIAN) pixel = (Uint32)p[0] << 16 | (Uint32)p[1] << 8 | p[2];
                    else pixel = p[0] | (Uint32)p[1] << 8 | (Uint32)p[2] << 16;
                    break;
                default: memcpy(&pixel, p, 4); break;
            }
            Uint8 r, g, b, a;
            SDL_GetRGBA(pixel, s->format, &r, &g, &b, &a);
            if (!hasAlpha && !(s->flags & SDL_SRCCOLORKEY)) a = 255;
            if ((s->flags & SDL_SRCCOLORKEY) && pixel == s->format->colorkey) a = 0;
            uint8_t* o = &rgba[((size_t)y * w + x) * 4];
            o[0] = r;
            o[1] = g;
            o[2] = b;
            o[3] = a;
        }
    }
    if (locked) SDL_UnlockSurface(s);
    return true;
}

bool n_load_image_rgba(const std::string& path, int& w, int& h, std::vector<uint8_t>& rgba, std::string& error) {
    if (path.empty()) {
        error = "empty file name";
        return false;
    }
    if (access(path.c_str(), R_OK) != 0) {
        error = "cannot open '" + path + "'";
        return false;
    }
    if (!checkImageHeader(path, error)) return false;
    SDL_Surface* s = IMG_Load(path.c_str());
    if (!s) {
        error = "cannot read image '" + path + "': " + IMG_GetError();
        return false;
    }
    bool ok = n_surface_to_rgba(s, w, h, rgba);
    SDL_FreeSurface(s);
    if (!ok) error = "unsupported pixel format in '" + path + "'";
    return ok;
}

bool n_write_bmp24(const std::string& path, int w, int h, const std::vector<uint8_t>& rgb, std::string* why) {
    if (w <= 0 || h <= 0 || rgb.size() < (size_t)w * (size_t)h * 3 || path.empty()) {
        if (why) *why = path.empty() ? "no file name" : "no picture";
        return false;
    }
    const uint32_t rowBytes = ((uint32_t)w * 3 + 3) & ~3u;
    const uint32_t imageBytes = rowBytes * (uint32_t)h;
    const uint32_t fileBytes = 54 + imageBytes;
    std::vector<uint8_t> out(fileBytes, 0);
    auto put16 = [&](size_t at, uint16_t v) { out[at] = (uint8_t)(v & 0xFF); out[at + 1] = (uint8_t)(v >> 8); };
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = (uint8_t)((v >> (8 * i)) & 0xFF);
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, fileBytes);
    put32(10, 54);
    put32(14, 40);
    put32(18, (uint32_t)w);
    put32(22, (uint32_t)h);
    put16(26, 1);
    put16(28, 24);
    put32(30, 0);
    put32(34, imageBytes);
    put32(38, 2835);
    put32(42, 2835);
    for (int y = 0; y < h; ++y) {
        // BMP rows go bottom to top, pixels as blue, green, red.
        const uint8_t* src = &rgb[(size_t)(h - 1 - y) * (size_t)w * 3];
        uint8_t* dst = &out[54 + (size_t)y * rowBytes];
        for (int x = 0; x < w; ++x) {
            dst[x * 3 + 0] = src[x * 3 + 2];
            dst[x * 3 + 1] = src[x * 3 + 1];
            dst[x * 3 + 2] = src[x * 3 + 0];
        }
    }
    nReplaceResult r = nReplaceFile(path, out.data(), out.size());
    if (!r.ok && why) *why = r.message();
    return r.ok;
}

bool nTexture::Load(const char* file, const char* alphaFile) {
    std::string path = mangle(file);
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    std::string err;
    if (!n_load_image_rgba(path, w, h, px, err)) {
        error = err;
        return false;
    }
    if (alphaFile && *alphaFile) {
        std::string apath = mangle(alphaFile);
        int aw = 0, ah = 0;
        std::vector<uint8_t> apx;
        if (!n_load_image_rgba(apath, aw, ah, apx, err)) {
            error = err;
            return false;
        }
        if (aw != w || ah != h) {
            error = "alpha image '" + apath + "' differs in size from '" + path + "'";
            return false;
        }
        for (size_t i = 0; i < (size_t)w * h; ++i) px[i * 4 + 3] = apx[i * 4];
    }
    width = w;
    height = h;
    pixels.swap(px);
    fileName = path;
    error.clear();
    touch();
    return true;
}

bool nTexture::LoadSurface(SDL_Surface* surface) {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    if (!n_surface_to_rgba(surface, w, h, px)) {
        error = "unreadable surface";
        return false;
    }
    width = w;
    height = h;
    pixels.swap(px);
    fileName.clear();
    error.clear();
    touch();
    return true;
}

bool nTexture::SetPixels(int w, int h, const uint8_t* rgba) {
    if (w <= 0 || h <= 0 || !rgba) return false;
    width = w;
    height = h;
    pixels.assign(rgba, rgba + (size_t)w * h * 4);
    touch();
    return true;
}

uint32_t nTexture::GetPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    const uint8_t* p = &pixels[((size_t)y * width + x) * 4];
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}
