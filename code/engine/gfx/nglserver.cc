/*
 * Draws meshes and immediate-mode primitives with fixed-function OpenGL in an SDL window, and
 * falls back to the base null server when no display is wanted or found. A frame runs from
 * BeginScene through AddLight, DrawIndexed and End to EndScene; the finished picture then waits in
 * the back buffer until the next Trigger or BeginScene swaps it. Trigger also hands SDL's events
 * to the input server. The server remembers the material, texture stages and shading it last set
 * and the resource versions it uploaded, so code that changes GL state must update or invalidate
 * those records.
 */
#include "gfx/nglserver.h"

#include <SDL.h>
// Must come before the GL headers: it makes glext.h declare the buffer object and multitexture
// functions called directly below.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "file/nfileserver2.h"
#include "gfx/nindexbuffer.h"
#include "gfx/npixelshader.h"
#include "gfx/ntexture.h"
#include "gfx/ntexturearray.h"
#include "gfx/nvertexbuffer.h"
#include "input/ninputserver.h"
#include "input/nkeys.h"
#include "kernel/nkernelserver.h"

nKernelServer* nGLServer::kernelServer = nullptr;

namespace {

// Where GL finds an array of a draw: an address in our memory, or, while a
// buffer object holds the data (base null), the byte offset into it passed
// as a pointer, as GL takes it (an offset added to a null pointer would be
// undefined behaviour).
const void* arrayAt(const char* base, const void* p, const void* start) {
    // With vertices starting at address 1000 and p at 1016 the offset is 16. A base of 1000 gives
    // back 1016, a null base gives 16 as a pointer value. p must point into the array that begins
    // at start.
    const size_t offset = (size_t)(static_cast<const char*>(p) - static_cast<const char*>(start));
    return base ? static_cast<const void*>(base + offset) : reinterpret_cast<const void*>(offset);
}

// Uploaded version of each texture (by resource), main thread only.
std::unordered_map<const nGfxResource*, uint64_t> uploaded;

// Translates an SDL key to the engine's code, or N_KEY_NONE for a key without one, which
// pumpEvents then does not post as a key event.
int engineKey(SDLKey k) {
    // The four ranges rely on both sides numbering these keys consecutively: SDLK_c is two past
    // SDLK_a and so becomes N_KEY_A + 2.
    if (k >= SDLK_a && k <= SDLK_z) return N_KEY_A + (k - SDLK_a);
    if (k >= SDLK_0 && k <= SDLK_9) return N_KEY_0 + (k - SDLK_0);
    if (k >= SDLK_KP0 && k <= SDLK_KP9) return N_KEY_NUMPAD0 + (k - SDLK_KP0);
    if (k >= SDLK_F1 && k <= SDLK_F15) return N_KEY_F1 + (k - SDLK_F1);
    switch (k) {
        case SDLK_BACKSPACE: return N_KEY_BACK;
        case SDLK_TAB: return N_KEY_TAB;
        case SDLK_RETURN: return N_KEY_RETURN;
        // Both enter keys give the same code, as do the left and right shift, control and alt keys
        // below, so the input server cannot tell the pairs apart.
        case SDLK_KP_ENTER: return N_KEY_RETURN;
        case SDLK_PAUSE: return N_KEY_PAUSE;
        case SDLK_ESCAPE: return N_KEY_ESCAPE;
        case SDLK_SPACE: return N_KEY_SPACE;
        case SDLK_DELETE: return N_KEY_DELETE;
        case SDLK_KP_PERIOD: return N_KEY_DECIMAL;
        case SDLK_KP_DIVIDE: return N_KEY_DIVIDE;
        case SDLK_KP_MULTIPLY: return N_KEY_MULTIPLY;
        case SDLK_KP_MINUS: return N_KEY_SUBTRACT;
        case SDLK_KP_PLUS: return N_KEY_ADD;
        case SDLK_UP: return N_KEY_UP;
        case SDLK_DOWN: return N_KEY_DOWN;
        case SDLK_RIGHT: return N_KEY_RIGHT;
        case SDLK_LEFT: return N_KEY_LEFT;
        case SDLK_INSERT: return N_KEY_INSERT;
        case SDLK_HOME: return N_KEY_HOME;
        case SDLK_END: return N_KEY_END;
        case SDLK_PAGEUP: return N_KEY_PRIOR;
        case SDLK_PAGEDOWN: return N_KEY_NEXT;
        case SDLK_NUMLOCK: return N_KEY_NUMLOCK;
        case SDLK_CAPSLOCK: return N_KEY_CAPITAL;
        case SDLK_SCROLLOCK: return N_KEY_SCROLL;
        case SDLK_RSHIFT: case SDLK_LSHIFT: return N_KEY_SHIFT;
        case SDLK_RCTRL: case SDLK_LCTRL: return N_KEY_CONTROL;
        case SDLK_RALT: case SDLK_LALT: return N_KEY_MENU;
        case SDLK_LSUPER: return N_KEY_LWIN;
        case SDLK_RSUPER: return N_KEY_RWIN;
        case SDLK_MENU: return N_KEY_APPS;
        case SDLK_PRINT: return N_KEY_SNAPSHOT;
        case SDLK_HELP: return N_KEY_HELP;
        case SDLK_SEMICOLON: return N_KEY_SEMICOLON;
        case SDLK_EQUALS: return N_KEY_EQUAL;
        case SDLK_COMMA: return N_KEY_COMMA;
        case SDLK_MINUS: return N_KEY_MINUS;
        case SDLK_PERIOD: return N_KEY_PERIOD;
        case SDLK_SLASH: return N_KEY_SLASH;
        case SDLK_BACKQUOTE: return N_KEY_GRAVE;
        case SDLK_LEFTBRACKET: return N_KEY_LBRACKET;
        case SDLK_BACKSLASH: return N_KEY_BACKSLASH;
        case SDLK_RIGHTBRACKET: return N_KEY_RBRACKET;
        case SDLK_QUOTE: return N_KEY_QUOTE;
        default: return N_KEY_NONE;
    }
}

// Lists and unknown values both end in GL_TRIANGLES, so a bad type still gives GL a valid enum.
GLenum glPrim(int p) {
    switch (p) {
        case N_PTYPE_TRIANGLE_STRIP: return GL_TRIANGLE_STRIP;
        case N_PTYPE_TRIANGLE_FAN: return GL_TRIANGLE_FAN;
        case N_PTYPE_LINE_LIST: return GL_LINES;
        case N_PTYPE_LINE_STRIP: return GL_LINE_STRIP;
        case N_PTYPE_POINT_LIST: return GL_POINTS;
        default: return GL_TRIANGLES;
    }
}

GLenum glBlend(int b) {
    switch (b) {
        case N_BLEND_ZERO: return GL_ZERO;
        case N_BLEND_ONE: return GL_ONE;
        case N_BLEND_SRCCOLOR: return GL_SRC_COLOR;
        case N_BLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
        case N_BLEND_SRCALPHA: return GL_SRC_ALPHA;
        case N_BLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
        case N_BLEND_DESTALPHA: return GL_DST_ALPHA;
        case N_BLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
        case N_BLEND_DESTCOLOR: return GL_DST_COLOR;
        case N_BLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
        // An unknown factor counts as one; like the other translators here, this returns a valid
        // enum for whatever number a script passed.
        default: return GL_ONE;
    }
}

GLenum glCmp(int c) {
    switch (c) {
        case N_CMP_NEVER: return GL_NEVER;
        case N_CMP_LESS: return GL_LESS;
        case N_CMP_EQUAL: return GL_EQUAL;
        case N_CMP_LESSEQUAL: return GL_LEQUAL;
        case N_CMP_GREATER: return GL_GREATER;
        case N_CMP_NOTEQUAL: return GL_NOTEQUAL;
        case N_CMP_GREATEREQUAL: return GL_GEQUAL;
        default: return GL_ALWAYS;
    }
}

// Sets the winding along with the side, so the result does not depend on an earlier glFrontFace:
// counter-clockwise faces are the front, and any mode other than none and front drops the back.
void setCull(int mode) {
    if (mode == N_CULL_NONE) {
        glDisable(GL_CULL_FACE);
        return;
    }
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glCullFace(mode == N_CULL_FRONT ? GL_FRONT : GL_BACK);
}

void setFill(int mode) {
    glPolygonMode(GL_FRONT_AND_BACK, mode == N_FILL_WIREFRAME ? GL_LINE : mode == N_FILL_POINT ? GL_POINT : GL_FILL);
}

float clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

// True only for an exact, case-sensitive match; an unset variable matches nothing.
bool envIs(const char* name, const char* value) {
    const char* v = getenv(name);
    return v && strcmp(v, value) == 0;
}

}  // namespace

