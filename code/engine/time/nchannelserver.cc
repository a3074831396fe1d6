/*
 * Keeps a growing list of named values, with a map from each name to its place in the list.
 * Callers turn a name into a handle once and then read or write by handle, which avoids the name
 * search. Channels are never removed, so a handle stays valid as long as the server lives. The
 * script commands at the end are thin wrappers over the same methods.
 */
#include "time/nchannelserver.h"

#include "kernel/nclass.h"
#include "kernel/nkernelserver.h"

nKernelServer* nChannelServer::kernelServer = nullptr;

int nChannelServer::GenChannel(const char* name) {
    // 0 is never a real handle, so passing it on is harmless: setters ignore it and getters return
    // zeros.
    if (!name) return 0;
    // Search and append share one lock; otherwise two threads asking for the same new name could
    // each add a channel.
    std::lock_guard<std::mutex> l(mutex);
    auto it = byName.find(name);
    if (it != byName.end()) return it->second;
    channels.push_back(Channel{name, {0.0f, 0.0f, 0.0f}});
    // Taken after the append, so the first channel gets handle 1 and sits at index 0.
    int h = (int)channels.size();
    byName[name] = h;
    return h;
}

std::string nChannelServer::GetChannelName(int h) {
    std::lock_guard<std::mutex> l(mutex);
    if (h < 1 || h > (int)channels.size()) return std::string();
    // Returned as a copy, since a later GenChannel may move the vector's elements once the lock is
    // released.
    return channels[(size_t)h - 1].name;
}

void nChannelServer::SetChannel1f(int h, float v) {
    std::lock_guard<std::mutex> l(mutex);
    if (h < 1 || h > (int)channels.size()) return;
    // Only the first component changes. After SetChannel3f(h, 1, 2, 3) and SetChannel1f(h, 9),
    // GetChannel3f gives 9, 2, 3.
    channels[(size_t)h - 1].v[0] = v;
}

float nChannelServer::GetChannel1f(int h) {
    std::lock_guard<std::mutex> l(mutex);
    if (h < 1 || h > (int)channels.size()) return 0.0f;
    return channels[(size_t)h - 1].v[0];
}

void nChannelServer::SetChannel3f(int h, float x, float y, float z) {
    std::lock_guard<std::mutex> l(mutex);
    if (h < 1 || h > (int)channels.size()) return;
    float* v = channels[(size_t)h - 1].v;
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

void nChannelServer::GetChannel3f(int h, float& x, float& y, float& z) {
    std::lock_guard<std::mutex> l(mutex);
    if (h < 1 || h > (int)channels.size()) {
        // The outputs are set for a bad handle too, because callers pass uninitialised floats.
        x = y = z = 0.0f;
        return;
    }
    const float* v = channels[(size_t)h - 1].v;
    x = v[0];
    y = v[1];
    z = v[2];
}

int nChannelServer::GetNumChannels() {
    std::lock_guard<std::mutex> l(mutex);
    return (int)channels.size();
}

namespace {
void n_genchannel(void* o, nCmd* c) { c->Out()->SetI(n_self<nChannelServer>(o)->GenChannel(c->In()->GetS())); }
void n_setchannel1f(void* o, nCmd* c) {
    int h = c->In()->GetI();
    float v = c->In()->GetF();
    n_self<nChannelServer>(o)->SetChannel1f(h, v);
}
void n_getchannel1f(void* o, nCmd* c) { c->Out()->SetF(n_self<nChannelServer>(o)->GetChannel1f(c->In()->GetI())); }
void n_setchannel3f(void* o, nCmd* c) {
    int h = c->In()->GetI();
    // Each read takes the next argument, so they are separate initialisers, which run left to
    // right; as arguments of one call their order would be unspecified.
    float x = c->In()->GetF(), y = c->In()->GetF(), z = c->In()->GetF();
    n_self<nChannelServer>(o)->SetChannel3f(h, x, y, z);
}
void n_getchannel3f(void* o, nCmd* c) {
    float x, y, z;
    n_self<nChannelServer>(o)->GetChannel3f(c->In()->GetI(), x, y, z);
    c->Out()->SetF(x);
    c->Out()->SetF(y);
    c->Out()->SetF(z);
}
}  // namespace

bool n_channelserver_init(nClass* cl, nKernelServer* ks) {
    nChannelServer::kernelServer = ks;
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    cl->AddCmd("i_genchannel_s", N_FOURCC('G', 'C', 'H', 'N'), n_genchannel);
    cl->AddCmd("v_setchannel1f_if", N_FOURCC('S', 'C', '1', 'F'), n_setchannel1f);
    cl->AddCmd("f_getchannel1f_i", N_FOURCC('G', 'C', '1', 'F'), n_getchannel1f);
    cl->AddCmd("v_setchannel3f_ifff", N_FOURCC('S', 'C', '3', 'F'), n_setchannel3f);
    cl->AddCmd("fff_getchannel3f_i", N_FOURCC('G', 'C', '3', 'F'), n_getchannel3f);
    cl->EndCmds();
    return true;
}

void* n_channelserver_new() { return n_new_object<nChannelServer>(); }
