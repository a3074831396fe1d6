#ifndef N_AUDIOSERVER_H
#define N_AUDIOSERVER_H
// nAudioServer ("naudioserver" at "/sys/servers/audio"): 3-D sound on
// OpenAL Soft.
//
// A frame of sound follows the frame of the picture:
//   BeginScene(t)   t is the frame's time in seconds (fades run on it)
//   ...             the scene pass hands every sound node it reaches to
//                   Sound(node, world matrix)
//   EndScene()      the listener is placed, the reached nodes are started,
//                   moved, faded, paused or stopped, and voices are given
//                   out by priority.
// The listener is the camera: the matrix set with SetListener, or else the
// viewer of the scene that the frame drew (the inverse of the view given to
// the scene graph), or, in a frame without a scene, the world matrix of the
// camera node ("/usr/share/scene/camera" unless SetCameraPath names
// another).  A world whose camera watches from elsewhere (a teacher's view
// of a learner) names the node whose ears count with SetListenerNode: its
// world matrix is then the listener in every frame.  Its forward direction
// is -z, its up direction +y.
//
// Device: the first frame (or OpenDevice) opens the real output device
// (HX_AUDIO_DEVICE names one; "loopback" asks for the in-memory device).  A
// machine without a sound card gets the loopback device, mixed in real time
// into nothing, and a log line; the program goes on.  OpenLoopback opens the
// loopback device for tests: nothing is mixed until RenderLoopback, which
// hands back what a listener would hear.
//
// Streams: a sound thread keeps the sources of ".dyn" nodes fed by calling
// their stream's Read (see nstream.h); it runs while a device is open.
//
// Doppler: velocities from a node's velocity channel are taken as they are
// (world units per second, metres per second in the worlds); velocities
// from a node's movement are in world units per second.  The speed of sound
// is 343.3 units per second unless SetSpeedOfSound says otherwise.  The
// listener's own movement does not count.
//
// Threads: BeginScene, EndScene, Sound and the device operations belong to
// the main thread.

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "audio/naldevice.h"
#include "kernel/nautoref.h"
#include "kernel/nroot.h"
#include "math/matrix.h"

class nChannelServer;
class nSoundNode;
class nStream;
struct nSoundData;

class nAudioServer : public nRoot {
public:
    nAudioServer();
    ~nAudioServer() override;

    // ---- device ----
    // Open an output device: empty name for the default, "loopback" for the
    // in-memory device mixed in real time.  Falls back to that device (with
    // a log line) when the real one cannot be opened.  False only when no
    // device at all could be opened.
    bool OpenDevice(const char* name);
    // The loopback device for tests: mixed only by RenderLoopback.
    bool OpenLoopback(int sampleRate = 44100, int numChannels = 2);
    void CloseDevice();
    bool IsOpen();
    // "loopback" or the real device's name ("" when closed).
    std::string GetDeviceName();
    bool IsLoopback();
    int GetSampleRate();
    int GetNumChannels();
    // Manual loopback only: mix numFrames frames (numFrames * channels
    // samples) into out.  The sound thread refills the streams between
    // short slices, as it would while a real device plays.  False when the
    // device is not a manual loopback device.
    bool RenderLoopback(int16_t* out, int numFrames);
    // Loopback only.  Manual: mix that many seconds now and keep them
    // (scripts that render a sound scene into a file).  Mixed in real time
    // (no sound card, or "loopback" asked for): keep the next that many
    // seconds as the device mixes them (what a running program sounds
    // like).  SaveRecording writes what was kept so far as a 16-bit WAV
    // file and forgets it.  False on a real device.
    bool RecordLoopback(double seconds);
    // True while a real-time recording still has frames to keep.
    bool IsRecording();
    bool SaveRecording(const char* path);

    // ---- frames ----
    void BeginScene(double t);
    void EndScene();
    // The time of the current (or last) frame.
    double GetTime();
    bool InScene() const { return inScene; }
    // A node reached by this frame's scene pass, with its world matrix.
    void Sound(nSoundNode* node, const matrix44& world);
    // The same from the scene graph: the node's model-view and the scene's
    // view (whose inverse, the camera, is this frame's listener).
    void Sound(nSoundNode* node, const matrix44& modelView, const matrix44& view);
    // A node goes away (its voice is released).
    void Forget(nSoundNode* node);
    // Nodes that sound in every frame although no scene pass reaches them
    // (speech, interface sounds), by path, at the listener's place: make
    // them ambient.  A path that names no sound node is skipped.  Adding a
    // path twice keeps one entry.
    void AddFreeSound(const char* path);
    void RemFreeSound(const char* path);