nGLServer::nGLServer() : refInput("/sys/servers/input") {
    // Recording stays on only where nothing is drawn.
    SetRecording(envIs("HX_GFX", "null"));
}

// Inside a destructor the call reaches this class's own CloseDisplay, which does nothing when the
// display is not open.
nGLServer::~nGLServer() { CloseDisplay(); }

// ---------------------------------------------------------------------------
// Display

bool nGLServer::OpenDisplay() {
    // A second call while open succeeds without touching the window.
    if (displayOpen) return true;
    headless = false;
    const char* display = getenv("DISPLAY");
    // The explicit request is tested before DISPLAY, so HX_GFX=null runs headless even where an X
    // server is available.
    if (envIs("HX_GFX", "null")) {
        n_printf("nGLServer: HX_GFX=null: running headless, nothing is drawn\n");
        headless = true;
    } else if (!display || !*display) {
        n_printf("nGLServer: no X display (DISPLAY is not set): running headless, nothing is drawn\n");
        headless = true;
    }
    if (headless) {
        // live stays false on this path, so the drawing methods do their base class part and make
        // no GL calls.
        SetRecording(true);
        return nNullGfxServer::OpenDisplay();
    }
    // SDL 1.2 gives OpenGL only through its X11 driver; never leave the
    // driver to chance.
    const char* drv = getenv("SDL_VIDEODRIVER");
    // An unset, empty or dummy driver is replaced by x11; another choice in the environment is
    // kept.
    if (!drv || !*drv || strcmp(drv, "dummy") == 0) setenv("SDL_VIDEODRIVER", "x11", 1);
    // An X server may refuse a connection made right after another one
    // closed (SDL probes the server with a connection of its own first):
    // try a few times before giving up.
    int tries = 0;
    // Ten attempts with nine pauses of 0.05 s between them: a display that keeps refusing costs
    // about 0.45 s of sleeping before false is returned.
    while (SDL_InitSubSystem(SDL_INIT_VIDEO) < 0) {
        if (++tries >= 10) {
            n_printf("nGLServer: could not open the display '%s': %s\n", display, SDL_GetError());
            return false;
        }
        n_sleep(0.05);
    }
    // From here on video must be shut down again: the failure path below does so itself, otherwise
    // releaseBackend does.
    videoInit = true;
    // HX_WINDOWED=1 overrides a full screen mode without changing the mode itself.
    bool full = mode.fullScreen && !envIs("HX_WINDOWED", "1");
    Uint32 flags = SDL_OPENGL | (full ? SDL_FULLSCREEN : 0);
    // Depth sizes to try in turn, the wish first and capped at 24: a zbuf of 32 tries 24, 24, 16,
    // and a zbuf of 16 tries 16, 24, 16. The loop stops at the first window that opens.
    int depths[3] = {mode.zbuf > 24 ? 24 : mode.zbuf, 24, 16};
    for (int i = 0; i < 3 && !screen; ++i) {
        // SDL reads these attributes while creating the context, so they have to be set before
        // SDL_SetVideoMode and again for each depth tried.
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depths[i]);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        screen = SDL_SetVideoMode(mode.width, mode.height, mode.bpp, flags);
    }
    if (!screen) {
        n_printf("nGLServer: could not open a %dx%d OpenGL window: %s\n", mode.width, mode.height, SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        videoInit = false;
        return false;
    }
    {
        std::string t = GetTitle();
        SDL_WM_SetCaption(t.c_str(), t.c_str());
    }
    // Without this SDL 1.2 leaves keysym.unicode at zero, and pumpEvents would post no characters.
    SDL_EnableUNICODE(1);
    SDL_EnableKeyRepeat(SDL_DEFAULT_REPEAT_DELAY, SDL_DEFAULT_REPEAT_INTERVAL);
    // A joystick is optional: if the subsystem or the device fails to open, the display still
    // opens. Device 0 is the one used, and its event state must be on for axis and button events
    // to reach pumpEvents.
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0) {
        if (SDL_NumJoysticks() > 0) {
            joystick = SDL_JoystickOpen(0);
            if (joystick) SDL_JoystickEventState(SDL_ENABLE);
        }
    }
    SDL_ShowCursor(IsCursorShown() ? SDL_ENABLE : SDL_DISABLE);
    // A context exists from this point, so GL calls are allowed; releaseBackend clears the flag
    // when the context goes.
    live = true;
    hasFocus = true;
    nNullGfxServer::OpenDisplay();
    // The size SDL really gave, which can differ from the mode asked for. The viewport, relative
    // mouse positions and screenshots all work from it.
    winWidth = screen->w;
    winHeight = screen->h;

    glViewport(0, 0, screen->w, screen->h);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // Normals are rescaled to unit length after the model-view transform; with a scaled model
    // matrix lighting would otherwise come out too bright or too dark.
    glEnable(GL_NORMALIZE);
    glShadeModel(GL_SMOOTH);
    // These three records must describe the new context: smooth shading just set, no material
    // applied yet, and no texture stage switched on.
    flatShading = false;
    materialValid = false;
    texturedStages = 0;
    // Pixel rows are tightly packed. GL's default alignment of 4 would expect padding after rows
    // whose byte length is not a multiple of four.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    n_printf("nGLServer: %dx%d window open (%s)\n", screen->w, screen->h, (const char*)glGetString(GL_RENDERER));
    return true;
}

