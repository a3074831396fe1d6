/*
 * Plays the sound nodes a frame reaches through OpenAL, on a real device or on a loopback one that
 * only mixes into memory. Sound calls between BeginScene and EndScene gather nodes; EndScene
 * samples and ranks them, gives the first maxVoices a source each, then places, starts, pauses or
 * ends them. Whole sounds play from cached buffers, while a sound thread keeps streams queued in
 * short blocks. Both threads share the feeds list under feedMutex and each feed under its own
 * mutex, and a stream's mutex is taken inside its feed's. The tail of the code binds these calls
 * to script commands.
 */
#include "audio/naudioserver.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "audio/nsoundnode.h"
#include "audio/nstream.h"
#include "audio/nwavfile.h"
#include "kernel/nautoref.h"
#include "kernel/nkernelserver.h"
#include "scene/n3dnode.h"
#include "time/nchannelserver.h"

nKernelServer* nAudioServer::kernelServer = nullptr;

namespace {

// Buffers queued on a streaming source, and the length of one.
const int kFeedBuffers = 4;
// At 44100 Hz a block is 1102 frames, so four queued buffers hold about 100 ms, twenty periods of
// the sound thread. The floor of 64 frames takes over below 2560 Hz.
int feedBlockFrames(int rate) { return std::max(64, rate / 40); }  // 25 ms
// Longest mix slice between two refill passes of a manual loopback device.
const int kLoopbackSlice = 256;
// Refill period of the sound thread.
const auto kSoundPeriod = std::chrono::milliseconds(5);
// Cross-fade when a playing stream restarts: 20 ms.
int restartFadeSamples(int rate, int channels) { return rate / 50 * channels; }

}  // namespace

// A sound file's samples in an OpenAL buffer.
struct nAudioServer::Buffer {
    // Zero means that no OpenAL buffer was made, and the destructor then deletes nothing.
    unsigned id = 0;
    ~Buffer() {
        if (id) alDeleteBuffers(1, &id);
    }
};

// A streaming source: its queued buffers and its stream.  mutex guards the
// source's play state and queue; the sound thread holds it while it refills
// (and so while the stream's Read runs).
struct nAudioServer::Feed {
    // Where both are needed, this lock comes first and the stream's mutex second; the other order
    // could deadlock with serviceFeed.
    std::mutex mutex;
    unsigned source = 0;
    unsigned bufferIds[kFeedBuffers] = {};
    // The part of bufferIds that is not queued on the source; serviceFeed moves ids between this
    // list and the queue.
    std::vector<unsigned> freeBuffers;
    nStream* stream = nullptr;   // one reference held
    int sampleRate = 44100;
    int numChannels = 1;
    // Frames times channels times two bytes: 1102 frames of mono make 2204 bytes, and block holds
    // half as many samples.
    int blockBytes = 0;
    std::vector<int16_t> block;
    // Cleared by releaseVoice. The sound thread may still hold the feed in its copied list, and
    // this flag keeps it off a source that has gone back to the pool.
    bool alive = true;
    // While false, serviceFeed only collects played buffers; it neither refills nor starts the
    // source, so a paused stream stays paused.
    bool wantPlay = false;

    // Runs where the last reference goes, which can be the sound thread's list. releaseVoice has
    // emptied the source's queue by then, as OpenAL does not delete buffers that are still queued.
    ~Feed() {
        alDeleteBuffers(kFeedBuffers, bufferIds);
        // From the sound thread the kernel defers the deletion to the main
        // thread's safe point.
        if (stream) stream->Release();
    }
};

// A reached node that wants to sound this frame.
struct nAudioServer::Cand {
    nSoundNode* node;
    vector3 pos;
    nSoundNode::State st;
    // Volume after distance fading, used only to rank candidates of equal priority.
    float weight;
};

// What the server remembers of one node between frames, kept in voices under the node's id. Its
// content is either a buffer or a feed, or neither for a dynamic sound without a stream.
struct nAudioServer::Voice {
    unsigned source = 0;
    std::shared_ptr<Buffer> buffer;
    // Tells which variant of the file is attached, so that a node switching between ambient and
    // placed gets the other one.
    bool bufferMono = false;
    std::shared_ptr<Feed> feed;
    bool set = false;            // content attached for fileGeneration
    uint32_t fileGeneration = 0;
    // The node's start count last acted on; a different count in the sampled state means a
    // restart.
    uint32_t startCount = 0;
    bool started = false;
    bool paused = false;
    bool sounding = false;       // given a voice in the current frame
    // False until the voice has been placed once; before that there is no earlier position to
    // derive a velocity from.
    bool hasLast = false;
    vector3 lastPos;
    vector3 lastVel;
    double lastTime = 0.0;
    // The name that channel was generated for, so the channel is looked up again only when the
    // name changes.
    std::string channelName;
    int channel = 0;
};

nAudioServer::nAudioServer() = default;

// The sound thread has to be joined before its std::thread member is destroyed, or the program
// would terminate.
nAudioServer::~nAudioServer() { CloseDevice(); }

// ---------------------------------------------------------------------------
// Device

bool nAudioServer::OpenDevice(const char* nameArg) {
    CloseDevice();
    // Set before the attempt, so that ensureDevice does not try again every frame after a failure.
    deviceTried = true;
    std::string name = nameArg ? nameArg : "";
    std::string error;
    bool ok = false;
    // The name "loopback" goes straight to the fallback below. True is returned for the fallback
    // too; IsLoopback tells the two apart.
    if (name != "loopback") {
        ok = device.OpenReal(name, error);
        if (ok) {
            n_printf("naudioserver: sound device '%s'\n", device.GetName().c_str());
        } else {
            n_printf("naudioserver: %s; using the loopback device, nothing will be heard\n", error.c_str());
        }
    }
    if (!ok) {
        std::string lerr;
        ok = device.OpenLoopback(44100, 2, lerr);
        if (!ok) {
            n_printf("naudioserver: no sound device at all: %s\n", lerr.c_str());
            return false;
        }
    }
    // Must be settled before the thread starts, because the thread reads it once at its beginning.
    manualLoopback = false;
    applySettings();
    startSoundThread();
    return true;
}

