/*
 * A node that plays a sound file or a generated stream as part of the scene, and the script
 * commands that drive it. Setters just record wishes under the node's mutex; Attach hands the node
 * and its matrices to the audio server during a scene pass, and Sample later gives back a snapshot
 * of the wishes while moving fades along. Two counters tell a reader of the snapshot what changed:
 * startCount for a new start, fileGeneration for a new file. Names ending in ".dyn" get a stream
 * object, made late and owned jointly with the object tree; other names get shared sample data.
 */
#include "audio/nsoundnode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "audio/naudioserver.h"
#include "audio/nstream.h"
#include "audio/nwavfile.h"
#include "file/nfileserver2.h"
#include "kernel/nkernelserver.h"
#include "kernel/npersistserver.h"
#include "scene/nscenegraph2.h"

nKernelServer* nSoundNode::kernelServer = nullptr;

namespace {

// Ids start at 1 and are not handed out twice, so an id still tells nodes apart when a new node
// reuses a deleted one's address. The id also makes the stream's path in makeStream unique.
std::atomic<uint64_t> nextNodeId{1};

// Sound files are read once while some node uses them.
std::mutex cacheMutex;
// Keyed by the mangled path. The weak pointers let the samples go with their last user; an expired
// entry stays in the map until the next load of that path overwrites it.
std::map<std::string, std::weak_ptr<const nSoundData>> cache;

std::shared_ptr<const nSoundData> loadSound(const std::string& path, std::string& error) {
    {
        // The lock covers the lookup but not the file read below, so a slow load does not hold up
        // other nodes that want a cached sound.
        std::lock_guard<std::mutex> l(cacheMutex);
        auto it = cache.find(path);
        if (it != cache.end()) {
            if (auto d = it->second.lock()) return d;
        }
    }
    auto d = std::make_shared<nSoundData>();
    // A failed load leaves no entry, so the next SetFile with this path reads the disk again.
    if (!nLoadWav(path, *d, error)) return nullptr;
    std::lock_guard<std::mutex> l(cacheMutex);
    cache[path] = d;
    return d;
}

// Ignores case: for "Voice.DYN" and ".dyn" the sizes are 9 and 4, so the comparison starts at
// offset 5 and matches. The size test comes first because a shorter name would put the start
// before the string.
bool endsWith(const std::string& s, const char* suffix) {
    size_t n = strlen(suffix);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

}  // namespace

nSoundNode::nSoundNode() : id(nextNodeId.fetch_add(1)), refAudio("/sys/servers/audio") {}

// Forget comes before dropStream so that the server has let go of the node's voice by the time the
// stream is closed.
nSoundNode::~nSoundNode() {
    if (nAudioServer* s = findServer()) s->Forget(this);
    dropStream();
}

// The path may hold an object of another class, so the class is checked as well; callers have to
// cope with null.
nAudioServer* nSoundNode::findServer() {
    nAudioServer* o = refAudio.getOrNull();
    if (!o || !o->IsA("naudioserver")) return nullptr;
    return o;
}

// False means the node is inactive or there is no scene graph. A missing audio server, or a pass
// outside BeginScene and EndScene, still gives true: the node is then attached without being
// heard.
bool nSoundNode::Attach(nSceneGraph2* sg) {
    if (!sg || !active.load()) return false;
    nAudioServer* a = findServer();
    // The enclosing 3-D node's model-view places the sound.
    if (a && a->InScene()) a->Sound(this, sg->GetTransform(), sg->GetView());
    return true;
}

// ---------------------------------------------------------------------------
// File and source

bool nSoundNode::SetFile(const char* name) {
    // The file is loaded before the mutex is taken, so readers of the node do not wait for the
    // disk. A file that fails to load is still remembered by name, so GetFile and SaveCmds keep
    // it, while data is null and GetError tells why.
    std::string n = name ? name : "";
    std::string key = n;
    if (kernelServer && !n.empty()) key = kernelServer->GetFileServer()->ManglePath(n);
    bool dyn = endsWith(n, ".dyn");
    std::shared_ptr<const nSoundData> d;
    std::string err;
    if (!dyn && !n.empty()) {
        d = loadSound(key, err);
        if (!d) {
            err = "sound file '" + key + "': " + err;
            std::string msg = GetFullName() + ": " + err;
            n_warn_at("nsoundnode", __LINE__, msg.c_str());
        }
    }
    // The old stream goes before the new state is set. In between, streamTried is still true from
    // making that stream, so a Sample that comes in now does not build another one for the old
    // file.
    dropStream();
    {
        std::lock_guard<std::mutex> l(mutex);
        file = n;
        fileKey = key;
        dynamic = dyn;
        data = d;
        error = err;
        // A new file earns a new attempt at a stream and lifts an earlier Stop, so a looping node
        // starts again. If the node is already playing, loopOn leaves startCount alone and the
        // change shows in fileGeneration.
        streamTried = false;
        ++fileGeneration;
        held = false;
        loopOn();
    }
    // The stream is made once the source is known, or when the node first
    // plays without one.
    return dyn || n.empty() || d != nullptr;
}

std::string nSoundNode::GetFile() {
    std::lock_guard<std::mutex> l(mutex);
    return file;
}

void nSoundNode::SetSource(const char* path) {
    std::string p = path ? path : "";
    nStream* s = nullptr;
    {
        std::lock_guard<std::mutex> l(mutex);
        source = p;
        s = stream;
        // With no stream yet, an earlier failure is forgotten, since the new source may name a
        // class that does exist.
        if (!s && dynamic) streamTried = false;
    }
    if (s) {
        // The node's mutex has been released by now. Throughout this code the node's mutex and a
        // stream's mutex are taken one after the other, not nested, which rules out a deadlock
        // between the two; keep it that way.
        std::lock_guard<std::mutex> sl(s->GetMutex());
        // A stream that is already sounding crosses over to the new source.
        s->BeginXFade(s->GetSampleRate() / 50 * s->GetNumChannels());
        s->SetSource(p.c_str());
    } else {
        makeStream();
    }
}

std::string nSoundNode::GetSource() {
    std::lock_guard<std::mutex> l(mutex);
    return source;
}

std::string nSoundNode::GetError() {
    std::lock_guard<std::mutex> l(mutex);
    return error;
}

nStream* nSoundNode::GetStream() {
    std::lock_guard<std::mutex> l(mutex);
    return stream;
}

// Runs at most once per file or source: streamTried is set under the lock before any work, so a
// second caller turns back, and a failure is not retried and logged in every frame. SetFile and
// SetSource clear the flag.
void nSoundNode::makeStream() {
    std::string fileName, src;
    {
        std::lock_guard<std::mutex> l(mutex);
        if (!dynamic || stream || streamTried) return;
        streamTried = true;
        fileName = file;
        src = source;
    }
    if (!kernelServer) return;
    // The source object may name the stream class it feeds.
    std::string cls;
    if (!src.empty()) {
        nRoot* o = kernelServer->Lookup(src.c_str());
        if (o && o->GetClass()) {
            nCmdProto* p = o->GetClass()->FindCmdByName("getstreamclass");
            // The command is called only if it takes nothing and returns exactly one string; an
            // object with a different command of that name falls through to the server's default
            // class.
            if (p && p->GetInArgs().empty() && p->GetOutArgs() == "s") {
                nCmd* c = p->NewCmd();
                if (o->Dispatch(c)) {
                    // Dispatch has moved through the arguments, so the command is rewound before
                    // the result is read.
                    c->Rewind();
                    cls = c->Out()->GetS();
                }
                delete c;
            }
        }
    }
    if (cls.empty()) {
        nAudioServer* s = findServer();
        cls = s ? s->GetDynStreamClass() : std::string("hxdynstream");
    }
    nClass* cl = cls.empty() ? nullptr : kernelServer->FindClass(cls.c_str());
    // The class check is what makes the static_cast further down valid.
    if (!cl || !cl->IsA("nstream")) {
        std::string msg = GetFullName() + ": no stream class '" + cls + "' for '" + fileName + "'; it plays silence";
        n_warn_at("nsoundnode", __LINE__, msg.c_str());
        std::lock_guard<std::mutex> l(mutex);
        error = "no stream class '" + cls + "'";
        return;
    }
    std::string path = "/sys/share/audio/streams/s" + std::to_string(id);
    nRoot* o = kernelServer->NewNoFail(cls.c_str(), path.c_str(), "nroot");
    if (!o) {
        std::string msg = GetFullName() + ": cannot make the stream for '" + fileName + "'";
        n_warn_at("nsoundnode", __LINE__, msg.c_str());
        return;
    }
    nStream* s = static_cast<nStream*>(o);
    // The node holds its own reference: the stream outlives its place in
    // the tree when the tree goes first (a node under /sys/servers is older
    // than /sys/share, so the kernel's teardown reaches the stream first).
    s->AddRef();
    {
        // File and source are set before the stream is published in the member below, so GetStream
        // and Sample do not hand out a half-prepared one.
        std::lock_guard<std::mutex> sl(s->GetMutex());
        s->Open(fileName.c_str());
        if (!src.empty()) s->SetSource(src.c_str());
    }
    std::lock_guard<std::mutex> l(mutex);
    stream = s;
    error.clear();
}

// The pointer is taken out of the node first, so from here on GetStream and Sample see no stream;
// the local pointer still carries the node's reference until the last line.
void nSoundNode::dropStream() {
    nStream* s = nullptr;
    {
        std::lock_guard<std::mutex> l(mutex);
        s = stream;
        stream = nullptr;
    }
    if (!s) return;
    {
        std::lock_guard<std::mutex> sl(s->GetMutex());
        s->Close();
    }
    // The stream leaves the tree with the tree's reference (unless the tree
    // let go of it already), then the node's own reference goes.  Whoever
    // else still holds the stream (a late pass of the sound thread holds its
    // feed's) keeps it alive outside the tree: left in the tree without the
    // tree's reference, the tree's teardown would let go of that reference a
    // second time and delete the stream under the feed.
    if (kernelServer) kernelServer->TakeOutOfTree(s);
    else if (!s->IsReleased()) s->Release();
    s->Release();
}

// ---------------------------------------------------------------------------
// Settings

void nSoundNode::SetLooping(bool b) {
    std::lock_guard<std::mutex> l(mutex);
    looping = b;
    loopOn();
}
bool nSoundNode::GetLooping() {
    std::lock_guard<std::mutex> l(mutex);
    return looping;
}
void nSoundNode::SetVolume(float v) {
    // The clamp below would not stop a NaN, because each comparison with it is false, so it is
    // refused here. Finite values are limited: 1.5 becomes 1.0. A refused value leaves a running
    // fade alone, an accepted one ends it.
    if (!std::isfinite(v)) {
        n_printf("nSoundNode::SetVolume()  %s: %g is no volume, ignored\n", GetFullName().c_str(), (double)v);
        return;
    }
    std::lock_guard<std::mutex> l(mutex);
    volume = std::clamp(v, 0.0f, 1.0f);
    fading = false;
}
float nSoundNode::GetVolume() {
    std::lock_guard<std::mutex> l(mutex);
    return volume;
}
void nSoundNode::SetAmbient(bool b) {
    std::lock_guard<std::mutex> l(mutex);
    ambient = b;
}
bool nSoundNode::GetAmbient() {
    std::lock_guard<std::mutex> l(mutex);
    return ambient;
}
void nSoundNode::SetPriority(int p) {
    std::lock_guard<std::mutex> l(mutex);
    priority = p;
}
int nSoundNode::GetPriority() {
    std::lock_guard<std::mutex> l(mutex);
    return priority;
}
void nSoundNode::SetDoppler(bool b) {
    std::lock_guard<std::mutex> l(mutex);
    doppler = b;
}
bool nSoundNode::GetDoppler() {
    std::lock_guard<std::mutex> l(mutex);
    return doppler;
}
void nSoundNode::SetMinMaxDist(float mn, float mx) {
    if (!std::isfinite(mn) || !std::isfinite(mx)) {
        n_printf("nSoundNode::SetMinMaxDist()  %s: %g %g are no distances, ignored\n", GetFullName().c_str(),
                 (double)mn, (double)mx);
        return;
    }
    std::lock_guard<std::mutex> l(mutex);
    // Keeps 0 < minDist <= maxDist. SetMinMaxDist(5, 2) stores 5 and 5; SetMinMaxDist(0, 0) stores
    // 0.001 twice.
    minDist = std::max(mn, 0.001f);
    maxDist = std::max(mx, minDist);
}
void nSoundNode::GetMinMaxDist(float& mn, float& mx) {
    std::lock_guard<std::mutex> l(mutex);
    mn = minDist;
    mx = maxDist;
}
void nSoundNode::SetVelocityChannel(const char* name) {
    std::lock_guard<std::mutex> l(mutex);
    velocityChannel = name ? name : "";
}
std::string nSoundNode::GetVelocityChannel() {
    std::lock_guard<std::mutex> l(mutex);
    return velocityChannel;
}

// ---------------------------------------------------------------------------
// Playing

// A looping node that is not held plays (mutex held).
void nSoundNode::loopOn() {
    if (!looping || playing || held) return;
    playing = true;
    ++startCount;
}

// Counts up even when the node is already playing, which is how a restart can be told from a sound
// that simply goes on. The volume is left as the last fade or SetVolume put it.
void nSoundNode::Start() {
    std::lock_guard<std::mutex> l(mutex);
    playing = true;
    held = false;
    fading = false;
    ++startCount;
}

void nSoundNode::Stop() {
    std::lock_guard<std::mutex> l(mutex);
    playing = false;
    held = true;
    fading = false;
}

void nSoundNode::FadeOut(float time, float vol, bool stop) {
    std::lock_guard<std::mutex> l(mutex);
    vol = std::clamp(vol, 0.0f, 1.0f);
    // Written as a negation so that a NaN time also lands here and takes effect at once, instead
    // of reaching the division in Sample.
    if (!(time > 0.0f)) {
        volume = vol;
        fading = false;
        if (stop) {
            playing = false;
            held = true;
        }
        return;
    }
    fading = true;
    // The fade's clock starts at the next Sample, not here, because this call has no frame time.
    // Starting from the current volume means that a fade begun during another one does not jump.
    fadeStarted = false;
    fadeTime = time;
    fadeFrom = volume;
    fadeTo = vol;
    fadeStop = stop;
}

bool nSoundNode::IsPlaying() {
    std::lock_guard<std::mutex> l(mutex);
    return playing;
}

bool nSoundNode::IsFading() {
    std::lock_guard<std::mutex> l(mutex);
    return fading;
}

// The count is the startCount the caller was playing. If Start ran meanwhile, say from 3 to 4, a
// late Finished(3) is ignored and the new start survives.
void nSoundNode::Finished(uint32_t count) {
    std::lock_guard<std::mutex> l(mutex);
    if (count == startCount) {
        playing = false;
        held = true;
        fading = false;
    }
}

// Advances the fade to time t and copies the settings under one lock, so the snapshot is
// consistent. A fade moves only through these calls; a node that is not sampled keeps its volume.
nSoundNode::State nSoundNode::Sample(double t) {
    bool needStream = false;
    {
        std::lock_guard<std::mutex> l(mutex);
        needStream = dynamic && !stream && !streamTried && playing;
    }
    // Called without the lock, because makeStream takes the same non-recursive mutex. It checks
    // the conditions again itself, so a change in between does no harm.
    if (needStream) makeStream();

    std::lock_guard<std::mutex> l(mutex);
    if (fading) {
        if (!fadeStarted) {
            fadeStarted = true;
            fadeStart = t;
        }
        // Example: from 1.0 to 0.2 in 4 seconds, first sampled at t = 10. There k is 0 and the
        // volume stays 1.0; at t = 11 k is 0.25 and gives 0.8; from t = 14 on the volume is set to
        // exactly 0.2 and the fade ends.
        double k = (t - fadeStart) / fadeTime;
        if (k >= 1.0) {
            volume = fadeTo;
            fading = false;
            if (fadeStop) {
                playing = false;
                held = true;
            }
        } else if (k > 0.0) {
            volume = fadeFrom + (fadeTo - fadeFrom) * (float)k;
        }
    }
    State st;
    st.playing = playing;
    st.startCount = startCount;
    st.fileGeneration = fileGeneration;
    st.volume = volume;
    st.looping = looping;
    st.ambient = ambient;
    st.doppler = doppler;
    st.priority = priority;
    st.minDist = minDist;
    st.maxDist = maxDist;
    st.velocityChannel = velocityChannel;
    st.fileKey = fileKey;
    st.data = data;
    st.dynamic = dynamic;
    st.stream = stream;
    return st;
}

// ---------------------------------------------------------------------------
// Persistence and script interface

bool nSoundNode::SaveCmds(nPersistServer* ps) {
    // Writes the settings as commands whose codes must match those registered in n_soundnode_init.
    // Whether the node is playing is not written; a looping node starts by itself when its looping
    // command is run again. During a fade the volume of the moment is saved.
    if (!nVisNode::SaveCmds(ps)) return false;
    nCmd* c;
    std::string f = GetFile(), s = GetSource(), vc = GetVelocityChannel();
    if (!f.empty()) {
        c = ps->GetCmd(this, N_FOURCC('S', 'F', 'I', 'L'));
        c->In()->SetS(f);
        ps->PutCmd(c);
    }
    if (!s.empty()) {
        c = ps->GetCmd(this, N_FOURCC('S', 'S', 'R', 'C'));
        c->In()->SetS(s);
        ps->PutCmd(c);
    }
    c = ps->GetCmd(this, N_FOURCC('S', 'L', 'O', 'P'));
    c->In()->SetB(GetLooping());
    ps->PutCmd(c);
    c = ps->GetCmd(this, N_FOURCC('S', 'V', 'O', 'L'));
    c->In()->SetF(GetVolume());
    ps->PutCmd(c);
    c = ps->GetCmd(this, N_FOURCC('S', 'A', 'M', 'B'));
    c->In()->SetB(GetAmbient());
    ps->PutCmd(c);
    c = ps->GetCmd(this, N_FOURCC('S', 'P', 'R', 'I'));
    c->In()->SetI(GetPriority());
    ps->PutCmd(c);
    c = ps->GetCmd(this, N_FOURCC('S', 'D', 'O', 'P'));
    c->In()->SetB(GetDoppler());
    ps->PutCmd(c);
    float mn, mx;
    GetMinMaxDist(mn, mx);
    c = ps->GetCmd(this, N_FOURCC('S', 'M', 'M', 'D'));
    // Minimum first, then maximum, the order in which n_setminmaxdist reads them.
    c->In()->SetF(mn);
    c->In()->SetF(mx);
    ps->PutCmd(c);
    if (!vc.empty()) {
        c = ps->GetCmd(this, N_FOURCC('S', 'V', 'C', 'H'));
        c->In()->SetS(vc);
        ps->PutCmd(c);
    }
    if (!GetActive()) {
        c = ps->GetCmd(this, N_FOURCC('S', 'A', 'C', 'T'));
        c->In()->SetB(false);
        ps->PutCmd(c);
    }
    return true;
}

namespace {

void n_setfile(void* o, nCmd* cmd) { n_self<nSoundNode>(o)->SetFile(cmd->In()->GetS()); }
void n_getfile(void* o, nCmd* cmd) { cmd->Out()->SetS(n_self<nSoundNode>(o)->GetFile()); }
void n_setsource(void* o, nCmd* cmd) { n_self<nSoundNode>(o)->SetSource(cmd->In()->GetS()); }
void n_getsource(void* o, nCmd* cmd) { cmd->Out()->SetS(n_self<nSoundNode>(o)->GetSource()); }
void n_setlooping(void* o, nCmd* cmd) { n_self<nSoundNode>(o)->SetLooping(cmd->In()->GetB()); }
void n_getlooping(void* o, nCmd* cmd) { cmd->Out()->SetB(n_self<nSoundNode>(o)->GetLooping()); }
void n_setvolume(void* o, nCmd* cmd) { n_self<nSoundNode>(o)->SetVolume(cmd->In()->GetF()); }
void n_getvolume(void* o, nCmd* cmd) { cmd->Out()->SetF(n_self<nSoundNode>(o)->GetVolume()); }
void n_setambient(void* o, nCmd* cmd) { n_self<nSoundNode>(o)->SetAmbient(cmd->In()->GetB()); }
void n_getambient(void* o, nCmd* cmd) { cmd->Out()->SetB(n_self<nSoundNode>(o)->GetAmbient()); }
void n_setpriority(void* o, nCmd* cmd) { n_self<nSoundNode>(o)->SetPriority(cmd->In()->GetI()); }
void n_getpriority(void* o, nCmd* cmd) { cmd->Out()->SetI(n_self<nSoundNode>(o)->GetPriority()); }
void n_setdoppler(void* o, nCmd* cmd) { n_self<nSoundNode>(o)->SetDoppler(cmd->In()->GetB()); }
void n_getdoppler(void* o, nCmd* cmd) { cmd->Out()->SetB(n_self<nSoundNode>(o)->GetDoppler()); }
void n_setminmaxdist(void* o, nCmd* cmd) {
    // Read into locals because C++ leaves the evaluation order of call arguments open, and each
    // GetF moves on to the next argument.
    float mn = cmd->In()->GetF();
    float mx = cmd->In()->GetF();
    n_self<nSoundNode>(o)->SetMinMaxDist(mn, mx);
}
void n_getminmaxdist(void* o, nCmd* cmd) {
    float mn, mx;
    n_self<nSoundNode>(o)->GetMinMaxDist(mn, mx);
    cmd->Out()->SetF(mn);
    cmd->Out()->SetF(mx);
}
void n_setvelocitychannel(void* o, nCmd* cmd) { n_self<nSoundNode>(o)->SetVelocityChannel(cmd->In()->GetS()); }
void n_getvelocitychannel(void* o, nCmd* cmd) { cmd->Out()->SetS(n_self<nSoundNode>(o)->GetVelocityChannel()); }
void n_start(void* o, nCmd*) { n_self<nSoundNode>(o)->Start(); }
void n_stop(void* o, nCmd*) { n_self<nSoundNode>(o)->Stop(); }
void n_fadeout(void* o, nCmd* cmd) {
    // Time, volume and stop flag have to be read in the order of the "ffb" in the command's
    // prototype.
    float t = cmd->In()->GetF();
    float v = cmd->In()->GetF();
    bool s = cmd->In()->GetB();
    n_self<nSoundNode>(o)->FadeOut(t, v, s);
}
void n_isplaying(void* o, nCmd* cmd) { cmd->Out()->SetB(n_self<nSoundNode>(o)->IsPlaying()); }
void n_isfading(void* o, nCmd* cmd) { cmd->Out()->SetB(n_self<nSoundNode>(o)->IsFading()); }
void n_setactive(void* o, nCmd* cmd) { n_self<nSoundNode>(o)->SetActive(cmd->In()->GetB()); }
void n_getactive(void* o, nCmd* cmd) { cmd->Out()->SetB(n_self<nSoundNode>(o)->GetActive()); }
void n_geterror(void* o, nCmd* cmd) { cmd->Out()->SetS(n_self<nSoundNode>(o)->GetError()); }

}  // namespace

bool n_soundnode_init(nClass* cl, nKernelServer* ks) {
    nSoundNode::kernelServer = ks;
    ks->AddClass("nvisnode", cl);
    cl->BeginCmds();
    // A prototype reads results, name, arguments, with v for none: "ff_getminmaxdist_v" returns
    // two floats and takes nothing. The handlers must read and write exactly these types in this
    // order.
    cl->AddCmd("v_setfile_s", N_FOURCC('S', 'F', 'I', 'L'), n_setfile);
    cl->AddCmd("s_getfile_v", N_FOURCC('G', 'F', 'I', 'L'), n_getfile);
    cl->AddCmd("v_setsource_s", N_FOURCC('S', 'S', 'R', 'C'), n_setsource);
    cl->AddCmd("s_getsource_v", N_FOURCC('G', 'S', 'R', 'C'), n_getsource);
    cl->AddCmd("v_setlooping_b", N_FOURCC('S', 'L', 'O', 'P'), n_setlooping);
    cl->AddCmd("b_getlooping_v", N_FOURCC('G', 'L', 'O', 'P'), n_getlooping);
    // SetVolume and SetMinMaxDist turn non-finite numbers away themselves, with a message that
    // names the node.
    cl->AddCmd("v_setvolume_f", N_FOURCC('S', 'V', 'O', 'L'), n_setvolume)->SetTakesNaN(true);
    cl->AddCmd("f_getvolume_v", N_FOURCC('G', 'V', 'O', 'L'), n_getvolume);
    cl->AddCmd("v_setambient_b", N_FOURCC('S', 'A', 'M', 'B'), n_setambient);
    cl->AddCmd("b_getambient_v", N_FOURCC('G', 'A', 'M', 'B'), n_getambient);
    cl->AddCmd("v_setpriority_i", N_FOURCC('S', 'P', 'R', 'I'), n_setpriority);
    cl->AddCmd("i_getpriority_v", N_FOURCC('G', 'P', 'R', 'I'), n_getpriority);
    cl->AddCmd("v_setdoppler_b", N_FOURCC('S', 'D', 'O', 'P'), n_setdoppler);
    cl->AddCmd("b_getdoppler_v", N_FOURCC('G', 'D', 'O', 'P'), n_getdoppler);
    cl->AddCmd("v_setminmaxdist_ff", N_FOURCC('S', 'M', 'M', 'D'), n_setminmaxdist)->SetTakesNaN(true);
    cl->AddCmd("ff_getminmaxdist_v", N_FOURCC('G', 'M', 'M', 'D'), n_getminmaxdist);
    cl->AddCmd("v_setvelocitychannel_s", N_FOURCC('S', 'V', 'C', 'H'), n_setvelocitychannel);
    cl->AddCmd("s_getvelocitychannel_v", N_FOURCC('G', 'V', 'C', 'H'), n_getvelocitychannel);
    cl->AddCmd("v_start_v", N_FOURCC('S', 'T', 'R', 'T'), n_start);
    cl->AddCmd("v_stop_v", N_FOURCC('S', 'T', 'O', 'P'), n_stop);
    cl->AddCmd("v_fadeout_ffb", N_FOURCC('F', 'A', 'D', 'E'), n_fadeout);
    cl->AddCmd("b_isplaying_v", N_FOURCC('I', 'S', 'P', 'L'), n_isplaying);
    cl->AddCmd("b_isfading_v", N_FOURCC('I', 'S', 'F', 'D'), n_isfading);
    cl->AddCmd("v_setactive_b", N_FOURCC('S', 'A', 'C', 'T'), n_setactive);
    cl->AddCmd("b_getactive_v", N_FOURCC('G', 'A', 'C', 'T'), n_getactive);
    cl->AddCmd("s_geterror_v", N_FOURCC('G', 'E', 'R', 'R'), n_geterror);
    cl->EndCmds();
    return true;
}

void* n_soundnode_new() { return n_new_object<nSoundNode>(); }