void nGLServer::CloseDisplay() {
    if (!displayOpen) return;
    // The base class closes first, while the GL context still exists; releaseBackend then takes
    // the context away.
    nNullGfxServer::CloseDisplay();
    releaseBackend();
}

// Gives back what OpenDisplay acquired and forgets what was known about the context. Each step
// tests its own flag or pointer, so a headless display, which has neither joystick nor video,
// passes through without SDL calls.
void nGLServer::releaseBackend() {
    if (joystick) {
        SDL_JoystickClose(joystick);
        joystick = nullptr;
    }
    if (videoInit) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK);
        videoInit = false;
    }
    // The surface belongs to SDL, which frees it with the video subsystem, so the pointer is just
    // dropped.
    screen = nullptr;
    live = false;
    presentPending = false;
    // With no upload on record, bindTexture sends a texture's pixels again the next time it is
    // used in a new context.
    uploaded.clear();
    buffers.clear();  // their names went with the context
}

void nGLServer::SetTitle(const char* t) {
    nNullGfxServer::SetTitle(t);
    // The base class keeps the title, so one set before the window exists is shown when
    // OpenDisplay reads it back. A null title becomes an empty caption.
    if (live) SDL_WM_SetCaption(t ? t : "", t ? t : "");
}

// ---------------------------------------------------------------------------
// Events

void nGLServer::pumpEvents() {
    nInputServer* input = nullptr;
    nRoot* o = refInput.getOrNull();
    // The object is looked up at each pump and its class checked before the cast, so a missing or
    // different object at that path leaves input null. The queue is still emptied then, and quit
    // and focus changes still take effect.
    if (o && o->IsA("ninputserver")) input = static_cast<nInputServer*>(o);
    // At least 1, because mouse positions are divided by these sizes.
    const int w = winWidth.load() > 0 ? winWidth.load() : 1;
    const int h = winHeight.load() > 0 ? winHeight.load() : 1;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        switch (ev.type) {
            case SDL_QUIT: quitRequested = true; break;
            case SDL_ACTIVEEVENT:
                // SDL reports mouse and iconify changes with the same event; this bit picks out
                // keyboard focus.
                if (ev.active.state & SDL_APPINPUTFOCUS) {
                    hasFocus = ev.active.gain != 0;
                    if (input) {
                        input->SetWindowFocus(hasFocus);
                        // The release of a key held while focus leaves goes to another window, so
                        // the input server is told separately that focus was lost.
                        if (!hasFocus) input->LoseFocus();
                    }
                }
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                if (!input) break;
                int key = engineKey(ev.key.keysym.sym);
                if (key != N_KEY_NONE)
                    input->PutKey(ev.type == SDL_KEYDOWN ? N_INPUT_KEY_DOWN : N_INPUT_KEY_UP, key);
                // Characters go out separately from keys and on presses only, so a key without an
                // engine code can still type. With key repeat on, a held key posts further presses
                // and characters.
                if (ev.type == SDL_KEYDOWN && ev.key.keysym.unicode) input->PutChar(ev.key.keysym.unicode);
                break;
            }
            case SDL_MOUSEMOTION: {
                // Drops the one motion event that lands on the spot Trigger warped to. Both values
                // then return to -1, which no SDL coordinate equals, so later real motion to that
                // spot counts.
                if (ev.motion.x == ignoreWarpX && ev.motion.y == ignoreWarpY) {
                    // The pointer we moved ourselves.
                    ignoreWarpX = ignoreWarpY = -1;
                    break;
                }
                if (input) input->PutMouseMove(ev.motion.x, ev.motion.y, (float)ev.motion.x / (float)w, (float)ev.motion.y / (float)h);
                break;
            }
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                if (!input) break;
                int b;
                // SDL numbers left, middle, right as 1, 2, 3 and the engine uses 0 for left, 1 for
                // right and 2 for middle, so these are mapped by hand. The wheel arrives as
                // buttons too, and further ones shift down by one: SDL's 6 becomes 5.
                switch (ev.button.button) {
                    case SDL_BUTTON_LEFT: b = 0; break;
                    case SDL_BUTTON_RIGHT: b = 1; break;
                    case SDL_BUTTON_MIDDLE: b = 2; break;
                    case SDL_BUTTON_WHEELUP: b = 3; break;
                    case SDL_BUTTON_WHEELDOWN: b = 4; break;
                    default: b = ev.button.button - 1; break;
                }
                nInputEvent* e = new nInputEvent;
                e->SetType(ev.type == SDL_MOUSEBUTTONDOWN ? N_INPUT_BUTTON_DOWN : N_INPUT_BUTTON_UP);
                e->SetDeviceId(N_INPUT_MOUSE_BASE);
                e->SetButton(b);
                e->SetAbsPos(ev.button.x, ev.button.y);
                // Positions are sent both in pixels and as a fraction of the window: x = 320 in a
                // window 640 wide gives 0.5.
                e->SetRelPos((float)ev.button.x / (float)w, (float)ev.button.y / (float)h);
                input->PutEvent(e);
                break;
            }
            case SDL_JOYAXISMOTION: {
                if (!input) break;
                // Each side has its own divisor because the range is -32768 to 32767; this way
                // both ends reach exactly 1.
                float v = ev.jaxis.value < 0 ? -(float)ev.jaxis.value / 32768.0f : (float)ev.jaxis.value / 32767.0f;
                // Dead zone around the centre: a raw value of 983 gives just under 0.03 and
                // becomes 0, while 984 passes unchanged.
                if (v < 0.03f) v = 0.0f;
                float neg = ev.jaxis.value < 0 ? v : 0.0f;
                float pos = ev.jaxis.value > 0 ? v : 0.0f;
                int dev = N_INPUT_JOYSTICK(ev.jaxis.which);
                // One stick axis becomes two one-sided axes. Axis 1 at -16384 posts 0.5 on axis 2
                // and 0 on axis 3. Both are posted each time, so a stick thrown from one side to
                // the other also resets the side it left.
                input->PutAxis(ev.jaxis.axis * 2, neg, dev);
                input->PutAxis(ev.jaxis.axis * 2 + 1, pos, dev);
                break;
            }
            case SDL_JOYBUTTONDOWN:
            case SDL_JOYBUTTONUP:
                if (input)
                    input->PutButton(ev.type == SDL_JOYBUTTONDOWN ? N_INPUT_BUTTON_DOWN : N_INPUT_BUTTON_UP,
                                     ev.jbutton.button, N_INPUT_JOYSTICK(ev.jbutton.which));
                break;
            default: break;
        }
    }
}

