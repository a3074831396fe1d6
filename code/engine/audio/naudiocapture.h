#ifndef N_AUDIOCAPTURE_H
#define N_AUDIOCAPTURE_H
// nAudioCapture: recording from a microphone in fixed blocks.
//
//   auto cap = nAudioCapture::Create();         // the configured device
//   cap->SetBlockCallback([&](const void* bytes, int length) { ring.write(bytes, length); });
//   if (!cap->Open(8000, 512)) print(cap->GetErrorCode(), cap->GetErrorText());
//   cap->Start();  ...  cap->Stop();  cap->Close();
//
// Samples are signed 16-bit little-endian mono at the rate given to Open;
// every block handed to the callback is exactly the block length in bytes.
// The callback runs on the capture's own thread, never after Stop returns.
//
// Backends: nOpenALCapture records from the system's default (or a named)
// capture device through OpenAL Soft; nFakeCapture "records" a buffer that
// it is given, in real time on its own thread or block by block with Pump
// (tests).  Create() gives the OpenAL backend unless HX_CAPTURE says
// "fake" (silence) or "fake:<file.wav>" (that sound, looped).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class nAudioCapture {
public:
    typedef std::function<void(const void* bytes, int length)> BlockCallback;

    // Error codes (GetErrorCode); GetErrorText says more.
    enum Error {
        ErrNone = 0,
        ErrNoDevice = 1,    // the capture device cannot be opened
        ErrFormat = 2,      // rate or block length not usable
        ErrNotOpen = 3,     // Start before a successful Open
        ErrStart = 4,       // the device would not start
        ErrLost = 5,        // the device went away while recording
    };

    virtual ~nAudioCapture() = default;

    // Rate in Hz (4000..48000), block length in bytes (even, > 0).
    virtual bool Open(int sampleRate, int blockBytes) = 0;
    virtual bool Start() = 0;
    virtual void Stop() = 0;
    virtual void Close() = 0;

    // Set before Start.
    void SetBlockCallback(BlockCallback cb) { callback = std::move(cb); }

    int GetErrorCode() const { return errorCode.load(); }
    std::string GetErrorText() const;
    bool IsOpen() const { return open; }
    bool IsRunning() const { return running.load(); }
    int GetSampleRate() const { return sampleRate; }
    int GetBlockBytes() const { return blockBytes; }

    // The backend that HX_CAPTURE selects (or the factory set for tests).
    static std::unique_ptr<nAudioCapture> Create();
    static void SetFactory(std::function<std::unique_ptr<nAudioCapture>()> factory);

protected:
    void setError(int code, const std::string& text);
    void clearError() { setError(ErrNone, ""); }
    bool checkFormat(int rate, int block);

    BlockCallback callback;
    bool open = false;
    std::atomic<bool> running{false};
    int sampleRate = 0;
    int blockBytes = 0;

private:
    std::atomic<int> errorCode{ErrNone};
    mutable std::mutex errorMutex;
    std::string errorText;
};

class nOpenALCapture : public nAudioCapture {
public:
    // Empty device name: the default capture device.
    explicit nOpenALCapture(const std::string& deviceName = "");
    ~nOpenALCapture() override;
    bool Open(int sampleRate, int blockBytes) override;
    bool Start() override;
    void Stop() override;
    void Close() override;

private:
    void run();
    std::string deviceName;
    void* device = nullptr;   // ALCdevice
    std::thread thread;
    std::atomic<bool> stopping{false};
};

class nFakeCapture : public nAudioCapture {
public:
    nFakeCapture() = default;
    ~nFakeCapture() override;
    // What the microphone hears; after its end it hears silence, or the
    // buffer again when looping.
    void SetBuffer(std::vector<int16_t> samples, bool loop);
    // Load a WAV file as the buffer (mixed to mono, converted to the rate
    // given to Open by linear interpolation).  False with GetErrorText.
    bool LoadFile(const std::string& path, bool loop);
    // Make the next Open fail with that code and text.
    void FailOpen(int code, const std::string& text);
    // Manual mode: Start runs no thread; Pump delivers blocks.
    void SetManual(bool b) { manual = b; }
    // Deliver numBlocks blocks now (manual mode, while started).
    int Pump(int numBlocks);

    bool Open(int sampleRate, int blockBytes) override;
    bool Start() override;
    void Stop() override;
    void Close() override;

private:
    void deliver();
    void run();
    std::vector<int16_t> source;    // as given
    int sourceRate = 0;             // 0: already at the capture rate
    std::vector<int16_t> samples;   // at the capture rate
    bool loop = false;
    size_t pos = 0;
    std::vector<int16_t> block;
    bool manual = false;
    int failCode = ErrNone;
    std::string failText;
    std::thread thread;
    std::atomic<bool> stopping{false};
};

#endif
