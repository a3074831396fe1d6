/*
 * Delivers mono 16-bit sound to a callback in blocks of a fixed byte length, from an OpenAL
 * capture device or from a fake fed by memory or a WAV file. Create picks the source, Open checks
 * the format and prepares it, and Start launches a thread that hands over blocks until Stop joins
 * it. A fake in manual mode has no thread and delivers when Pump is called. Failures are kept as a
 * code and a text, the text guarded by a mutex because the capture thread can set it too.
 */
#include "audio/naudiocapture.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "audio/nwavfile.h"

namespace {

std::mutex factoryMutex;
std::function<std::unique_ptr<nAudioCapture>()> factory;

}  // namespace

// ---------------------------------------------------------------------------
// Common

std::string nAudioCapture::GetErrorText() const {
    std::lock_guard<std::mutex> l(errorMutex);
    return errorText;
}

// The text is stored before the code, so a thread that sees the new code finds its text already in
// place.
void nAudioCapture::setError(int code, const std::string& text) {
    std::lock_guard<std::mutex> l(errorMutex);
    errorText = text;
    errorCode.store(code);
}

// The block is in bytes and must be even, since a sample takes two. Its upper limit is one second
// of sound: 16000 bytes at 8000 Hz.
bool nAudioCapture::checkFormat(int rate, int block) {
    if (rate < 4000 || rate > 48000 || block <= 0 || (block & 1) != 0 || block > rate * 2) {
        setError(ErrFormat, "capture format not usable (rate " + std::to_string(rate) + " Hz, block " +
                                std::to_string(block) + " bytes)");
        return false;
    }
    return true;
}

void nAudioCapture::SetFactory(std::function<std::unique_ptr<nAudioCapture>()> f) {
    std::lock_guard<std::mutex> l(factoryMutex);
    factory = std::move(f);
}

// A factory that is set wins over the environment, even if it returns null. It runs with
// factoryMutex held, so it must not call Create or SetFactory itself.
std::unique_ptr<nAudioCapture> nAudioCapture::Create() {
    {
        std::lock_guard<std::mutex> l(factoryMutex);
        if (factory) return factory();
    }
    const char* env = getenv("HX_CAPTURE");
    std::string sel = env ? env : "";
    if (sel == "fake") return std::make_unique<nFakeCapture>();
    // Matches only at the start of the value; what follows the five characters of the prefix is
    // the file path.
    if (sel.rfind("fake:", 0) == 0) {
        auto f = std::make_unique<nFakeCapture>();
        // A file that cannot be read leaves a silent fake; Open reports it.
        if (!f->LoadFile(sel.substr(5), true)) f->FailOpen(ErrNoDevice, f->GetErrorText());
        return f;
    }
    // Anything else in HX_CAPTURE is taken as a device name, and an empty one means the default
    // device.
    return std::make_unique<nOpenALCapture>(sel);
}

// ---------------------------------------------------------------------------
// OpenAL capture

nOpenALCapture::nOpenALCapture(const std::string& name) : deviceName(name) {}

nOpenALCapture::~nOpenALCapture() { Close(); }

bool nOpenALCapture::Open(int rate, int block) {
    Close();
    if (!checkFormat(rate, block)) return false;
    // Room for half a second, so that a late reader loses nothing.
    ALCsizei frames = std::max(rate / 2, block);
    // The size is in frames while block is in bytes, so the buffer holds at least two blocks. At
    // 8000 Hz with 320-byte blocks it is 4000 frames, or 25 blocks.
    ALCdevice* d = alcCaptureOpenDevice(deviceName.empty() ? nullptr : deviceName.c_str(), (ALCuint)rate,
                                        AL_FORMAT_MONO16, frames);
    if (!d) {
        ALCenum e = alcGetError(nullptr);
        std::string text = "no capture device";
        if (!deviceName.empty()) text = "cannot open capture device '" + deviceName + "'";
        if (e != ALC_NO_ERROR) {
            const ALCchar* s = alcGetString(nullptr, e);
            text += std::string(" (") + (s ? s : "?") + ")";
        }
        setError(ErrNoDevice, text);
        return false;
    }
    device = d;
    sampleRate = rate;
    blockBytes = block;
    open = true;
    clearError();
    return true;
}

bool nOpenALCapture::Start() {
    if (!open) {
        setError(ErrNotOpen, "capture device not open");
        return false;
    }
    if (running) return true;
    ALCdevice* d = static_cast<ALCdevice*>(device);
    // Drops an older error, so that the check below reports only on alcCaptureStart.
    alcGetError(d);
    alcCaptureStart(d);
    ALCenum e = alcGetError(d);
    if (e != ALC_NO_ERROR) {
        const ALCchar* s = alcGetString(d, e);
        setError(ErrStart, std::string("capture would not start (") + (s ? s : "?") + ")");
        return false;
    }
    // Both flags are set before the thread exists, because run tests stopping at once.
    stopping = false;
    running = true;
    thread = std::thread([this] { run(); });
    return true;
}