void nGLServer::present() {
    // Swapping without a new frame would show an old or undefined back buffer, so each finished
    // frame is swapped once, by whichever of Trigger and BeginScene comes first.
    if (!presentPending) return;
    presentPending = false;
    if (live) SDL_GL_SwapBuffers();
}

bool nGLServer::Trigger() {
    if (live) {
        present();
        pumpEvents();
        int x = 0, y = 0;
        bool warp = false;
        {
            // The target is copied under the lock and the pointer moved after its release, so no
            // SDL call runs while cursorMutex is held.
            std::lock_guard<std::mutex> lock(cursorMutex);
            if (warpPending) {
                warp = true;
                x = cursorX;
                y = cursorY;
            }
        }
        if (warp) {
            // Events were pumped before this, so the motion the warp causes arrives at a later
            // pump, where the remembered position is compared with it.
            SDL_WarpMouse((Uint16)(x < 0 ? 0 : x), (Uint16)(y < 0 ? 0 : y));
            ignoreWarpX = x;
            ignoreWarpY = y;
        }
        if (cursorChangePending.load()) SDL_ShowCursor(IsCursorShown() ? SDL_ENABLE : SDL_DISABLE);
    }
    return nNullGfxServer::Trigger();
}

// ---------------------------------------------------------------------------
// Frames

bool nGLServer::BeginScene() {
    if (!nNullGfxServer::BeginScene()) return false;
    if (live) {
        // If no Trigger ran since the last EndScene, that frame is still waiting and has to be
        // shown before the clear wipes it.
        present();
        materialValid = false;  // the depth mask changes below
        glViewport(0, 0, winWidth.load(), winHeight.load());
        glClearColor(clearColor.x, clearColor.y, clearColor.z, clearColor.w);
        // glClear obeys the depth mask: after a shader with depth writing off, the depth buffer
        // would keep the last frame's values.
        glDepthMask(GL_TRUE);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        float amb[4] = {ambientLight.x, ambientLight.y, ambientLight.z, ambientLight.w};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, amb);
    }
    return true;
}

void nGLServer::EndScene() {
    // An EndScene without a scene must not mark a frame as pending, or present would swap in a
    // picture nobody drew.
    if (!inScene) return;
    nNullGfxServer::EndScene();
    if (!live) return;
    // The frame's drawing starts now (a software renderer draws it on its
    // own threads) and is shown at the next Trigger or BeginScene: a main
    // loop that sleeps after each frame lets the drawing run meanwhile.
    glFlush();
    presentPending = true;
}

// Loads both matrices afresh for each draw, which also replaces the light's matrix that AddLight
// leaves in the model-view. GL takes the sixteen floats column by column, so each m[i] becomes a
// GL column without a transpose.
void nGLServer::loadMatrices() {
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(&GetMatrix(N_MXM_PROJECTION).m[0][0]);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(&GetMatrix(N_MXM_MODELVIEW).m[0][0]);
}

// ---------------------------------------------------------------------------
// Textures

unsigned nGLServer::bindTexture(nTexture* t, int, int address) {
    GLuint id = (GLuint)t->backendHandle;
    auto it = uploaded.find(t);
    // Pixels are sent if the texture has no name yet, has no upload on record, or has changed its
    // version since; otherwise the bind costs no transfer.
    bool stale = !id || it == uploaded.end() || it->second != t->GetVersion();
    if (!id) {
        glGenTextures(1, &id);
        t->backendHandle = id;
    }
    glBindTexture(GL_TEXTURE_2D, id);
    if (stale) {
        bool mip = t->GetGenMipMaps();
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mip ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        // Has to be set before glTexImage2D, since GL builds the smaller levels when level 0 is
        // specified. The mipmapping filter above needs those levels: without them the texture
        // would be incomplete and not applied.
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, mip ? GL_TRUE : GL_FALSE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t->GetWidth(), t->GetHeight(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     t->GetPixels().data());
        uploaded[t] = t->GetVersion();
    }
    // GL stores wrapping with the texture, but the engine chooses it for each stage, so it is set
    // at every bind: one texture may repeat in one draw and clamp in the next.
    GLint wrap = address == N_TADDR_CLAMP ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    return id;
}