// Opens a loopback device that mixes only when RenderLoopback asks, so the output depends on the
// calls made and not on the clock.
bool nAudioServer::OpenLoopback(int sampleRate, int numChannels) {
    CloseDevice();
    deviceTried = true;
    std::string error;
    if (!device.OpenLoopback(sampleRate, numChannels, error)) {
        n_printf("naudioserver: %s\n", error.c_str());
        return false;
    }
    manualLoopback = true;
    applySettings();
    startSoundThread();
    return true;
}

// The order matters: releasing the voices returns their sources to freeSources and detaches the
// buffers, joining the thread ends its OpenAL calls, and only then can sources, buffers and device
// go. deviceTried stays set, so EndScene does not open a device again by itself after this.
void nAudioServer::CloseDevice() {
    if (!device.IsOpen()) return;
    releaseAllVoices();
    stopSoundThread();
    if (!freeSources.empty()) alDeleteSources((int)freeSources.size(), freeSources.data());
    freeSources.clear();
    // The voices have dropped their references, so this deletes the OpenAL buffers while the
    // device is still open.
    buffers.clear();
    device.Close();
    manualLoopback = false;
    std::lock_guard<std::mutex> rl(recordMutex);
    recording.clear();
    recordOwed = 0.0;
    recordLeft = 0;
}

bool nAudioServer::IsOpen() { return device.IsOpen(); }

std::string nAudioServer::GetDeviceName() { return device.GetName(); }

bool nAudioServer::IsLoopback() { return device.GetKind() == nALDevice::Loopback; }

int nAudioServer::GetSampleRate() { return device.GetSampleRate(); }

int nAudioServer::GetNumChannels() { return device.GetNumChannels(); }

// Opens the device on first need, by the name in HX_AUDIO_DEVICE or an empty name when that is
// unset. After one attempt, successful or not, only an explicit open call brings a device back.
bool nAudioServer::ensureDevice() {
    if (device.IsOpen()) return true;
    if (deviceTried) return false;
    const char* env = getenv("HX_AUDIO_DEVICE");
    return OpenDevice(env ? env : "");
}

// Settings changed while no device is open stay in their fields and reach OpenAL here once one
// opens.
void nAudioServer::applySettings() {
    if (!device.IsOpen()) return;
    // With a rolloff factor of 1 this model gives a gain of reference distance over clamped
    // distance, the same fading that EndScene uses for its weights.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    alListenerf(AL_GAIN, masterVolume);
    alDopplerFactor(dopplerFactor);
    alSpeedOfSound(speedOfSound);
    // The listener counts as standing still, so Doppler shifts come from the velocities of the
    // sources alone.
    float zero[3] = {0.0f, 0.0f, 0.0f};
    alListenerfv(AL_VELOCITY, zero);
}

// Mixes numFrames frames in slices with a refill pass before each: 600 frames become 256, 256 and
// 88. Refused unless the device was opened by OpenLoopback.
bool nAudioServer::RenderLoopback(int16_t* out, int numFrames) {
    if (!manualLoopback || !device.IsOpen() || !out || numFrames < 0) return false;
    const int ch = device.GetNumChannels();
    int done = 0;
    while (done < numFrames) {
        int n = std::min(kLoopbackSlice, numFrames - done);
        {
            // One refill pass after the previous slice, as a playing device
            // would have had.
            std::unique_lock<std::mutex> lk(feedMutex);
            // Asks for a pass numbered one higher and waits until the sound thread reports that
            // number. quit also ends the wait, so a stopping thread cannot leave the caller
            // hanging.
            uint64_t target = ++passRequested;
            feedCond.notify_all();
            feedCond.wait(lk, [&] { return passDone >= target || quit; });
        }
        // The offset is in samples, not frames, hence the factor of the channel count.
        device.Render(out + (size_t)done * (size_t)ch, n);
        done += n;
    }
    return true;
}

bool nAudioServer::RecordLoopback(double seconds) {
    // Written as a negated comparison so that NaN is refused too. The limit of an hour keeps the
    // frame count well within an int: 158,760,000 at 44100 Hz.
    if (!IsLoopback() || !(seconds >= 0.0) || seconds > 3600.0) return false;
    std::unique_lock<std::mutex> rl(recordMutex);
    // The fraction of a frame is carried to the next call, so many short recordings do not drift.
    // At 44100 Hz, calls of 0.0001 s want 4.41 frames each and yield 4, 4 and then 5.
    double want = seconds * device.GetSampleRate() + recordOwed;
    int frames = (int)want;
    recordOwed = want - frames;
    if (!manualLoopback) {
        // The sound thread keeps them as it mixes them.
        recordLeft += frames;
        return true;
    }
    std::vector<int16_t> mixed((size_t)frames * (size_t)device.GetNumChannels());
    // Mixing waits for the sound thread, so the lock is let go meanwhile and taken again to
    // append.
    rl.unlock();
    if (!RenderLoopback(mixed.data(), frames)) return false;
    rl.lock();
    recording.insert(recording.end(), mixed.begin(), mixed.end());
    return true;
}

bool nAudioServer::IsRecording() {
    std::lock_guard<std::mutex> rl(recordMutex);
    return recordLeft > 0;
}

// Called by the sound thread for each slice it mixes in real time. With 100 frames left and a
// slice of 256 it keeps the first 100, which is 200 samples in stereo.
void nAudioServer::keepMixed(const int16_t* mixed, int numFrames) {
    std::lock_guard<std::mutex> rl(recordMutex);
    const int64_t n = std::min<int64_t>(numFrames, recordLeft);
    if (n <= 0) return;
    recording.insert(recording.end(), mixed, mixed + n * device.GetNumChannels());
    recordLeft -= n;
}