    // ---- listener ----
    // Use m as the listener from now on (instead of the camera node).
    void SetListener(const matrix44& m);
    // Take the listener from the camera node again.
    void ClearListener();
    const matrix44& GetListener() const { return listener; }
    void SetCameraPath(const char* path);
    std::string GetCameraPath();
    // The listener follows this 3-D node (its world matrix) instead of the
    // camera; empty: the camera again.  A path that names no 3-D node leaves
    // the camera as the listener.
    void SetListenerNode(const char* path);
    std::string GetListenerNode();

    // ---- settings ----
    void SetMasterVolume(float v);
    float GetMasterVolume() const { return masterVolume; }
    void SetDopplerFactor(float f);
    float GetDopplerFactor() const { return dopplerFactor; }
    void SetSpeedOfSound(float s);
    float GetSpeedOfSound() const { return speedOfSound; }
    // Most nodes that sound at once; the rest wait, lowest priority first.
    void SetMaxVoices(int n);
    int GetMaxVoices() const { return maxVoices; }
    void SetDynStreamClass(const char* cls);
    std::string GetDynStreamClass();

    // ---- state ----
    // Voices that hold an OpenAL source (playing or paused).
    int GetNumVoices();
    // Nodes that sounded in the last frame.
    int GetNumSounding() const { return numSounding; }
    // Refill passes of the sound thread so far.
    uint64_t GetNumStreamPasses() const { return streamPasses.load(); }
    bool IsSoundThread() const { return std::this_thread::get_id() == soundThreadId.load(); }

    static nKernelServer* kernelServer;

private:
    struct Buffer;
    struct Cand;
    struct Feed;
    struct Voice;

    bool ensureDevice();
    void startSoundThread();
    void stopSoundThread();
    void soundThreadMain();
    void serviceFeed(Feed& f);
    void releaseVoice(Voice& v);
    void releaseAllVoices();
    bool takeSource(unsigned& source);
    void giveSource(unsigned source);
    std::shared_ptr<Buffer> bufferFor(const std::string& key, const std::shared_ptr<const nSoundData>& data, bool mono);
    void updateListener();
    void applySettings();

    nALDevice device;
    bool deviceTried = false;
    bool manualLoopback = false;
    // What RecordLoopback kept.  recordMutex guards the three: the sound
    // thread keeps what a device mixed in real time.
    std::mutex recordMutex;
    std::vector<int16_t> recording;
    double recordOwed = 0.0;   // fraction of a frame carried over
    int64_t recordLeft = 0;    // frames still to keep of the real-time mix
    void keepMixed(const int16_t* mixed, int numFrames);

    // Frame.
    bool inScene = false;
    std::atomic<double> frameTime{0.0};
    struct Reached {
        nSoundNode* node;
        matrix44 world;
    };
    std::vector<Reached> reached;
    std::vector<std::string> freeSounds;
    int numSounding = 0;
    // EndScene's working lists, kept from frame to frame to reuse their
    // room.
    std::vector<Reached> frameReached;
    std::vector<uint64_t> frameSeen;   // sorted node ids
    std::vector<Cand> cands;
    nAutoRef<nChannelServer> refChannel{"/sys/servers/channel"};

    // Listener.
    bool listenerSet = false;
    matrix44 listener;
    bool haveSceneView = false;   // this frame
    matrix44 sceneView;
    matrix44 sceneViewer;
    std::string cameraPath = "/usr/share/scene/camera";
    std::string listenerNode;

    // Settings.
    float masterVolume = 1.0f;
    float dopplerFactor = 1.0f;
    float speedOfSound = 343.3f;
    int maxVoices = 64;
    std::string dynStreamClass = "hxdynstream";
    std::mutex settingsMutex;   // the three paths and the stream class

    // Voices by node id (main thread).
    std::unordered_map<uint64_t, std::unique_ptr<Voice>> voices;
    std::vector<unsigned> freeSources;
    std::map<std::string, std::shared_ptr<Buffer>> buffers;

    // Sound thread.  feedMutex guards feeds; it is never held across a
    // stream's Read.
    std::thread soundThread;
    std::atomic<std::thread::id> soundThreadId{};
    std::mutex feedMutex;
    std::condition_variable feedCond;
    std::vector<std::shared_ptr<Feed>> feeds;
    bool quit = false;
    uint64_t passRequested = 0;
    uint64_t passDone = 0;
    std::atomic<uint64_t> streamPasses{0};
};

bool n_audioserver_init(nClass* cl, nKernelServer* ks);
void* n_audioserver_new();

#endif