void nGLServer::disableTextures() {
    // Bit s of texturedStages means stage s is on. With the value 5, stages 2 and 0 are switched
    // off and stage 1 is skipped.
    for (int s = N_MAXNUM_TEXSTAGES - 1; s >= 0; --s) {
        if (!(texturedStages & (1u << s))) continue;
        glActiveTexture(GL_TEXTURE0 + s);
        glClientActiveTexture(GL_TEXTURE0 + s);
        glDisable(GL_TEXTURE_2D);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    texturedStages = 0;
    // Callers such as End rely on unit 0 being active afterwards, even if no stage was on.
    glActiveTexture(GL_TEXTURE0);
    glClientActiveTexture(GL_TEXTURE0);
}

void nGLServer::onResourceGone(nGfxResource* r) {
    // A backend handle is a texture's name (bindTexture gives no other
    // resource one).  This runs from the resource's base destructor as
    // well, where its type is no longer known: asking whether it is a
    // texture there would keep every texture of the run in the GL.
    if (live && r->backendHandle) {
        GLuint id = (GLuint)r->backendHandle;
        glDeleteTextures(1, &id);
    }
    r->backendHandle = 0;
    // The records are keyed by address, and a later resource may be allocated at the same one.
    // Left behind, they could make it look already uploaded or already applied.
    uploaded.erase(r);
    if (r == materialShader) materialValid = false;
    auto it = buffers.find(r);
    if (it != buffers.end()) {
        if (live && it->second.name) glDeleteBuffers(1, &it->second.name);
        buffers.erase(it);
    }
}

// ---------------------------------------------------------------------------
// Drawing

// Lighting, material, blending, alpha and depth tests, culling and fill of
// a shader; left as they are when the same shader (unchanged) with the same
// vertex colours was the last one applied and nothing has changed the GL's
// state since (the call that does clears materialShader).
void nGLServer::applyMaterial(const nPixelShader* ps, const nPixelShaderDesc& d, bool hasColors) {
    const uint64_t version = ps ? ps->GetVersion() : 0;
    // Colours are part of the key because the same shader needs different lighting or colour
    // settings with and without a vertex colour array.
    if (materialValid && materialShader == ps && materialVersion == version && materialColors == hasColors) return;
    materialValid = true;
    materialShader = ps;
    materialVersion = version;
    materialColors = hasColors;
    if (d.lightEnable) {
        glEnable(GL_LIGHTING);
        // The shader's ambient is scaled by its diffuse colour: ambient 0.5 and diffuse 0.8 give
        // 0.4. Alpha comes from diffuse alone.
        float amb[4] = {d.ambient.x * d.diffuse.x, d.ambient.y * d.diffuse.y, d.ambient.z * d.diffuse.z, d.diffuse.w};
        float dif[4] = {d.diffuse.x, d.diffuse.y, d.diffuse.z, d.diffuse.w};
        float spc[4] = {d.specular.x, d.specular.y, d.specular.z, d.specular.w};
        // The constant colour joins the emission, so it shows whatever the lights do.
        float emi[4] = {d.emissive.x + d.constColor.x, d.emissive.y + d.constColor.y, d.emissive.z + d.constColor.z,
                        d.emissive.w + d.constColor.w};
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, amb);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, dif);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, spc);
        glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, emi);
        // GL accepts exponents from 0 to 128 and rejects others with an error, leaving the old
        // value in place.
        float sh = d.shininess < 0.0f ? 0.0f : d.shininess > 128.0f ? 128.0f : d.shininess;
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, sh);
        // Without culling the back faces are visible too; two-sided lighting lights them with
        // reversed normals instead of as if they faced away.
        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, d.cullMode == N_CULL_NONE ? GL_TRUE : GL_FALSE);
        if (hasColors) {
            glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
            glEnable(GL_COLOR_MATERIAL);
        } else {
            glDisable(GL_COLOR_MATERIAL);
        }
    } else {
        glDisable(GL_LIGHTING);
        glDisable(GL_COLOR_MATERIAL);
        // Unlit and without vertex colours, the whole draw gets this one colour: 0.8 diffuse plus
        // 0.5 constant is clamped to 1. With vertex colours, neither the diffuse nor the constant
        // colour is used.
        if (!hasColors)
            glColor4f(clamp01(d.diffuse.x + d.constColor.x), clamp01(d.diffuse.y + d.constColor.y),
                      clamp01(d.diffuse.z + d.constColor.z), clamp01(d.diffuse.w + d.constColor.w));
    }
    if (d.alphaEnable) {
        glEnable(GL_BLEND);
        glBlendFunc(glBlend(d.srcBlend), glBlend(d.destBlend));
    } else {
        glDisable(GL_BLEND);
    }
    if (d.alphaTestEnable) {
        glEnable(GL_ALPHA_TEST);
        // The comparison is strict: a pixel whose alpha equals alphaRef is dropped.
        glAlphaFunc(GL_GREATER, d.alphaRef);
    } else {
        glDisable(GL_ALPHA_TEST);
    }
    // GL writes no depth while the depth test is off, so zWriteEnable has an effect only together
    // with zEnable.
    if (d.zEnable) glEnable(GL_DEPTH_TEST);
    else glDisable(GL_DEPTH_TEST);
    glDepthFunc(glCmp(d.zFunc));
    glDepthMask(d.zWriteEnable ? GL_TRUE : GL_FALSE);
    setCull(d.cullMode);
    setFill(d.fillMode);
}