bool nAudioServer::SaveRecording(const char* path) {
    if (!path || !*path || !device.IsOpen()) return false;
    nSoundData d;
    d.sampleRate = device.GetSampleRate();
    d.numChannels = device.GetNumChannels();
    {
        std::lock_guard<std::mutex> rl(recordMutex);
        // Swapping takes the samples out quickly, so the file is written without holding up the
        // sound thread. recording is empty afterwards even if writing fails, and frames still due
        // in recordLeft go into the next one.
        d.samples.swap(recording);
        recordOwed = 0.0;
    }
    std::string err;
    if (!nSaveWav(path, d, err)) {
        std::string msg = std::string("cannot save the recording '") + path + "': " + err;
        n_warn_at("naudioserver", __LINE__, msg.c_str());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Sound thread

void nAudioServer::startSoundThread() {
    {
        std::lock_guard<std::mutex> lk(feedMutex);
        // stopSoundThread leaves this true, and a new thread that saw it would leave its loop at
        // once.
        quit = false;
    }
    soundThread = std::thread([this] { soundThreadMain(); });
}

void nAudioServer::stopSoundThread() {
    if (!soundThread.joinable()) return;
    {
        std::lock_guard<std::mutex> lk(feedMutex);
        // Changed under the mutex so that the thread cannot miss the notification between testing
        // its condition and going to sleep.
        quit = true;
    }
    feedCond.notify_all();
    soundThread.join();
    // The system may give an ended thread's id to a new one, so the stored id is reset.
    soundThreadId.store(std::thread::id());
}

void nAudioServer::soundThreadMain() {
    soundThreadId.store(std::this_thread::get_id());
    // Mode, channels and rate can be read once, since CloseDevice joins this thread before it
    // closes the device.
    const bool manual = manualLoopback;
    const bool freeRunning = !manual && device.GetKind() == nALDevice::Loopback;
    const int ch = device.GetNumChannels();
    const int rate = device.GetSampleRate();
    std::vector<int16_t> scratch;
    auto lastMix = std::chrono::steady_clock::now();
    double owedFrames = 0.0;

    std::unique_lock<std::mutex> lk(feedMutex);
    while (!quit) {
        auto due = [&] { return quit || passRequested > passDone; };
        // A manual device passes only on request. The others wake every 5 ms, or earlier for a
        // request.
        if (manual) feedCond.wait(lk, due);
        else feedCond.wait_for(lk, kSoundPeriod, due);
        if (quit) break;
        // Noted before the work starts: a request that arrives during the pass is not covered by
        // it and gets a pass of its own.
        uint64_t target = passRequested;
        // The copy lets streams be refilled without feedMutex, so a slow Read does not block the
        // list. Its references keep a feed alive even if releaseVoice drops it during the pass.
        std::vector<std::shared_ptr<Feed>> list = feeds;
        lk.unlock();

        if (freeRunning) {
            // No sound card: mix in real time into nothing, so that sounds
            // run their course as they would on a device.
            auto now = std::chrono::steady_clock::now();
            // Time is turned into frames with the fraction kept: 5 ms at 44100 Hz give 220.5, of
            // which 220 are mixed now and 0.5 stays owed.
            owedFrames += std::chrono::duration<double>(now - lastMix).count() * rate;
            lastMix = now;
            int n = (int)std::min(owedFrames, (double)rate / 10);
            // Limits the backlog after a stall. One second late at 44100 Hz owes 44100 frames:
            // 4410 are mixed now, 4410 stay owed and the rest is dropped.
            owedFrames = std::min(owedFrames - n, (double)rate / 10);
            // In short slices with the streams refilled in between, as a
            // device that plays them would have them refilled: a pass that
            // comes late mixes more at once but never runs a stream dry.
            while (n > 0) {
                const int slice = std::min(n, kLoopbackSlice);
                scratch.resize((size_t)slice * (size_t)ch);
                device.Render(scratch.data(), slice);
                keepMixed(scratch.data(), slice);
                n -= slice;
                // After the last slice the general pass below does the refill.
                if (n > 0)
                    for (auto& f : list) serviceFeed(*f);
            }
        }
        for (auto& f : list) serviceFeed(*f);
        // Drops the references before the pass is reported done; a feed released in the meantime
        // is destroyed here.
        list.clear();
        streamPasses.fetch_add(1);

        lk.lock();
        passDone = std::max(passDone, target);
        feedCond.notify_all();
    }
}

// Takes played buffers off the queue, adapts to a changed format, fills the free buffers from the
// stream and makes sure that the source runs. The feed stays locked throughout, so EndScene cannot
// pause or release it halfway.
void nAudioServer::serviceFeed(Feed& f) {
    std::lock_guard<std::mutex> fl(f.mutex);
    if (!f.alive) return;
    ALint processed = 0;
    alGetSourcei(f.source, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0) {
        ALuint b = 0;
        alSourceUnqueueBuffers(f.source, 1, &b);
        // Only a buffer that really came off the queue is free; refilling one that is still queued
        // would fail.
        if (alGetError() == AL_NO_ERROR && b) f.freeBuffers.push_back(b);
    }
    if (!f.wantPlay) return;
    int rate, channels;
    {
        // The format is read under the stream's own lock, which is released before the OpenAL
        // calls.
        std::lock_guard<std::mutex> sl(f.stream->GetMutex());
        rate = f.stream->GetSampleRate();
        channels = f.stream->GetNumChannels();
    }
    if (rate != f.sampleRate || channels != f.numChannels) {
        // The stream changed its format (a new source): one queue holds one
        // format, so start the queue afresh.
        alSourceStop(f.source);
        alSourcei(f.source, AL_BUFFER, 0);
        f.freeBuffers.assign(f.bufferIds, f.bufferIds + kFeedBuffers);
        f.sampleRate = rate;
        f.numChannels = channels;
        f.blockBytes = feedBlockFrames(rate) * channels * 2;
        f.block.assign((size_t)f.blockBytes / 2, 0);
    }
    const ALenum format = f.numChannels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
    while (!f.freeBuffers.empty()) {
        // The id leaves the list only after it has been queued, further down.
        ALuint b = f.freeBuffers.back();
        memset(f.block.data(), 0, (size_t)f.blockBytes);
        int got = 0;
        {
            std::lock_guard<std::mutex> sl(f.stream->GetMutex());
            // A closed stream delivers nothing, so its block is silence and the queue keeps
            // running.
            if (f.stream->IsOpen()) got = f.stream->Read(f.block.data(), f.blockBytes);
        }
        // Guards the arithmetic below against a negative result or one larger than the block.
        got = std::clamp(got, 0, f.blockBytes);
        // What the stream did not deliver is silence.
        if (got < f.blockBytes) memset(reinterpret_cast<char*>(f.block.data()) + got, 0, (size_t)(f.blockBytes - got));
        alBufferData(b, format, f.block.data(), f.blockBytes, f.sampleRate);
        alSourceQueueBuffers(f.source, 1, &b);
        f.freeBuffers.pop_back();
    }
    ALint state = 0;
    alGetSourcei(f.source, AL_SOURCE_STATE, &state);
    // Covers both the first start and a source that played its queue dry, which OpenAL stops by
    // itself. A paused voice does not get here, because its wantPlay is false.
    if (state != AL_PLAYING) alSourcePlay(f.source);
}

// ---------------------------------------------------------------------------
// Voices

bool nAudioServer::takeSource(unsigned& source) {
    // Sources are reused before new ones are made, as a device offers only a limited number.
    if (!freeSources.empty()) {
        source = freeSources.back();
        freeSources.pop_back();
        return true;
    }
    // Clears any older error, so that the check below speaks of alGenSources alone.
    alGetError();
    ALuint s = 0;
    alGenSources(1, &s);
    if (alGetError() != AL_NO_ERROR || !s) return false;
    source = s;
    return true;
}

// Puts a source back without content and with looping off. Gain, position and rolloff need no
// reset, as EndScene sets them each frame for every voice it places. Zero is ignored.
void nAudioServer::giveSource(unsigned source) {
    if (!source) return;
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, 0);
    alSourcei(source, AL_LOOPING, AL_FALSE);
    freeSources.push_back(source);
}

// Takes the content and the source from a voice but keeps the position history, so a node that
// only changes its file keeps its velocity. Callers erase the map entry themselves when the sound
// is over.
void nAudioServer::releaseVoice(Voice& v) {
    if (v.feed) {
        {
            std::lock_guard<std::mutex> fl(v.feed->mutex);
            // Done under the feed's lock, so the sound thread is either finished with this source
            // or will skip it.
            v.feed->alive = false;
            v.feed->wantPlay = false;
            alSourceStop(v.source);
            alSourcei(v.source, AL_BUFFER, 0);
        }
        // Taken only after the feed's lock is released, so the two are not held together here.
        std::lock_guard<std::mutex> lk(feedMutex);
        feeds.erase(std::remove(feeds.begin(), feeds.end(), v.feed), feeds.end());
        v.feed.reset();
    }
    // The source lets go of its buffer before the reference is dropped; OpenAL refuses to delete a
    // buffer that is attached.
    giveSource(v.source);
    v.source = 0;
    v.buffer.reset();
    v.set = false;
    v.started = false;
    v.paused = false;
}

void nAudioServer::releaseAllVoices() {
    for (auto& kv : voices) releaseVoice(*kv.second);
    voices.clear();
}

// Returns the shared buffer for a file, filling it on first use, or null when OpenAL refuses.
// Placed sounds need the mono variant, because OpenAL does not position stereo buffers.
std::shared_ptr<nAudioServer::Buffer> nAudioServer::bufferFor(const std::string& key,
                                                               const std::shared_ptr<const nSoundData>& data,
                                                               bool mono) {
    // Both variants of one file can be cached side by side: "a.wav" becomes "a.wav#mono" or
    // "a.wav#asis".
    std::string k = key + (mono ? "#mono" : "#asis");
    auto it = buffers.find(k);
    if (it != buffers.end()) return it->second;
    auto b = std::make_shared<Buffer>();
    alGetError();
    alGenBuffers(1, &b->id);
    if (alGetError() != AL_NO_ERROR) {
        b->id = 0;
        return nullptr;
    }
    const nSoundData* d = data.get();
    nSoundData mixed;
    if (mono && d->numChannels == 2) {
        mixed = nMixToMono(*d);
        d = &mixed;
    }
    // OpenAL copies the samples, so the local mix may go out of scope afterwards.
    alBufferData(b->id, d->numChannels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, d->samples.data(),
                 (ALsizei)(d->samples.size() * sizeof(int16_t)), d->sampleRate);
    // Nothing has been cached yet, so the buffer is deleted on return and a later call tries
    // again.
    if (alGetError() != AL_NO_ERROR) return nullptr;
    buffers[k] = b;
    return b;
}

void nAudioServer::Forget(nSoundNode* node) {
    if (!node) return;
    // reached holds plain pointers, so a node that goes away between Sound and EndScene must be
    // taken out, or EndScene would sample it.
    reached.erase(std::remove_if(reached.begin(), reached.end(), [&](const Reached& r) { return r.node == node; }),
                  reached.end());
    auto it = voices.find(node->GetId());
    if (it == voices.end()) return;
    releaseVoice(*it->second);
    voices.erase(it);
}

// Keeps the path and not the node: EndScene looks it up every frame, so the node may be created
// later or vanish. Empty and repeated paths are ignored.
void nAudioServer::AddFreeSound(const char* path) {
    std::string p = path ? path : "";
    if (p.empty() || std::find(freeSounds.begin(), freeSounds.end(), p) != freeSounds.end()) return;
    freeSounds.push_back(p);
}

void nAudioServer::RemFreeSound(const char* path) {
    std::string p = path ? path : "";
    freeSounds.erase(std::remove(freeSounds.begin(), freeSounds.end(), p), freeSounds.end());
}

// Counts voices that hold a source, paused ones included, unlike the number sounding in the last
// frame.
int nAudioServer::GetNumVoices() {
    int n = 0;
    for (auto& kv : voices) n += kv.second->source ? 1 : 0;
    return n;
}

// ---------------------------------------------------------------------------
// Frames

void nAudioServer::BeginScene(double t) {
    frameTime.store(t);
    inScene = true;
    // Makes the first Sound call with a view matrix compute the viewer afresh in this frame.
    haveSceneView = false;
    reached.clear();
}

double nAudioServer::GetTime() { return frameTime.load(); }

void nAudioServer::Sound(nSoundNode* node, const matrix44& world) {
    if (!node) return;
    reached.push_back({node, world});
}

// modelView is world times view, so multiplying by the inverse of view leaves the world matrix.
// The inverse is kept while the view stays the same, and updateListener can use it as the
// listener's place.
void nAudioServer::Sound(nSoundNode* node, const matrix44& modelView, const matrix44& view) {
    if (!node) return;
    if (!haveSceneView || view != sceneView) {
        sceneView = view;
        sceneViewer = view;
        sceneViewer.invert_simple();
        haveSceneView = true;
    }
    reached.push_back({node, modelView * sceneViewer});
}

// Overrides every other listener choice in updateListener until ClearListener is called.
void nAudioServer::SetListener(const matrix44& m) {
    listener = m;
    listenerSet = true;
}

void nAudioServer::ClearListener() { listenerSet = false; }

void nAudioServer::SetCameraPath(const char* path) {
    std::lock_guard<std::mutex> l(settingsMutex);
    cameraPath = path ? path : "";
}

// Returns a copy made under the lock, so the caller's string is unaffected by a later change.
std::string nAudioServer::GetCameraPath() {
    std::lock_guard<std::mutex> l(settingsMutex);
    return cameraPath;
}

void nAudioServer::SetListenerNode(const char* path) {
    std::lock_guard<std::mutex> l(settingsMutex);
    listenerNode = path ? path : "";
}

std::string nAudioServer::GetListenerNode() {
    std::lock_guard<std::mutex> l(settingsMutex);
    return listenerNode;
}

namespace {

// The place in the world of the 3-D node at path (its matrix and those of
// its 3-D parents); false when there is none.
bool worldMatrixOf(nKernelServer* ks, const std::string& path, matrix44& out) {
    nRoot* node = (ks && !path.empty()) ? ks->Lookup(path.c_str()) : nullptr;
    if (!node || !node->IsA("n3dnode")) return false;
    matrix44 m;
    // Multiplies from the node upwards, and stops at the first parent that is not a 3-D node.
    for (nRoot* o = node; o && o->IsA("n3dnode"); o = o->GetParent()) m = m * static_cast<n3DNode*>(o)->GetM();
    // Written only on success, so a failed lookup leaves the caller's matrix as it was.
    out = m;
    return true;
}

}  // namespace

void nAudioServer::updateListener() {
    // The first that applies wins: the matrix from SetListener, the listener node, the viewer of
    // this frame's scene, the camera node. If none does, the listener stays where it was.
    if (!listenerSet && !worldMatrixOf(kernelServer, GetListenerNode(), listener)) {
        if (haveSceneView) {
            listener = sceneViewer;
        } else {
            // No scene this frame: the camera node's place in the world.
            worldMatrixOf(kernelServer, GetCameraPath(), listener);
        }
    }
    const matrix44& m = listener;
    vector3 pos = m.pos_component();
    // The viewer looks along its negative z axis.
    vector3 at = -m.z_component();
    vector3 up = m.y_component();
    at.norm();
    up.norm();
    // A degenerate matrix would give OpenAL a zero direction; looking along -z with y up stands in
    // for it.
    if (at.len() == 0.0f) at.set(0.0f, 0.0f, -1.0f);
    if (up.len() == 0.0f) up.set(0.0f, 1.0f, 0.0f);
    float ori[6] = {at.x, at.y, at.z, up.x, up.y, up.z};
    alListener3f(AL_POSITION, pos.x, pos.y, pos.z);
    alListenerfv(AL_ORIENTATION, ori);
}

void nAudioServer::EndScene() {
    inScene = false;
    // The frame's nodes move to a list of their own and reached starts the
    // next frame empty; both keep their room.
    frameReached.clear();
    frameReached.swap(reached);
    // Without a device the nodes are not even sampled, and the frame counts no sounding voices.
    if (!ensureDevice()) {
        numSounding = 0;
        return;
    }
    const double t = frameTime.load();
    updateListener();
    for (const std::string& p : freeSounds) {
        nRoot* o = kernelServer ? kernelServer->Lookup(p.c_str()) : nullptr;
        // Free sounds are placed at the listener, which is why updateListener has to run first.
        // Their distance is 0 and is clamped to minDist, so they are not faded.
        if (o && o->IsA("nsoundnode")) frameReached.push_back({static_cast<nSoundNode*>(o), listener});
    }

    cands.clear();
    frameSeen.clear();
    const vector3 listenerPos = listener.pos_component();
    for (const Reached& r : frameReached) {
        uint64_t id = r.node->GetId();
        // frameSeen is kept sorted, so one search both finds a repeat and gives the place to
        // insert. A node reached twice keeps its first position, and one that the scene reached is
        // not moved by the free sounds.
        auto seenAt = std::lower_bound(frameSeen.begin(), frameSeen.end(), id);
        if (seenAt != frameSeen.end() && *seenAt == id) continue;
        frameSeen.insert(seenAt, id);
        nSoundNode::State st = r.node->Sample(t);
        // A node that does not play loses its voice at once, while one that is merely not reached
        // is paused at the end.
        if (!st.playing) {
            auto it = voices.find(id);
            if (it != voices.end()) {
                releaseVoice(*it->second);
                voices.erase(it);
            }
            continue;
        }
        vector3 pos = r.world.pos_component();
        float w = st.volume;
        if (!st.ambient) {
            float d = (pos - listenerPos).len();
            d = std::clamp(d, st.minDist, st.maxDist);
            // With volume 0.8, minDist 2 and distance 8 the weight is 0.8 * 2 / 8 = 0.2; at
            // distance 1 the clamp to 2 leaves 0.8.
            w *= st.minDist / d;
        }
        cands.push_back({r.node, pos, std::move(st), w});
    }
    // Higher priority wins, then greater weight. The stable sort keeps equal candidates in the
    // order they were reached, so they do not trade voices from frame to frame without cause.
    std::stable_sort(cands.begin(), cands.end(), [](const Cand& a, const Cand& b) {
        if (a.st.priority != b.st.priority) return a.st.priority > b.st.priority;
        return a.weight > b.weight;
    });

    for (auto& kv : voices) kv.second->sounding = false;
    int sounding = 0;
    for (size_t i = 0; i < cands.size(); ++i) {
        Cand& c = cands[i];
        const uint64_t id = c.node->GetId();
        // The list is sorted, so all from this index on go without a voice; a limit of 0 silences
        // everything.
        if ((int)i >= maxVoices) {
            // Out-voted: the sound starts over when it gets a voice again.
            auto it = voices.find(id);
            if (it != voices.end()) {
                releaseVoice(*it->second);
                voices.erase(it);
            }
            continue;
        }
        std::unique_ptr<Voice>& slot = voices[id];
        if (!slot) slot = std::make_unique<Voice>();
        Voice& v = *slot;
        const nSoundNode::State& st = c.st;
        const bool mono = !st.ambient;
        // A new file, or a switch between ambient and placed, needs other content. Releasing
        // clears set, so the block below attaches it again.
        if (v.set && (v.fileGeneration != st.fileGeneration || (v.buffer && v.bufferMono != mono))) releaseVoice(v);
        if (!v.set) {
            // With no source left the entry stays empty and is tried again next frame; it does not
            // count as sounding.
            if (!v.source && !takeSource(v.source)) continue;
            if (st.dynamic) {
                if (st.stream) {
                    auto f = std::make_shared<Feed>();
                    f->source = v.source;
                    f->stream = st.stream;
                    // The feed's own reference, given back by its destructor.
                    st.stream->AddRef();
                    {
                        std::lock_guard<std::mutex> sl(st.stream->GetMutex());
                        f->sampleRate = st.stream->GetSampleRate();
                        f->numChannels = st.stream->GetNumChannels();
                    }
                    f->blockBytes = feedBlockFrames(f->sampleRate) * f->numChannels * 2;
                    f->block.assign((size_t)f->blockBytes / 2, 0);
                    alGenBuffers(kFeedBuffers, f->bufferIds);
                    f->freeBuffers.assign(f->bufferIds, f->bufferIds + kFeedBuffers);
                    // A looping source never reports its buffers as processed, so the queue could
                    // not be refilled.
                    alSourcei(v.source, AL_LOOPING, AL_FALSE);
                    v.feed = f;
                    std::lock_guard<std::mutex> lk(feedMutex);
                    // Published last, because the sound thread may service the feed at once. It
                    // still produces nothing until wantPlay is set below.
                    feeds.push_back(f);
                }
                // Without a stream the voice stays silent.
            } else if (st.data) {
                v.buffer = bufferFor(st.fileKey, st.data, mono);
                v.bufferMono = mono;
                if (v.buffer) alSourcei(v.source, AL_BUFFER, (ALint)v.buffer->id);
            }
            // A file without samples, or one that OpenAL refused, ends at once; the node is told,
            // so it does not stay in the playing state waiting for a voice.
            if (!st.dynamic && !v.buffer) {
                // Nothing to play: the sound is over at once.
                c.node->Finished(st.startCount);
                releaseVoice(v);
                voices.erase(id);
                continue;
            }
            v.set = true;
            v.fileGeneration = st.fileGeneration;
        }
        v.sounding = true;
        ++sounding;

        // Place it.
        vector3 vel(0.0f, 0.0f, 0.0f);
        // The velocity comes from the named channel if there is one, otherwise from the movement
        // since the last frame. On a voice's first frame it is zero.
        if (st.doppler && !st.ambient) {
            if (!st.velocityChannel.empty() && refChannel.isvalid()) {
                if (v.channelName != st.velocityChannel) {
                    v.channelName = st.velocityChannel;
                    v.channel = refChannel->GenChannel(st.velocityChannel.c_str());
                }
                refChannel->GetChannel3f(v.channel, vel.x, vel.y, vel.z);
            } else if (v.hasLast && t > v.lastTime) {
                // Moving 0.5 units in 0.02 s gives 25 units per second.
                vel = (c.pos - v.lastPos) / (float)(t - v.lastTime);
            } else if (v.hasLast) {
                // Time has not advanced, so the difference cannot be divided by it and the last
                // velocity is kept.
                vel = v.lastVel;
            }
        }
        v.lastVel = vel;
        v.lastPos = c.pos;
        v.lastTime = t;
        v.hasLast = true;

        alSourcef(v.source, AL_GAIN, st.volume);
        if (st.ambient) {
            // Relative to the listener and at the origin, an ambient sound is heard without
            // direction; the zero rolloff also takes away any fading.
            alSourcei(v.source, AL_SOURCE_RELATIVE, AL_TRUE);
            alSource3f(v.source, AL_POSITION, 0.0f, 0.0f, 0.0f);
            alSource3f(v.source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
            alSourcef(v.source, AL_ROLLOFF_FACTOR, 0.0f);
        } else {
            alSourcei(v.source, AL_SOURCE_RELATIVE, AL_FALSE);
            alSource3f(v.source, AL_POSITION, c.pos.x, c.pos.y, c.pos.z);
            alSource3f(v.source, AL_VELOCITY, vel.x, vel.y, vel.z);
            alSourcef(v.source, AL_ROLLOFF_FACTOR, 1.0f);
            alSourcef(v.source, AL_REFERENCE_DISTANCE, st.minDist);
            alSourcef(v.source, AL_MAX_DISTANCE, st.maxDist);
        }
        // Streamed sources keep looping off, as set when their feed was made.
        if (!v.feed) alSourcei(v.source, AL_LOOPING, st.looping ? AL_TRUE : AL_FALSE);

        // Start, restart, resume, or notice the end.
        if (!v.started || v.startCount != st.startCount) {
            if (v.feed) {
                std::lock_guard<std::mutex> fl(v.feed->mutex);
                if (v.started) {
                    // Locks in the same order as serviceFeed, feed first and then stream, so the
                    // seek cannot fall into the middle of a Read.
                    std::lock_guard<std::mutex> sl(v.feed->stream->GetMutex());
                    v.feed->stream->Seek(0);
                    // At 44100 Hz in stereo the fade is 882 * 2 = 1764 samples. Blocks already
                    // queued still play before the restarted sound is heard.
                    v.feed->stream->BeginXFade(restartFadeSamples(v.feed->sampleRate, v.feed->numChannels));
                }
                // For a first start this is enough: the sound thread queues the first blocks on
                // its next pass and then starts the source.
                v.feed->wantPlay = true;
                ALint state = 0;
                alGetSourcei(v.source, AL_SOURCE_STATE, &state);
                // A paused source continues right away instead of waiting for that pass.
                if (state == AL_PAUSED) alSourcePlay(v.source);
            } else if (v.source && v.buffer) {
                // Stopping and rewinding make a sound that is still playing begin again from its
                // first sample.
                alSourceStop(v.source);
                alSourceRewind(v.source);
                alSourcePlay(v.source);
            }
            v.started = true;
            v.paused = false;
            v.startCount = st.startCount;
        } else if (v.paused) {
            if (v.feed) {
                std::lock_guard<std::mutex> fl(v.feed->mutex);
                v.feed->wantPlay = true;
                ALint state = 0;
                alGetSourcei(v.source, AL_SOURCE_STATE, &state);
                if (state == AL_PAUSED) alSourcePlay(v.source);
            } else {
                alSourcePlay(v.source);
            }
            v.paused = false;
        } else if (!v.feed && !st.looping) {
            ALint state = 0;
            alGetSourcei(v.source, AL_SOURCE_STATE, &state);
            if (state == AL_STOPPED) {
                // Passes the count of the start that ended, then gives the voice up and takes it
                // out of this frame's total.
                c.node->Finished(v.startCount);
                releaseVoice(v);
                voices.erase(id);
                --sounding;
            }
        }
    }

    // Started nodes that this frame did not reach pause where they are.
    for (auto& kv : voices) {
        Voice& v = *kv.second;
        // Skips voices that played in this frame, are already paused or never started. The rest
        // keep source and position, so they resume where they were when reached again.
        if (v.sounding || v.paused || !v.started) continue;
        if (v.feed) {
            std::lock_guard<std::mutex> fl(v.feed->mutex);
            // Cleared under the lock before pausing; otherwise the sound thread would find the
            // source not playing and start it again.
            v.feed->wantPlay = false;
            alSourcePause(v.source);
        } else {
            alSourcePause(v.source);
        }
        v.paused = true;
    }
    numSounding = sounding;
}

// ---------------------------------------------------------------------------
// Settings

void nAudioServer::SetMasterVolume(float v) {
    // NaN would pass through the clamp below unchanged, so it is refused first.
    if (!std::isfinite(v)) {
        n_printf("nAudioServer::SetMasterVolume()  %g is no volume, ignored\n", (double)v);
        return;
    }
    masterVolume = std::clamp(v, 0.0f, 1.0f);
    applySettings();
}

void nAudioServer::SetDopplerFactor(float f) {
    // Negative factors become 0, which switches the Doppler effect off.
    dopplerFactor = std::max(0.0f, f);
    applySettings();
}

void nAudioServer::SetSpeedOfSound(float s) {
    // The negated comparison catches NaN along with zero and negative values.
    if (!(s > 0.0f) || !std::isfinite(s)) {
        n_printf("nAudioServer::SetSpeedOfSound()  %g is no speed of sound (a number above 0), ignored\n", (double)s);
        return;
    }
    speedOfSound = s;
    applySettings();
}

// Takes effect at the next EndScene, which releases the voices beyond the new limit.
void nAudioServer::SetMaxVoices(int n) { maxVoices = std::clamp(n, 0, 200); }

void nAudioServer::SetDynStreamClass(const char* cls) {
    std::lock_guard<std::mutex> l(settingsMutex);
    dynStreamClass = cls ? cls : "";
}

std::string nAudioServer::GetDynStreamClass() {
    std::lock_guard<std::mutex> l(settingsMutex);
    return dynStreamClass;
}

// ---------------------------------------------------------------------------
// Script interface

namespace {

void n_opendevice(void* o, nCmd* cmd) { cmd->Out()->SetB(n_self<nAudioServer>(o)->OpenDevice(cmd->In()->GetS())); }
void n_openloopback(void* o, nCmd* cmd) {
    // Each read takes the next argument, and C++ leaves the order of evaluation within a call
    // open, so the two are read in separate statements.
    int rate = cmd->In()->GetI();
    int ch = cmd->In()->GetI();
    cmd->Out()->SetB(n_self<nAudioServer>(o)->OpenLoopback(rate, ch));
}
void n_closedevice(void* o, nCmd*) { n_self<nAudioServer>(o)->CloseDevice(); }
void n_getdevice(void* o, nCmd* cmd) { cmd->Out()->SetS(n_self<nAudioServer>(o)->GetDeviceName()); }
void n_beginscene(void* o, nCmd* cmd) { n_self<nAudioServer>(o)->BeginScene(cmd->In()->GetF()); }
void n_endscene(void*o, nCmd*) { n_self<nAudioServer>(o)->EndScene(); }
void n_setlistener(void* o, nCmd* cmd) {
    float p[9];
    // Nine numbers in order: position, viewing direction, up vector.
    for (float& f : p) f = cmd->In()->GetF();
    vector3 pos(p[0], p[1], p[2]), at(p[3], p[4], p[5]), up(p[6], p[7], p[8]);
    // Builds an axis system from the two directions. Looking along (0,0,-1) with up (0,1,0) gives
    // z = (0,0,1), x = up cross z = (1,0,0) and y = z cross x = (0,1,0). Since y is computed anew,
    // up need not be perpendicular to the direction.
    vector3 z = -at;
    z.norm();
    vector3 x = up.cross(z);
    x.norm();
    vector3 y = z.cross(x);
    matrix44 m;
    m.set_x_component(x);
    m.set_y_component(y);
    m.set_z_component(z);
    m.set_translation(pos);
    n_self<nAudioServer>(o)->SetListener(m);
}
void n_clearlistener(void* o, nCmd*) { n_self<nAudioServer>(o)->ClearListener(); }
void n_setcamerapath(void* o, nCmd* cmd) { n_self<nAudioServer>(o)->SetCameraPath(cmd->In()->GetS()); }
void n_getcamerapath(void* o, nCmd* cmd) { cmd->Out()->SetS(n_self<nAudioServer>(o)->GetCameraPath()); }
void n_setlistenernode(void* o, nCmd* cmd) { n_self<nAudioServer>(o)->SetListenerNode(cmd->In()->GetS()); }
void n_getlistenernode(void* o, nCmd* cmd) { cmd->Out()->SetS(n_self<nAudioServer>(o)->GetListenerNode()); }
void n_setmastervolume(void* o, nCmd* cmd) { n_self<nAudioServer>(o)->SetMasterVolume(cmd->In()->GetF()); }
void n_getmastervolume(void* o, nCmd* cmd) { cmd->Out()->SetF(n_self<nAudioServer>(o)->GetMasterVolume()); }
void n_setdopplerfactor(void* o, nCmd* cmd) { n_self<nAudioServer>(o)->SetDopplerFactor(cmd->In()->GetF()); }
void n_getdopplerfactor(void* o, nCmd* cmd) { cmd->Out()->SetF(n_self<nAudioServer>(o)->GetDopplerFactor()); }
void n_setspeedofsound(void* o, nCmd* cmd) { n_self<nAudioServer>(o)->SetSpeedOfSound(cmd->In()->GetF()); }
void n_getspeedofsound(void* o, nCmd* cmd) { cmd->Out()->SetF(n_self<nAudioServer>(o)->GetSpeedOfSound()); }
void n_addfreesound(void* o, nCmd* cmd) { n_self<nAudioServer>(o)->AddFreeSound(cmd->In()->GetS()); }
void n_remfreesound(void* o, nCmd* cmd) { n_self<nAudioServer>(o)->RemFreeSound(cmd->In()->GetS()); }
void n_setmaxvoices(void* o, nCmd* cmd) { n_self<nAudioServer>(o)->SetMaxVoices(cmd->In()->GetI()); }
void n_getmaxvoices(void* o, nCmd* cmd) { cmd->Out()->SetI(n_self<nAudioServer>(o)->GetMaxVoices()); }
void n_setdynstreamclass(void* o, nCmd* cmd) { n_self<nAudioServer>(o)->SetDynStreamClass(cmd->In()->GetS()); }
void n_getdynstreamclass(void* o, nCmd* cmd) { cmd->Out()->SetS(n_self<nAudioServer>(o)->GetDynStreamClass()); }
void n_getnumvoices(void* o, nCmd* cmd) { cmd->Out()->SetI(n_self<nAudioServer>(o)->GetNumVoices()); }
void n_recordloopback(void* o, nCmd* cmd) { cmd->Out()->SetB(n_self<nAudioServer>(o)->RecordLoopback(cmd->In()->GetF())); }
void n_isrecording(void* o, nCmd* cmd) { cmd->Out()->SetB(n_self<nAudioServer>(o)->IsRecording()); }
void n_saverecording(void* o, nCmd* cmd) { cmd->Out()->SetB(n_self<nAudioServer>(o)->SaveRecording(cmd->In()->GetS())); }
void n_getnumsounding(void* o, nCmd* cmd) { cmd->Out()->SetI(n_self<nAudioServer>(o)->GetNumSounding()); }

}  // namespace

bool n_audioserver_init(nClass* cl, nKernelServer* ks) {
    // updateListener and EndScene look up nodes through this pointer, and do without those nodes
    // while it is null.
    nAudioServer::kernelServer = ks;
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    // The name spells out the signature: result type, command, argument types. It has to agree
    // with what the handler reads and writes, here a string in and a boolean out.
    cl->AddCmd("b_opendevice_s", N_FOURCC('O', 'D', 'E', 'V'), n_opendevice);
    cl->AddCmd("b_openloopback_ii", N_FOURCC('O', 'L', 'O', 'O'), n_openloopback);
    cl->AddCmd("v_closedevice_v", N_FOURCC('C', 'D', 'E', 'V'), n_closedevice);
    cl->AddCmd("s_getdevice_v", N_FOURCC('G', 'D', 'E', 'V'), n_getdevice);
    cl->AddCmd("v_beginscene_f", N_FOURCC('B', 'S', 'C', 'N'), n_beginscene);
    cl->AddCmd("v_endscene_v", N_FOURCC('E', 'S', 'C', 'N'), n_endscene);
    // Nine f letters for the nine floats that the handler reads.
    cl->AddCmd("v_setlistener_fffffffff", N_FOURCC('S', 'L', 'S', 'N'), n_setlistener);
    cl->AddCmd("v_clearlistener_v", N_FOURCC('C', 'L', 'S', 'N'), n_clearlistener);
    cl->AddCmd("v_setcamerapath_s", N_FOURCC('S', 'C', 'A', 'M'), n_setcamerapath);
    cl->AddCmd("s_getcamerapath_v", N_FOURCC('G', 'C', 'A', 'M'), n_getcamerapath);
    cl->AddCmd("v_setlistenernode_s", N_FOURCC('S', 'L', 'N', 'D'), n_setlistenernode);
    cl->AddCmd("s_getlistenernode_v", N_FOURCC('G', 'L', 'N', 'D'), n_getlistenernode);
    // Lets NaN reach the setter, which reports and ignores it itself; the same holds for the speed
    // of sound.
    cl->AddCmd("v_setmastervolume_f", N_FOURCC('S', 'M', 'V', 'L'), n_setmastervolume)->SetTakesNaN(true);
    cl->AddCmd("f_getmastervolume_v", N_FOURCC('G', 'M', 'V', 'L'), n_getmastervolume);
    cl->AddCmd("v_setdopplerfactor_f", N_FOURCC('S', 'D', 'P', 'F'), n_setdopplerfactor);
    cl->AddCmd("f_getdopplerfactor_v", N_FOURCC('G', 'D', 'P', 'F'), n_getdopplerfactor);
    cl->AddCmd("v_setspeedofsound_f", N_FOURCC('S', 'S', 'O', 'S'), n_setspeedofsound)->SetTakesNaN(true);
    cl->AddCmd("f_getspeedofsound_v", N_FOURCC('G', 'S', 'O', 'S'), n_getspeedofsound);
    cl->AddCmd("v_setmaxvoices_i", N_FOURCC('S', 'M', 'X', 'V'), n_setmaxvoices);
    cl->AddCmd("i_getmaxvoices_v", N_FOURCC('G', 'M', 'X', 'V'), n_getmaxvoices);
    cl->AddCmd("v_setdynstreamclass_s", N_FOURCC('S', 'D', 'S', 'C'), n_setdynstreamclass);
    cl->AddCmd("s_getdynstreamclass_v", N_FOURCC('G', 'D', 'S', 'C'), n_getdynstreamclass);
    cl->AddCmd("i_getnumvoices_v", N_FOURCC('G', 'N', 'V', 'C'), n_getnumvoices);
    cl->AddCmd("i_getnumsounding_v", N_FOURCC('G', 'N', 'S', 'D'), n_getnumsounding);
    cl->AddCmd("v_addfreesound_s", N_FOURCC('A', 'F', 'S', 'N'), n_addfreesound);
    cl->AddCmd("v_remfreesound_s", N_FOURCC('R', 'F', 'S', 'N'), n_remfreesound);
    cl->AddCmd("b_recordloopback_f", N_FOURCC('R', 'E', 'C', 'L'), n_recordloopback);
    cl->AddCmd("b_saverecording_s", N_FOURCC('S', 'R', 'E', 'C'), n_saverecording);
    cl->AddCmd("b_isrecording_v", N_FOURCC('I', 'R', 'E', 'C'), n_isrecording);
    cl->EndCmds();
    return true;
}

void* n_audioserver_new() { return n_new_object<nAudioServer>(); }
