/*
 * Holds the backend-independent side of a graphics server: display mode, matrices, render states,
 * lights, cursor and the tables of live resources. A frame runs BeginScene, then Begin, Coord and
 * End or DrawIndexed, then EndScene and Trigger, and needs an open display. While recording is on,
 * calls are also written as text lines and finished primitives are kept, so they can be read back
 * later. logMutex guards that log and cursorMutex the cursor position and title; matrices, states
 * and resource tables have no lock and must stay on one thread.
 */
#include "gfx/ngfxserver.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "file/nfileserver2.h"
#include "gfx/nindexbuffer.h"
#include "gfx/npixelshader.h"
#include "gfx/ntexture.h"
#include "gfx/ntexturearray.h"
#include "gfx/nvertexbuffer.h"
#include "kernel/nkernelserver.h"
#include "script/nscriptserver.h"

nKernelServer* nGfxServer::kernelServer = nullptr;

namespace {

// These limits keep a recording left on from growing without end. Log lines over the limit are
// counted in droppedCalls, while primitives over theirs are just not kept.
const size_t kMaxCalls = 200000;
const size_t kMaxPrims = 4096;

const char* primName(int p) {
    // The digits in the log are fixed by this switch and do not follow the enum's values.
    switch (p) {
        case N_PTYPE_TRIANGLE_LIST: return "0";
        case N_PTYPE_TRIANGLE_STRIP: return "1";
        case N_PTYPE_TRIANGLE_FAN: return "2";
        case N_PTYPE_LINE_LIST: return "3";
        case N_PTYPE_LINE_STRIP: return "4";
        case N_PTYPE_POINT_LIST: return "5";
        default: return "?";
    }
}

// Strict integer parse of a whole string.
bool parseInt(const std::string& s, int& out) {
    // Nine digits at most keeps the value at or below 999999999, which fits an int, so atoi cannot
    // overflow. Signs and spaces are refused, so the result is never negative.
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    out = atoi(s.c_str());
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Display mode text

bool nDisplayMode::Parse(const std::string& text, std::string& error) {
    // A text describes the whole mode: keys it leaves out take their
    // defaults, not what an earlier text said (a mode without "type(full)"
    // is a window even after a full-screen one).
    nDisplayMode m;
    // Every failure returns before m is copied to the object, so a bad text leaves the old mode in
    // place and only sets error.
    if (text.empty()) {
        error = "empty display mode";
        return false;
    }
    size_t pos = 0;
    // The test includes pos equal to the size, so a trailing dash is caught: "w(640)-" leaves an
    // empty last word, which is malformed. After the last word pos is set past the size to end the
    // loop.
    while (pos <= text.size()) {
        size_t dash = text.find('-', pos);
        // A dash inside parentheses is not a separator.
        size_t open = text.find('(', pos);
        size_t close = (open == std::string::npos) ? std::string::npos : text.find(')', open);
        // In "type(a-b)-w(640)" the dash at 6 lies between the parentheses at 4 and 8, so the
        // search starts again at 8 and finds the separator at 9.
        if (dash != std::string::npos && open != std::string::npos && dash > open && close != std::string::npos &&
            dash < close)
            dash = text.find('-', close);
        std::string word = text.substr(pos, dash == std::string::npos ? std::string::npos : dash - pos);
        pos = (dash == std::string::npos) ? text.size() + 1 : dash + 1;
        size_t lp = word.find('(');
        if (word.empty() || lp == std::string::npos || lp == 0 || word.back() != ')') {
            error = "malformed word '" + word + "'";
            return false;
        }
        std::string key = word.substr(0, lp);
        // For "w(640)" lp is 1 and the size 6, so this takes 3 characters from position 2: "640".
        std::string val = word.substr(lp + 1, word.size() - lp - 2);
        int n = 0;
        if (key == "dev") {
            // Only the upper bound needs a test, because parseInt gives no negative numbers.
            if (!parseInt(val, n) || n > 16) { error = "bad device '" + val + "'"; return false; }
            m.dev = n;
        } else if (key == "type") {
            if (val == "full") m.fullScreen = true;
            else if (val == "win" || val == "window" || val == "windowed") m.fullScreen = false;
            else { error = "bad type '" + val + "'"; return false; }
        } else if (key == "w" || key == "h") {
            if (!parseInt(val, n) || n < 1 || n > 16384) { error = "bad size '" + val + "'"; return false; }
            (key == "w" ? m.width : m.height) = n;
        } else if (key == "bpp") {
            if (!parseInt(val, n) || (n != 16 && n != 24 && n != 32)) { error = "bad colour depth '" + val + "'"; return false; }
            m.bpp = n;
        } else if (key == "zbuf") {
            // Unlike the colour depth, 0 is accepted here.
            if (!parseInt(val, n) || (n != 0 && n != 16 && n != 24 && n != 32)) { error = "bad depth buffer '" + val + "'"; return false; }
            m.zbuf = n;
        } else {
            error = "unknown key '" + key + "'";
            return false;
        }
    }
    *this = m;
    return true;
}

std::string nDisplayMode::ToString() const {
    char b[160];
    // Uses the same keys and the same dash-separated form that Parse reads.
    snprintf(b, sizeof(b), "dev(%d)-type(%s)-w(%d)-h(%d)-bpp(%d)-zbuf(%d)", dev, fullScreen ? "full" : "win", width,
             height, bpp, zbuf);
    return b;
}

// ---------------------------------------------------------------------------
// Construction

nGfxServer::nGfxServer() {
    // Clearing all states first gives those not listed below a known value of 0.
    for (int i = 0; i < N_RS_NUM; ++i) states[i] = 0;
    states[N_RS_ZWRITEENABLE] = 1;
    states[N_RS_ZFUNC] = N_CMP_LESSEQUAL;
    states[N_RS_LIGHTING] = 1;
    states[N_RS_CULLMODE] = N_CULL_NONE;
    states[N_RS_ALPHABLENDENABLE] = 0;
    states[N_RS_ALPHASRCBLEND] = N_BLEND_SRCALPHA;
    states[N_RS_ALPHADESTBLEND] = N_BLEND_INVSRCALPHA;
    states[N_RS_FILLMODE] = N_FILL_SOLID;
    states[N_RS_ZENABLE] = 1;
    states[N_RS_TEXTUREENABLE] = 1;
    // Builds the projection matrix that belongs to the default view volume, so the two agree from
    // the start.
    SetViewVolume(vvol[0], vvol[1], vvol[2], vvol[3], vvol[4], vvol[5]);
}

nGfxServer::~nGfxServer() {
    // Resources may outlive the server: cut them loose.
    for (nGfxResource* r : resources) {
        // With gfx null, a resource released later does not call back into the destroyed server.
        r->gfx = nullptr;
        r->backendHandle = 0;
    }
    resources.clear();
    named.clear();
}

// ---------------------------------------------------------------------------
// Call log

void nGfxServer::SetRecording(bool on) { recording = on; }

void nGfxServer::record(const std::string& line) {
    // This first test keeps a server that is not recording from taking the lock on each call.
    if (!recording.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> lock(logMutex);
    if (calls.size() >= kMaxCalls) {
        ++droppedCalls;
        return;
    }
    calls.push_back(line);
}

void nGfxServer::recordf(const char* fmt, ...) {
    // Tested here as well, so that nothing is formatted when recording is off.
    if (!recording.load(std::memory_order_relaxed)) return;
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    // A line longer than 511 characters is cut.
    vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    record(buf);
}

std::vector<std::string> nGfxServer::GetCalls() const {
    // The result is a copy, so the caller can walk through it without the lock while others go on
    // recording.
    std::lock_guard<std::mutex> lock(logMutex);
    return calls;
}

int nGfxServer::CountCalls(const std::string& prefix) const {
    std::lock_guard<std::mutex> lock(logMutex);
    // The match is on plain text: "SetState 1" also counts "SetState 12 0", so add the following
    // space to mean one state. An empty prefix counts every line.
    int n = 0;
    for (const auto& c : calls)
        if (c.compare(0, prefix.size(), prefix) == 0) ++n;
    return n;
}

std::vector<nGfxPrim> nGfxServer::GetPrims() const {
    std::lock_guard<std::mutex> lock(logMutex);
    return prims;
}

void nGfxServer::ClearCalls() {
    std::lock_guard<std::mutex> lock(logMutex);
    calls.clear();
    prims.clear();
    droppedCalls = 0;
}

// ---------------------------------------------------------------------------
// Display

bool nGfxServer::SetDisplayMode(const char* text) {
    std::string err;
    nDisplayMode m = mode;
    // A null text is read as an empty one, which Parse refuses.
    if (!m.Parse(text ? text : "", err)) {
        std::string msg = std::string("bad display mode '") + (text ? text : "") + "': " + err;
        n_warn_at("ngfxserver", __LINE__, msg.c_str());
        return false;
    }
    // An open window keeps its size, because OpenDisplay copies width and height only when it
    // really opens.
    mode = m;
    record(std::string("SetDisplayMode ") + (text ? text : ""));
    return true;
}

std::string nGfxServer::GetDisplayMode() const { return mode.ToString(); }

bool nGfxServer::OpenDisplay() {
    // Opening twice is harmless and counts as success, but it does not pick up a mode set in the
    // meantime.
    if (displayOpen) return true;
    winWidth = mode.width;
    winHeight = mode.height;
    displayOpen = true;
    // Without this, a display opened again after a quit request would make the first Trigger
    // return false.
    quitRequested = false;
    record("OpenDisplay");
    return true;
}

void nGfxServer::CloseDisplay() {
    if (!displayOpen) return;
    // The order runs from the inside out: the open primitive, then the scene, then the backend
    // data. The resource objects themselves stay alive.
    if (inBegin) End();
    if (inScene) EndScene();
    unloadAllResources();
    displayOpen = false;
    record("CloseDisplay");
}

void nGfxServer::SetTitle(const char* t) {
    {
        // The block ends the lock before record() takes logMutex, so the two mutexes are never
        // held together.
        std::lock_guard<std::mutex> lock(cursorMutex);
        title = t ? t : "";
    }
    record(std::string("SetTitle ") + (t ? t : ""));
}

std::string nGfxServer::GetTitle() const {
    std::lock_guard<std::mutex> lock(cursorMutex);
    return title;
}

void nGfxServer::GetDisplayDesc(int& x, int& y, int& w, int& h) const {
    x = 0;
    y = 0;
    // While the display is open this is the window's own size, otherwise the size the configured
    // mode asks for.
    if (displayOpen.load()) {
        w = winWidth.load();
        h = winHeight.load();
    } else {
        w = mode.width;
        h = mode.height;
    }
}

bool nGfxServer::Trigger() {
    record("Trigger");
    {
        std::lock_guard<std::mutex> lock(cursorMutex);
        // This class has no window whose pointer it could move, so a pending request is simply
        // dropped.
        warpPending = false;
    }
    cursorChangePending = false;
    // False tells the caller's frame loop to stop. It stays false until the display is opened
    // again.
    return !quitRequested.load();
}

bool nGfxServer::BeginScene() {
    // False means that no scene was started by this call, either because the display is closed or
    // because a scene is already running.
    if (!displayOpen || inScene) return false;
    inScene = true;
    record("BeginScene");
    return true;
}

void nGfxServer::EndScene() {
    if (!inScene) return;
    // A primitive still open is finished inside the scene rather than lost.
    if (inBegin) End();
    inScene = false;
    ++frameCount;
    record("EndScene");
}

void nGfxServer::SetClearColor(float r, float g, float b, float a) {
    clearColor.set(r, g, b, a);
    recordf("SetClearColor %g %g %g %g", (double)r, (double)g, (double)b, (double)a);
}

// ---------------------------------------------------------------------------
// Matrices

void nGfxServer::SetMatrix(int m, const matrix44& mx) {
    if (m < 0 || m >= N_MXM_NUM) {
        n_warn_at("ngfxserver", __LINE__, "SetMatrix: unknown matrix mode");
        return;
    }
    matrices[m] = mx;
    // The viewer and view matrices are kept as inverses of each other, so setting one rewrites the
    // other.
    if (m == N_MXM_VIEWER || m == N_MXM_VIEW) {
        matrix44 inv = mx;
        inv.invert_simple();
        matrices[m == N_MXM_VIEWER ? N_MXM_VIEW : N_MXM_VIEWER] = inv;
    }
    recordf("SetMatrix %d", m);
}

const matrix44& nGfxServer::GetMatrix(int m) const {
    // Static, because a reference is returned and must stay valid after the call. For a known mode
    // the reference is to the live matrix and shows later changes.
    static const matrix44 ident;
    if (m < 0 || m >= N_MXM_NUM) return ident;
    return matrices[m];
}

void nGfxServer::PushMatrix(int m) {
    if (m < 0 || m >= N_MXM_NUM) {
        n_warn_at("ngfxserver", __LINE__, "PushMatrix: unknown matrix mode");
        return;
    }
    // The current matrix is copied and stays in force, so drawing after a push looks the same
    // until SetMatrix is called.
    stacks[m].push_back(matrices[m]);
    recordf("PushMatrix %d", m);
}

void nGfxServer::PopMatrix(int m) {
    if (m < 0 || m >= N_MXM_NUM) {
        n_warn_at("ngfxserver", __LINE__, "PopMatrix: unknown matrix mode");
        return;
    }
    // One pop too many changes nothing but gives a warning, and the current matrix stays.
    if (stacks[m].empty()) {
        n_warn_at("ngfxserver", __LINE__, "PopMatrix: matrix stack is empty");
        return;
    }
    matrices[m] = stacks[m].back();
    stacks[m].pop_back();
    // The stack saved only this one matrix, so its partner has to be worked out again or the two
    // would no longer match.
    if (m == N_MXM_VIEWER || m == N_MXM_VIEW) {
        matrix44 inv = matrices[m];
        inv.invert_simple();
        matrices[m == N_MXM_VIEWER ? N_MXM_VIEW : N_MXM_VIEWER] = inv;
    }
    recordf("PopMatrix %d", m);
}

void nGfxServer::SetViewVolume(float minx, float maxx, float miny, float maxy, float n, float f) {
    // Written as negated comparisons so that a NaN in n or f is refused as well. isfinite catches
    // the rest; n needs no such test, because it is below f and above 0. A refused volume leaves
    // the old one and its matrix in force.
    if (!(maxx != minx) || !(maxy != miny) || !(n > 0.0f) || !(f > n) || !std::isfinite(minx) || !std::isfinite(maxx) ||
        !std::isfinite(miny) || !std::isfinite(maxy) || !std::isfinite(f)) {
        n_warn_at("ngfxserver", __LINE__, "SetViewVolume: degenerate view volume refused");
        return;
    }
    vvol[0] = minx; vvol[1] = maxx; vvol[2] = miny; vvol[3] = maxy; vvol[4] = n; vvol[5] = f;
    // Perspective projection for row vectors: p_clip = p_camera * P, with
    // the camera looking along -z; x and y land in -1..1 across the window
    // on the near plane, z in -1..1 from near to far.
    matrix44 p;
    // Only seven entries are set below and the others must be 0, including the last one, so that w
    // comes out as -z alone.
    memset(p.m, 0, sizeof(p.m));
    p.m[0][0] = 2.0f * n / (maxx - minx);
    p.m[1][1] = 2.0f * n / (maxy - miny);
    p.m[2][0] = (maxx + minx) / (maxx - minx);
    p.m[2][1] = (maxy + miny) / (maxy - miny);
    // With x and y from -1 to 1, n = 1 and f = 3, this is -2 and m[3][2] is -3. A point at z = -1
    // gives 2 - 3 = -1 with w = 1, so -1; one at z = -3 gives 6 - 3 = 3 with w = 3, so 1.
    p.m[2][2] = -(f + n) / (f - n);
    p.m[2][3] = -1.0f;
    p.m[3][2] = -2.0f * f * n / (f - n);
    // Replaces the current projection only. One saved by PushMatrix is untouched and returns with
    // PopMatrix, after which GetViewVolume still gives the volume set here.
    matrices[N_MXM_PROJECTION] = p;
    recordf("SetViewVolume %g %g %g %g %g %g", (double)minx, (double)maxx, (double)miny, (double)maxy, (double)n,
            (double)f);
}

void nGfxServer::GetViewVolume(float& minx, float& maxx, float& miny, float& maxy, float& n, float& f) const {
    minx = vvol[0]; maxx = vvol[1]; miny = vvol[2]; maxy = vvol[3]; n = vvol[4]; f = vvol[5];
}

// ---------------------------------------------------------------------------
// States and immediate mode

void nGfxServer::SetState(int s, int v) {
    if (s < 0 || s >= N_RS_NUM) {
        n_warn_at("ngfxserver", __LINE__, "SetState: unknown render state");
        return;
    }
    // Only the state's number is checked; the value is stored as given.
    states[s] = v;
    recordf("SetState %d %d", s, v);
}

int nGfxServer::GetState(int s) const {
    // An unknown state reads as 0 without a warning, unlike in SetState.
    if (s < 0 || s >= N_RS_NUM) return 0;
    return states[s];
}

void nGfxServer::SetPointSize(float s) {
    // This form refuses NaN along with zero and negative sizes.
    if (!(s > 0.0f)) return;
    pointSize = s;
    recordf("SetPointSize %g", (double)s);
}

void nGfxServer::SetLineWidth(float w) {
    if (!(w > 0.0f)) return;
    lineWidth = w;
}

void nGfxServer::Begin(int prim) {
    // A missing End is made up for here, so the earlier primitive is completed and not mixed with
    // the new one.
    if (inBegin) End();
    if (prim < 0 || prim >= N_PTYPE_NUM) {
        n_warn_at("ngfxserver", __LINE__, "Begin: unknown primitive type");
        // Falling back to points keeps the caller's Coord and End calls in step.
        prim = N_PTYPE_POINT_LIST;
    }
    inBegin = true;
    // The vertex list keeps its room from earlier primitives.
    curPrim.vertices.clear();
    curPrim.type = prim;
    recordf("Begin %s", primName(prim));
}

void nGfxServer::Coord(float x, float y, float z) {
    if (!inBegin) return;
    // Each vertex takes the normal, colour and uv current at this moment, so they must be set
    // before Coord. They carry over to the next vertex until changed.
    nGfxVertex v;
    v.coord.set(x, y, z);
    v.norm = curNorm;
    v.color = curColor;
    v.uv = curUv;
    curPrim.vertices.push_back(v);
}

void nGfxServer::End() {
    if (!inBegin) return;
    inBegin = false;
    // Matrices and states are read at End, not at Begin, so a change made between the two applies
    // to the whole primitive.
    curPrim.modelView = matrices[N_MXM_MODELVIEW];
    curPrim.projection = matrices[N_MXM_PROJECTION];
    curPrim.lighting = states[N_RS_LIGHTING] != 0;
    curPrim.texturing = states[N_RS_TEXTUREENABLE] != 0;
    curPrim.pointSize = pointSize;
    // This must come before the lock below: it takes logMutex itself, and locking a std::mutex
    // twice on one thread is not allowed.
    recordf("End %d", (int)curPrim.vertices.size());
    if (recording.load(std::memory_order_relaxed)) {
        std::lock_guard<std::mutex> lock(logMutex);
        if (prims.size() < kMaxPrims) prims.push_back(curPrim);
    }
}

// ---------------------------------------------------------------------------
// Resources

template <class T>
T* nGfxServer::newResource(const char* className, const char* kind, const char* name) {
    std::string key;
    if (name && *name) {
        // The kind in front keeps names of different resource types apart: "tex|a" and "vbuf|a"
        // are two objects. The static_cast below relies on this, so each kind must belong to one
        // class only.
        key = std::string(kind) + "|" + name;
        auto it = named.find(key);
        if (it != named.end()) {
            // Each asker holds its own reference and gives it back with its own Release.
            it->second->AddRef();
            return static_cast<T*>(it->second);
        }
    }
    (void)className;
    T* o = new T;
    char nm[64];
    // The object's own name comes from the counter, such as "tex7", and is separate from the name
    // it is shared under.
    snprintf(nm, sizeof(nm), "%s%d", kind, ++rsrcCounter);
    o->SetName(nm);
    T* r = static_cast<T*>(o);
    r->gfx = this;
    r->rsrcName = (name && *name) ? name : "";
    // The tables hold plain pointers without a reference, so they do not keep a resource alive.
    // The resource's destructor takes it out through ResourceGone.
    resources.insert(r);
    if (!key.empty()) named[key] = r;
    return r;
}

nTexture* nGfxServer::NewTexture(const char* name) { return newResource<nTexture>("ntexture", "tex", name); }

// Unlike NewTexture, this adds no reference. A caller that keeps the pointer must call AddRef, and
// must not Release it otherwise.
nTexture* nGfxServer::FindTexture(const char* name) {
    if (!name || !*name) return nullptr;
    auto it = named.find(std::string("tex|") + name);
    return it == named.end() ? nullptr : static_cast<nTexture*>(it->second);
}

nVertexBuffer* nGfxServer::NewVertexBuffer(const char* name, int vertexType, int numVertices) {
    if (!(vertexType & N_VT_COORD) || numVertices <= 0) return nullptr;
    nVertexBuffer* vb = newResource<nVertexBuffer>("nvertexbuffer", "vbuf", name);
    if (!vb) return nullptr;
    // No vertices means the buffer was just made. One found by name keeps its type and size, even
    // when this call asks for others, so check them before filling it.
    if (vb->GetNumVertices() == 0 && !vb->Initialize(vertexType, numVertices)) {
        // Initialize can still refuse a count that is too large, and the new object must then be
        // given back.
        vb->Release();
        return nullptr;
    }
    return vb;
}

nIndexBuffer* nGfxServer::NewIndexBuffer(const char* name) {
    return newResource<nIndexBuffer>("nindexbuffer", "ibuf", name);
}

nPixelShader* nGfxServer::NewPixelShader(const char* name) {
    return newResource<nPixelShader>("npixelshader", "pshader", name);
}

void nGfxServer::ResourceUnnamed(nGfxResource* r) {
    if (r->rsrcName.empty()) return;
    // The search goes by pointer because rsrcName lacks the kind and is not the full key. An
    // object has one entry at most, and the loop must stop after erase since the iterator is no
    // longer valid.
    for (auto it = named.begin(); it != named.end(); ++it) {
        if (it->second == r) {
            named.erase(it);
            break;
        }
    }
}

void nGfxServer::ResourceGone(nGfxResource* r) {
    // The backend comes first, while the handle is still there to be freed. This runs from the
    // nGfxResource destructor, when the derived part is already destroyed, so only members of the
    // base may be used.
    onResourceGone(r);
    resources.erase(r);
    ResourceUnnamed(r);
    r->gfx = nullptr;
}

void nGfxServer::unloadAllResources() {
    for (nGfxResource* r : resources) {
        onResourceGone(r);
        // A handle of 0 marks the resource as having no backend data, while the object and its
        // contents stay. The loop walks over the set itself, so onResourceGone must not remove
        // entries from it.
        r->backendHandle = 0;
    }
}

void nGfxServer::DrawIndexed(nVertexBuffer* vb, int numVertices, nIndexBuffer* ib, int firstIndex, int numIndices,
                             nPixelShader*, nTextureArray*) {
    if (!vb || !ib) return;
    // Nothing is drawn at this level; the call only leaves its primitive type and counts in the
    // log.
    recordf("DrawIndexed %d %d %d", ib->GetPrimType(), numVertices, numIndices);
    (void)firstIndex;
}

// ---------------------------------------------------------------------------
// Lights

void nGfxServer::ClearLights() {
    lights.clear();
    record("ClearLights");
}

int nGfxServer::AddLight(const nLight& l, const matrix44& mv) {
    // A full list gives -1 and the light is dropped. Otherwise the result is the light's index,
    // valid until ClearLights.
    if ((int)lights.size() >= N_MAXNUM_LIGHTS) return -1;
    lights.emplace_back(l, mv);
    recordf("AddLight %d", l.type);
    return (int)lights.size() - 1;
}

// ---------------------------------------------------------------------------
// Cursor

void nGfxServer::SetCursorPos(int x, int y) {
    {
        std::lock_guard<std::mutex> lock(cursorMutex);
        cursorX = x;
        cursorY = y;
        // The new position is readable at once, while the flag marks that the real pointer has yet
        // to follow.
        warpPending = true;
    }
    recordf("SetCursorPos %d %d", x, y);
}

void nGfxServer::GetCursorPos(int& x, int& y) const {
    std::lock_guard<std::mutex> lock(cursorMutex);
    x = cursorX;
    y = cursorY;
}

void nGfxServer::ShowCursor() {
    cursorShown = true;
    cursorChangePending = true;
    record("ShowCursor");
}

void nGfxServer::HideCursor() {
    cursorShown = false;
    cursorChangePending = true;
    record("HideCursor");
}

// ---------------------------------------------------------------------------
// Screenshots

bool nGfxServer::Screenshot(const char* fileName) {
    // Logged before the checks, so attempts that fail show up as well.
    record(std::string("Screenshot ") + (fileName ? fileName : ""));
    if (!fileName || !*fileName) return false;
    std::string path = fileName;
    nKernelServer* ks = nKernelServer::ks;
    if (ks && ks->GetFileServer()) path = ks->GetFileServer()->ManglePath(path);
    int x, y, w, h;
    // Without an open display the picture takes the size of the configured mode.
    GetDisplayDesc(x, y, w, h);
    std::vector<uint8_t> rgb((size_t)w * (size_t)h * 3);
    // Values are clamped to 0..1 and then cut, not rounded: 0.5 gives 127 and 1.0 gives 255.
    auto byte = [](float v) -> uint8_t { return v <= 0.0f ? 0 : v >= 1.0f ? 255 : (uint8_t)(v * 255.0f); };
    uint8_t c[3] = {byte(clearColor.x), byte(clearColor.y), byte(clearColor.z)};
    // There is no rendered frame to read at this level, so the picture is filled with the clear
    // colour, three bytes per pixel.
    for (size_t i = 0; i < (size_t)w * h; ++i) memcpy(&rgb[i * 3], c, 3);
    std::string why;
    if (n_write_bmp24(path, w, h, rgb, &why)) return true;
    // Whoever asked shows that it failed; the console says why.
    const std::string line = "screenshot " + path + " not written: " + why;
    n_warn_at("ngfxserver", __LINE__, line.c_str());
    return false;
}

// ---------------------------------------------------------------------------
// Script commands

namespace {

nGfxServer* self(void* o) { return n_self<nGfxServer>(o); }

void c_setdisplaymode(void* o, nCmd* c) { c->Out()->SetB(self(o)->SetDisplayMode(c->In()->GetS())); }
void c_getdisplaymode(void* o, nCmd* c) { c->Out()->SetS(self(o)->GetDisplayMode()); }
void c_opendisplay(void* o, nCmd* c) { c->Out()->SetB(self(o)->OpenDisplay()); }
void c_closedisplay(void* o, nCmd*) { self(o)->CloseDisplay(); }
void c_settitle(void* o, nCmd* c) { self(o)->SetTitle(c->In()->GetS()); }
void c_gettitle(void* o, nCmd* c) { c->Out()->SetS(self(o)->GetTitle()); }
void c_getdisplaydesc(void* o, nCmd* c) {
    int x, y, w, h;
    self(o)->GetDisplayDesc(x, y, w, h);
    // The four results must go out in the order that "iiii" stands for: x, y, width, height.
    c->Out()->SetI(x);
    c->Out()->SetI(y);
    c->Out()->SetI(w);
    c->Out()->SetI(h);
}
void c_trigger(void* o, nCmd* c) { c->Out()->SetB(self(o)->Trigger()); }
void c_beginscene(void* o, nCmd* c) { c->Out()->SetB(self(o)->BeginScene()); }
void c_endscene(void* o, nCmd*) { self(o)->EndScene(); }
void c_setclearcolor(void* o, nCmd* c) {
    // Each of these initialisers is finished before the next begins, so the arguments are read in
    // order. Reading them inside the call's own argument list would not guarantee that.
    float r = c->In()->GetF(), g = c->In()->GetF(), b = c->In()->GetF(), a = c->In()->GetF();
    self(o)->SetClearColor(r, g, b, a);
}
void c_setviewvolume(void* o, nCmd* c) {
    float v[6];
    // The reference is needed so that the values read land in the array.
    for (float& f : v) f = c->In()->GetF();
    self(o)->SetViewVolume(v[0], v[1], v[2], v[3], v[4], v[5]);
}
void c_getviewvolume(void* o, nCmd* c) {
    float v[6];
    self(o)->GetViewVolume(v[0], v[1], v[2], v[3], v[4], v[5]);
    for (float f : v) c->Out()->SetF(f);
}
void c_setstate(void* o, nCmd* c) {
    // Read into locals to fix the order: the state first, then its value.
    int s = c->In()->GetI();
    int v = c->In()->GetI();
    self(o)->SetState(s, v);
}
void c_getstate(void* o, nCmd* c) { c->Out()->SetI(self(o)->GetState(c->In()->GetI())); }
void c_setpointsize(void* o, nCmd* c) { self(o)->SetPointSize(c->In()->GetF()); }
void c_begin(void* o, nCmd* c) { self(o)->Begin(c->In()->GetI()); }
void c_coord(void* o, nCmd* c) {
    float x = c->In()->GetF(), y = c->In()->GetF(), z = c->In()->GetF();
    self(o)->Coord(x, y, z);
}
void c_rgba(void* o, nCmd* c) {
    float r = c->In()->GetF(), g = c->In()->GetF(), b = c->In()->GetF(), a = c->In()->GetF();
    self(o)->Rgba(r, g, b, a);
}
void c_end(void* o, nCmd*) { self(o)->End(); }
void c_setcursorpos(void* o, nCmd* c) {
    int x = c->In()->GetI();
    int y = c->In()->GetI();
    self(o)->SetCursorPos(x, y);
}
void c_getcursorpos(void* o, nCmd* c) {
    int x, y;
    self(o)->GetCursorPos(x, y);
    c->Out()->SetI(x);
    c->Out()->SetI(y);
}
void c_showcursor(void* o, nCmd*) { self(o)->ShowCursor(); }
void c_hidecursor(void* o, nCmd*) { self(o)->HideCursor(); }
void c_screenshot(void* o, nCmd* c) { c->Out()->SetB(self(o)->Screenshot(c->In()->GetS())); }
void c_quit(void* o, nCmd*) { self(o)->RequestQuit(); }
void c_getbackend(void* o, nCmd* c) { c->Out()->SetS(self(o)->GetBackendName()); }
void c_getframecount(void* o, nCmd* c) { c->Out()->SetI(self(o)->GetFrameCount()); }
void c_setrecording(void* o, nCmd* c) { self(o)->SetRecording(c->In()->GetB()); }
void c_getcalls(void* o, nCmd* c) { c->Out()->SetS(nScriptServer::MergeWords(self(o)->GetCalls())); }
void c_clearcalls(void* o, nCmd*) { self(o)->ClearCalls(); }
void c_countcalls(void* o, nCmd* c) { c->Out()->SetI(self(o)->CountCalls(c->In()->GetS())); }
void c_setambient(void* o, nCmd* c) {
    float r = c->In()->GetF(), g = c->In()->GetF(), b = c->In()->GetF(), a = c->In()->GetF();
    self(o)->SetAmbientLight(vector4(r, g, b, a));
}
void c_getnumresources(void* o, nCmd* c) { c->Out()->SetI(self(o)->GetNumResources()); }

}  // namespace

bool n_gfxserver_init(nClass* cl, nKernelServer* ks) {
    // The commands registered below work on the base class, so they act on whatever kind of server
    // the object is.
    nGfxServer::kernelServer = ks;
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    cl->AddCmd("b_setdisplaymode_s", N_FOURCC('S', 'D', 'M', 'D'), c_setdisplaymode);
    cl->AddCmd("s_getdisplaymode_v", N_FOURCC('G', 'D', 'M', 'D'), c_getdisplaymode);
    cl->AddCmd("b_opendisplay_v", N_FOURCC('O', 'D', 'S', 'P'), c_opendisplay);
    cl->AddCmd("v_closedisplay_v", N_FOURCC('C', 'D', 'S', 'P'), c_closedisplay);
    cl->AddCmd("v_settitle_s", N_FOURCC('S', 'T', 'T', 'L'), c_settitle);
    cl->AddCmd("s_gettitle_v", N_FOURCC('G', 'T', 'T', 'L'), c_gettitle);
    cl->AddCmd("iiii_getdisplaydesc_v", N_FOURCC('G', 'D', 'S', 'C'), c_getdisplaydesc);
    cl->AddCmd("b_trigger_v", N_FOURCC('T', 'R', 'I', 'G'), c_trigger);
    cl->AddCmd("b_beginscene_v", N_FOURCC('B', 'S', 'C', 'N'), c_beginscene);
    cl->AddCmd("v_endscene_v", N_FOURCC('E', 'S', 'C', 'N'), c_endscene);
    cl->AddCmd("v_setclearcolor_ffff", N_FOURCC('S', 'C', 'L', 'C'), c_setclearcolor);
    cl->AddCmd("v_setviewvolume_ffffff", N_FOURCC('S', 'V', 'V', 'L'), c_setviewvolume);
    cl->AddCmd("ffffff_getviewvolume_v", N_FOURCC('G', 'V', 'V', 'L'), c_getviewvolume);
    cl->AddCmd("v_setstate_ii", N_FOURCC('S', 'S', 'T', 'A'), c_setstate);
    cl->AddCmd("i_getstate_i", N_FOURCC('G', 'S', 'T', 'A'), c_getstate);
    cl->AddCmd("v_setpointsize_f", N_FOURCC('S', 'P', 'S', 'Z'), c_setpointsize);
    cl->AddCmd("v_begin_i", N_FOURCC('B', 'E', 'G', 'N'), c_begin);
    cl->AddCmd("v_coord_fff", N_FOURCC('C', 'O', 'R', 'D'), c_coord);
    cl->AddCmd("v_rgba_ffff", N_FOURCC('R', 'G', 'B', 'A'), c_rgba);
    // The code takes four characters, so the three-letter name is filled up with an underscore.
    cl->AddCmd("v_end_v", N_FOURCC('E', 'N', 'D', '_'), c_end);
    cl->AddCmd("v_setcursorpos_ii", N_FOURCC('S', 'C', 'R', 'P'), c_setcursorpos);
    cl->AddCmd("ii_getcursorpos_v", N_FOURCC('G', 'C', 'R', 'P'), c_getcursorpos);
    cl->AddCmd("v_showcursor_v", N_FOURCC('S', 'H', 'C', 'R'), c_showcursor);
    cl->AddCmd("v_hidecursor_v", N_FOURCC('H', 'D', 'C', 'R'), c_hidecursor);
    cl->AddCmd("b_screenshot_s", N_FOURCC('S', 'C', 'R', 'S'), c_screenshot);
    cl->AddCmd("v_quit_v", N_FOURCC('Q', 'U', 'I', 'T'), c_quit);
    cl->AddCmd("s_getbackend_v", N_FOURCC('G', 'B', 'K', 'N'), c_getbackend);
    cl->AddCmd("i_getframecount_v", N_FOURCC('G', 'F', 'R', 'C'), c_getframecount);
    cl->AddCmd("v_setrecording_b", N_FOURCC('S', 'R', 'E', 'C'), c_setrecording);
    cl->AddCmd("s_getcalls_v", N_FOURCC('G', 'C', 'L', 'L'), c_getcalls);
    cl->AddCmd("v_clearcalls_v", N_FOURCC('C', 'C', 'L', 'L'), c_clearcalls);
    cl->AddCmd("i_countcalls_s", N_FOURCC('C', 'N', 'T', 'C'), c_countcalls);
    cl->AddCmd("v_setambient_ffff", N_FOURCC('S', 'A', 'M', 'B'), c_setambient);
    cl->AddCmd("i_getnumresources_v", N_FOURCC('G', 'N', 'R', 'S'), c_getnumresources);
    cl->EndCmds();
    return true;
}