// The texture stages of a draw: stages in use get their texture, colour
// operation and coordinates; the others are switched off (stages already
// off are left alone).
void nGLServer::applyTextures(const nPixelShaderDesc& d, nTextureArray* ta, nVertexBuffer* vb, const char* arrayBase) {
    for (int s = N_MAXNUM_TEXSTAGES - 1; s >= 0; --s) {
        nTexture* t = (ta && s < d.numStages) ? ta->GetTexture(s) : nullptr;
        // A stage without coordinates of its own shares set 0, so several textures can be laid
        // over a mesh that has one set.
        const float* uv = vb ? (vb->uv_ptr[s] ? vb->uv_ptr[s] : vb->uv_ptr[0]) : nullptr;
        // A stage counts as unused if its texture is missing or not loaded, or if there are no
        // coordinates; the draw goes on without it.
        const bool use = t && t->IsLoaded() && uv;
        if (!use && !(texturedStages & (1u << s))) continue;
        glActiveTexture(GL_TEXTURE0 + s);
        glClientActiveTexture(GL_TEXTURE0 + s);
        if (use) {
            bindTexture(t, s, d.address[s]);
            glEnable(GL_TEXTURE_2D);
            GLint env = GL_MODULATE;
            switch (d.colorOp[s]) {
                case N_COLOROP_ADD: env = GL_ADD; break;
                case N_COLOROP_REPLACE: env = GL_REPLACE; break;
                case N_COLOROP_DECAL: env = GL_DECAL; break;
                default: env = GL_MODULATE; break;
            }
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, env);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            // GL notes the array buffer bound at this call, so DrawIndexed must have called
            // bufferObject for the vertices first. The stride is counted in 4-byte units: 6 means
            // 24 bytes.
            glTexCoordPointer(2, GL_FLOAT, vb->GetStride4() * 4, arrayAt(arrayBase, uv, vb->GetData()));
            texturedStages |= 1u << s;
        } else {
            glDisable(GL_TEXTURE_2D);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            texturedStages &= ~(1u << s);
        }
    }
}

// The largest index of an index buffer's contents, worked out once per
// version.
uint32_t nGLServer::maxIndexOf(nIndexBuffer* ib) {
    BufferCopy& c = buffers[ib];
    if (c.factsVersion != ib->GetVersion()) {
        uint32_t m = 0;
        const uint32_t* idx = ib->GetIndices();
        // Covers the whole buffer, not the range of one draw, so every draw from the same contents
        // can share the answer. An empty buffer gives 0.
        for (int i = 0, n = ib->GetNumIndices(); i < n; ++i) m = idx[i] > m ? idx[i] : m;
        c.maxIndex = m;
        c.factsVersion = ib->GetVersion();
    }
    return c.maxIndex;
}

// The buffer object holding r's contents (data, bytes), bound to target;
// 0 (nothing bound) while the contents still change from one draw to the
// next: a buffer is copied into the GL only once it has been drawn twice
// unchanged, so meshes live in the GL and per-frame quads are not copied
// twice.
unsigned nGLServer::bufferObject(nGfxResource* r, unsigned target, const void* data, size_t bytes) {
    BufferCopy& c = buffers[r];
    const uint64_t v = r->GetVersion();
    // With version 7 the first draw notes it and returns 0, the second uploads, and later ones end
    // here with just a bind. A change to version 8 starts over under the same GL name, and the old
    // contents are not drawn meanwhile.
    if (c.name && c.uploaded == v) {
        glBindBuffer(target, c.name);
        return c.name;
    }
    if (c.seen != v) {
        c.seen = v;
        return 0;
    }
    if (!c.name) glGenBuffers(1, &c.name);
    // Must be bound before glBufferData, which fills whatever buffer is bound to the target.
    glBindBuffer(target, c.name);
    glBufferData(target, (GLsizeiptr)bytes, data, GL_STATIC_DRAW);
    c.uploaded = v;
    return c.name;
}

// Flat shading gives the very colours smooth shading would wherever the
// three corners of every triangle get the same colour: their vertex
// colours (if any) are the same, and, lit, so are their normals and every
// light is directional (no distance, no spot; the viewer is at infinity).
// Flat shading is much cheaper for a software rasteriser.
bool nGLServer::flatIsExact(const nPixelShaderDesc& d, nVertexBuffer* vb, nIndexBuffer* ib, int first, int count) {
    // In strips and fans neighbouring triangles share corners through their order, which the step
    // of three below does not follow.
    if (ib->GetPrimType() != N_PTYPE_TRIANGLE_LIST) return false;
    if (d.lightEnable && !directionalOnly) return false;
    BufferCopy& c = buffers[vb];
    // The answer is kept for one index range per vertex buffer. Repeating the same draw reuses it,
    // while draws that alternate between ranges of one vertex buffer compare the vertices again
    // each time.
    if (c.flatVersion != vb->GetVersion() || c.flatIndices != ib || c.flatIndicesVersion != ib->GetVersion() ||
        c.flatFirst != first || c.flatCount != count) {
        const uint32_t* idx = ib->GetIndices() + first;
        const size_t stride = (size_t)vb->GetStride4();
        auto same = [&](const void* base, size_t bytes) {
            // A missing array gives every vertex the same current value, so it counts as equal.
            if (!base) return true;
            const char* b = static_cast<const char*>(base);
            // Indices left over after the last full triangle are ignored, as GL ignores them: a
            // count of 7 checks two triangles.
            for (int t = 0; t + 2 < count; t += 3) {
                const char* p0 = b + idx[t] * stride * 4;
                // Compares bytes, not numbers, so 0.0 and -0.0 count as different. That merely
                // chooses smooth shading, which is right in either case.
                if (memcmp(p0, b + idx[t + 1] * stride * 4, bytes) != 0 || memcmp(p0, b + idx[t + 2] * stride * 4, bytes) != 0)
                    return false;
            }
            return true;
        };
        c.flatColors = same(vb->color_ptr, 4);
        c.flatNormals = same(vb->norm_ptr, 12);
        c.flatVersion = vb->GetVersion();
        c.flatIndices = ib;
        c.flatIndicesVersion = ib->GetVersion();
        c.flatFirst = first;
        c.flatCount = count;
    }
    // Unlit, normals do not affect the colour, so differing normals do not rule out flat shading.
    return c.flatColors && (!d.lightEnable || c.flatNormals);
}