void nOpenALCapture::run() {
    ALCdevice* d = static_cast<ALCdevice*>(device);
    const int frames = blockBytes / 2;
    std::vector<int16_t> buf((size_t)frames);
    const bool canTellLoss = alcIsExtensionPresent(d, "ALC_EXT_disconnect");
    // Polls about four times per block: 160 frames at 8000 Hz last 20 ms, which gives 5 ms. The
    // floor of 2 ms keeps tiny blocks from spinning.
    const auto period = std::chrono::microseconds(std::max(2000, frames * 250000 / sampleRate));
    while (!stopping) {
        ALCint avail = 0;
        alcGetIntegerv(d, ALC_CAPTURE_SAMPLES, 1, &avail);
        // Takes whole blocks only; a remainder stays in the device until the next poll. The
        // callback runs on this thread and gets a buffer that the next block overwrites.
        while (avail >= frames && !stopping) {
            alcCaptureSamples(d, buf.data(), frames);
            if (callback) callback(buf.data(), blockBytes);
            avail -= frames;
        }
        if (canTellLoss) {
            ALCint connected = 1;
            alcGetIntegerv(d, ALC_CONNECTED, 1, &connected);
            if (!connected) {
                // The thread ends here but running stays true, so Stop still joins it.
                setError(ErrLost, "capture device lost");
                break;
            }
        }
        std::this_thread::sleep_for(period);
    }
}

// Must not be called from the callback, which runs on the thread being joined. The join comes
// before alcCaptureStop so that run is done with the device.
void nOpenALCapture::Stop() {
    if (!running) return;
    stopping = true;
    if (thread.joinable()) thread.join();
    alcCaptureStop(static_cast<ALCdevice*>(device));
    running = false;
}

// Stopping comes first because run uses the device handle until it is joined.
void nOpenALCapture::Close() {
    Stop();
    if (device) alcCaptureCloseDevice(static_cast<ALCdevice*>(device));
    device = nullptr;
    open = false;
}

// ---------------------------------------------------------------------------
// Fake capture

nFakeCapture::~nFakeCapture() { Close(); }

// A sourceRate of 0 means the rate is unknown, and Open then plays the samples unconverted at
// whatever rate it is given.
void nFakeCapture::SetBuffer(std::vector<int16_t> s, bool l) {
    source = std::move(s);
    sourceRate = 0;
    loop = l;
    samples = source;
    pos = 0;
}

bool nFakeCapture::LoadFile(const std::string& path, bool l) {
    nSoundData d;
    std::string err;
    if (!nLoadWav(path, d, err)) {
        setError(ErrNoDevice, "fake capture file '" + path + "': " + err);
        return false;
    }
    d = nMixToMono(d);
    SetBuffer(std::move(d.samples), l);
    // Set after SetBuffer, which resets it to 0.
    sourceRate = d.sampleRate;
    return true;
}

// Makes each later Open fail with this code and text, until it is called again with ErrNone.
void nFakeCapture::FailOpen(int code, const std::string& text) {
    failCode = code;
    failText = text;
}

bool nFakeCapture::Open(int rate, int blockLen) {
    Close();
    if (failCode != ErrNone) {
        setError(failCode, failText);
        return false;
    }
    if (!checkFormat(rate, blockLen)) return false;
    sampleRate = rate;
    blockBytes = blockLen;
    // Starts from the untouched source each time, so reopening at another rate never converts
    // already converted samples.
    samples = source;
    if (sourceRate > 0 && sourceRate != rate && !source.empty()) {
        // Linear interpolation to the capture rate.
        size_t n = (size_t)((double)source.size() * rate / sourceRate);
        samples.resize(n);
        for (size_t i = 0; i < n; ++i) {
            // Position of output sample i in the source. From 44100 to 8000 Hz, sample 1 falls at
            // 5.5125, a little over halfway between source samples 5 and 6. Indexes past the end
            // are held at the last sample.
            double x = (double)i * sourceRate / rate;
            size_t a = (size_t)x;
            double f = x - (double)a;
            double s0 = source[std::min(a, source.size() - 1)];
            double s1 = source[std::min(a + 1, source.size() - 1)];
            samples[i] = (int16_t)(s0 + (s1 - s0) * f);
        }
    }
    block.assign((size_t)blockLen / 2, 0);
    pos = 0;
    open = true;
    clearError();
    return true;
}

// Fills one block, wrapping to the start in mid-block if looping. Otherwise, and for an empty
// source, the rest is silence, so blocks keep coming at full length.
void nFakeCapture::deliver() {
    for (auto& s : block) {
        if (pos >= samples.size()) {
            if (loop && !samples.empty()) pos = 0;
        }
        s = pos < samples.size() ? samples[pos++] : 0;
    }
    if (callback) callback(block.data(), blockBytes);
}

bool nFakeCapture::Start() {
    if (!open) {
        setError(ErrNotOpen, "capture device not open");
        return false;
    }
    if (running) return true;
    stopping = false;
    running = true;
    if (!manual) thread = std::thread([this] { run(); });
    return true;
}

void nFakeCapture::run() {
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>((double)blockBytes / 2.0 / sampleRate));
    auto next = Clock::now();
    while (!stopping) {
        // Counts from the previous due time, not from the wake-up, so small delays do not add up.
        // A block of 320 bytes at 8000 Hz is due every 20 ms.
        next += period;
        std::this_thread::sleep_until(next);
        // Stop may have been called during the sleep; no block goes out after that is seen.
        if (stopping) break;
        // Far behind (a stopped debugger, a loaded machine): catch up
        // without a burst.
        if (Clock::now() - next > period * 10) next = Clock::now();
        deliver();
    }
}

// Calls the callback on the caller's own thread, without pacing, so a test gets its blocks at
// once.
int nFakeCapture::Pump(int numBlocks) {
    if (!running || !manual) return 0;
    for (int i = 0; i < numBlocks; ++i) deliver();
    return numBlocks;
}

void nFakeCapture::Stop() {
    if (!running) return;
    stopping = true;
    if (thread.joinable()) thread.join();
    running = false;
}

void nFakeCapture::Close() {
    Stop();
    open = false;
}