void nGLServer::DrawIndexed(nVertexBuffer* vb, int numVertices, nIndexBuffer* ib, int firstIndex, int numIndices,
                            nPixelShader* ps, nTextureArray* ta) {
    // The base class gets the call as it was made, before the checks below cut or reject anything,
    // and also when nothing is drawn.
    nNullGfxServer::DrawIndexed(vb, numVertices, ib, firstIndex, numIndices, ps, ta);
    if (!live || !vb || !ib || !inScene) return;
    if (numVertices > vb->GetNumVertices()) numVertices = vb->GetNumVertices();
    if (firstIndex < 0 || numIndices <= 0 || firstIndex + numIndices > ib->GetNumIndices()) return;
    // An index beyond the vertices would make GL read past the buffer.
    const uint32_t* idx = ib->GetIndices() + firstIndex;
    // The largest index of the whole buffer settles most draws without a scan. If it is too large,
    // the drawn range is still checked by itself: with 8 vertices, a buffer that reaches 9 can
    // draw a range that stops at 5.
    if (maxIndexOf(ib) >= (uint32_t)numVertices) {
        for (int i = 0; i < numIndices; ++i) {
            if (idx[i] >= (uint32_t)numVertices) {
                n_warn_at("nglserver", __LINE__, "DrawIndexed: index beyond the vertex buffer, nothing drawn");
                return;
            }
        }
    }
    static const nPixelShaderDesc defaultDesc;
    const nPixelShaderDesc& desc = ps ? ps->GetShaderDesc() : defaultDesc;
    loadMatrices();
    // Vertices and indices from buffer objects once they stay unchanged,
    // else from our memory.
    const size_t vbBytes = (size_t)vb->GetNumVertices() * (size_t)vb->GetStride4() * 4;
    // Null means the data is in the bound buffer object, and at() then yields offsets. This comes
    // before every gl...Pointer call, since each one ties its array to the buffer bound at that
    // moment.
    const char* base = bufferObject(vb, GL_ARRAY_BUFFER, vb->GetData(), vbBytes)
                           ? nullptr
                           : reinterpret_cast<const char*>(vb->GetData());
    const char* indexBase = bufferObject(ib, GL_ELEMENT_ARRAY_BUFFER, ib->GetIndices(), (size_t)ib->GetNumIndices() * 4)
                                ? nullptr
                                : reinterpret_cast<const char*>(ib->GetIndices());
    bool hasColors = vb->color_ptr != nullptr;
    applyMaterial(ps, desc, hasColors);
    applyTextures(desc, ta, vb, base);
    {
        const bool f = flatIsExact(desc, vb, ib, firstIndex, numIndices);
        // The shading model is kept outside applyMaterial's record because it depends on the
        // geometry as well as the shader; flatShading mirrors GL's setting and avoids repeated
        // calls.
        if (f != flatShading) {
            glShadeModel(f ? GL_FLAT : GL_SMOOTH);
            flatShading = f;
        }
    }
    const GLsizei stride = vb->GetStride4() * 4;
    auto at = [&](const void* p) { return arrayAt(base, p, vb->GetData()); };
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, stride, at(vb->coord_ptr));
    if (vb->norm_ptr) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, stride, at(vb->norm_ptr));
    } else {
        glDisableClientState(GL_NORMAL_ARRAY);
        // With the array off GL uses its current normal, which would be whatever an earlier draw
        // or End left behind.
        glNormal3f(0.0f, 0.0f, 1.0f);
    }
    if (hasColors) {
        glEnableClientState(GL_COLOR_ARRAY);
        // GL reads four bytes in the order R, G, B, A. On a little-endian machine that is
        // n_pack_color's format 0: opaque red is 0xFF0000FF, in memory FF 00 00 FF.
        glColorPointer(4, GL_UNSIGNED_BYTE, stride, at(vb->color_ptr));
    } else {
        glDisableClientState(GL_COLOR_ARRAY);
    }
    glDrawElements(glPrim(ib->GetPrimType()), numIndices, GL_UNSIGNED_INT,
                   arrayAt(indexBase, ib->GetIndices() + firstIndex, ib->GetIndices()));
    if (hasColors) materialValid = false;  // the current colour is undefined after a colour array
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    // When bufferObject returns 0 for the next draw it binds nothing, so a buffer still bound here
    // would make GL take that draw's memory addresses for offsets.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    // The texture stages stay as they are: the next draw sets them.
}

void nGLServer::End() {
    // Draws the vertices collected since Begin, using the render states rather than a shader, then
    // lets the base class close the batch.
    if (!inBegin) return;
    if (live && inScene) {
        loadMatrices();
        // Stages left on by DrawIndexed would texture these vertices as well. This also leaves
        // unit 0 active, where immTexture is bound.
        disableTextures();
        materialValid = false;  // what follows changes the shader's state
        if (GetState(N_RS_LIGHTING)) {
            glEnable(GL_LIGHTING);
            // Each glColor4f below then sets the ambient and diffuse material, so lit primitives
            // keep their vertex colours.
            glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
            glEnable(GL_COLOR_MATERIAL);
        } else {
            glDisable(GL_LIGHTING);
            glDisable(GL_COLOR_MATERIAL);
        }
        if (GetState(N_RS_TEXTUREENABLE) && immTexture && immTexture->IsLoaded()) {
            glActiveTexture(GL_TEXTURE0);
            bindTexture(immTexture, 0, N_TADDR_WRAP);
            glEnable(GL_TEXTURE_2D);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        }
        if (GetState(N_RS_ALPHABLENDENABLE)) {
            glEnable(GL_BLEND);
            glBlendFunc(glBlend(GetState(N_RS_ALPHASRCBLEND)), glBlend(GetState(N_RS_ALPHADESTBLEND)));
        } else {
            glDisable(GL_BLEND);
        }
        // No render state governs the alpha test, so one left on by a shader has to be switched
        // off.
        glDisable(GL_ALPHA_TEST);
        if (GetState(N_RS_ZENABLE)) glEnable(GL_DEPTH_TEST);
        else glDisable(GL_DEPTH_TEST);
        glDepthFunc(glCmp(GetState(N_RS_ZFUNC)));
        glDepthMask(GetState(N_RS_ZWRITEENABLE) ? GL_TRUE : GL_FALSE);
        setCull(GetState(N_RS_CULLMODE));
        setFill(GetState(N_RS_FILLMODE));
        glPointSize(pointSize);
        glLineWidth(lineWidth);
        // The last mesh may have left flat shading on, which would give a whole primitive the
        // colour of one vertex.
        if (flatShading) {
            glShadeModel(GL_SMOOTH);
            flatShading = false;
        }
        glBegin(glPrim(curPrim.type));
        for (const nGfxVertex& v : curPrim.vertices) {
            // glVertex3f emits the vertex with the current colour, normal and coordinates, so it
            // has to come last.
            glColor4f(v.color.x, v.color.y, v.color.z, v.color.w);
            glNormal3f(v.norm.x, v.norm.y, v.norm.z);
            glTexCoord2f(v.uv.x, v.uv.y);
            glVertex3f(v.coord.x, v.coord.y, v.coord.z);
        }
        glEnd();
        // This use of unit 0 is not noted in texturedStages, so it must be undone here to keep
        // that mask true.
        glDisable(GL_TEXTURE_2D);
    }
    nNullGfxServer::End();
}

// ---------------------------------------------------------------------------
// Lights

void nGLServer::ClearLights() {
    nNullGfxServer::ClearLights();
    // Holds while no light is on, and stays true until AddLight meets a point or spot light;
    // flatIsExact depends on it.
    directionalOnly = true;
    if (!live) return;
    // Switches off every slot, not just those used, so lights of the last set cannot linger.
    for (int i = 0; i < N_MAXNUM_LIGHTS; ++i) glDisable(GL_LIGHT0 + i);
}

int nGLServer::AddLight(const nLight& l, const matrix44& mv) {
    int i = nNullGfxServer::AddLight(l, mv);
    // A negative slot is passed back to the caller and no GL light is touched.
    if (i < 0 || !live) return i;
    if (l.type != N_LIGHT_DIRECTIONAL) directionalOnly = false;
    GLenum id = GL_LIGHT0 + i;
    glMatrixMode(GL_MODELVIEW);
    // GL transforms a light's position and spot direction by the model-view current when they are
    // set, so the light's own matrix must be loaded first. The values below can then stay in the
    // light's local space, with the light at the origin.
    glLoadMatrixf(&mv.m[0][0]);
    float pos[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (l.type == N_LIGHT_DIRECTIONAL) {
        // Toward the light: the node's +z (it shines along -z).
        pos[2] = 1.0f;
        // A w of 0 makes this a direction instead of a point: the matrix turns it but its
        // translation has no effect.
        pos[3] = 0.0f;
    }
    glLightfv(id, GL_POSITION, pos);
    float dif[4] = {l.diffuse.x, l.diffuse.y, l.diffuse.z, l.diffuse.w};
    float spc[4] = {l.specular.x, l.specular.y, l.specular.z, l.specular.w};
    float amb[4] = {l.ambient.x, l.ambient.y, l.ambient.z, l.ambient.w};
    glLightfv(id, GL_DIFFUSE, dif);
    glLightfv(id, GL_SPECULAR, spc);
    glLightfv(id, GL_AMBIENT, amb);
    // GL keeps a light's parameters after it is disabled, so all are set each time and none remain
    // from the slot's last user.
    glLightf(id, GL_CONSTANT_ATTENUATION, l.attConst);
    glLightf(id, GL_LINEAR_ATTENUATION, l.attLinear);
    glLightf(id, GL_QUADRATIC_ATTENUATION, l.attQuadratic);
    if (l.type == N_LIGHT_SPOT) {
        float dir[3] = {0.0f, 0.0f, -1.0f};
        glLightfv(id, GL_SPOT_DIRECTION, dir);
        glLightf(id, GL_SPOT_CUTOFF, l.spotCutoff);
        glLightf(id, GL_SPOT_EXPONENT, l.spotExponent);
    } else {
        // 180 is GL's value for no cone; it undoes the cutoff of a spot light that had this slot
        // before.
        glLightf(id, GL_SPOT_CUTOFF, 180.0f);
    }
    glEnable(id);
    return i;
}

// ---------------------------------------------------------------------------
// Screenshots

bool nGLServer::Screenshot(const char* fileName) {
    if (!live) return nNullGfxServer::Screenshot(fileName);
    // Noted before the name is checked, so a call without a usable name is recorded too.
    record(std::string("Screenshot ") + (fileName ? fileName : ""));
    if (!fileName || !*fileName) return false;
    std::string path = fileName;
    if (nKernelServer::ks && nKernelServer::ks->GetFileServer())
        path = nKernelServer::ks->GetFileServer()->ManglePath(path);
    int w = winWidth.load(), h = winHeight.load();
    if (w <= 0 || h <= 0) return false;
    std::vector<uint8_t> bottomUp((size_t)w * h * 3), rgb((size_t)w * h * 3);
    // After EndScene the finished frame stays in the back buffer until present swaps it, so a
    // screenshot taken between the two reads the complete picture.
    glReadBuffer(GL_BACK);
    // With an alignment of 4, rows of a window 5 pixels wide would take 16 bytes instead of 15 and
    // run past the end of bottomUp.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
    if (glGetError() != GL_NO_ERROR) return false;
    // GL delivers the bottom row first, so the rows are turned over: with h = 3, output row 0
    // comes from row 2.
    for (int y = 0; y < h; ++y) memcpy(&rgb[(size_t)y * w * 3], &bottomUp[(size_t)(h - 1 - y) * w * 3], (size_t)w * 3);
    std::string why;
    if (n_write_bmp24(path, w, h, rgb, &why)) return true;
    // Whoever asked shows that it failed; the console says why.
    const std::string line = "screenshot " + path + " not written: " + why;
    n_warn_at("nglserver", __LINE__, line.c_str());
    return false;
}

// ---------------------------------------------------------------------------
// Registration

namespace {
void c_isheadless(void* o, nCmd* c) { c->Out()->SetB(n_self<nGLServer>(o)->IsHeadless()); }
}  // namespace

bool n_glserver_init(nClass* cl, nKernelServer* ks) {
    // Set while the class registers, so it is available before the first server object is created.
    nGLServer::kernelServer = ks;
    ks->AddClass("nnullgfxserver", cl);
    cl->BeginCmds();
    cl->AddCmd("b_isheadless_v", N_FOURCC('I', 'S', 'H', 'L'), c_isheadless);
    cl->EndCmds();
    return true;
}

// Registers a class on top of nglserver with an empty command list, so it adds no script commands
// of its own.
bool n_d3d8server_init(nClass* cl, nKernelServer* ks) {
    ks->AddClass("nglserver", cl);
    cl->BeginCmds();
    cl->EndCmds();
    return true;
}

void* n_glserver_new() { return n_new_object<nGLServer>(); }
