/*
 * Feeds a sound stream from live server objects instead of a file. SetSource sorts the named
 * object by class and stores its full name in one of four paths. Each Read looks those paths up
 * again, takes a reference on the first object it can get, and fills the buffer from it.
 * Microphone data goes through a rate converter on the way, while the other three servers fill the
 * buffer themselves.
 */
#include "hxaudio/hxdynstream.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "hxaudio/hxaudioinputserver.h"
#include "hxaudio/hxhawkvoiceserver.h"
#include "hxaudio/hxspeechserver.h"
#include "hxaudio/hxsynth.h"
#include "kernel/nkernelserver.h"
#include "voice/nvoice.h"

nKernelServer* hxDynStream::kernelServer = nullptr;

namespace {

// The object of that class at path with a reference held for the caller,
// or null.  The look-up and the reference are taken under the kernel
// mutex, so the object cannot be deleted in between.
nRoot* acquire(nKernelServer* ks, const std::string& path, const char* cls) {
    if (!ks || path.empty()) return nullptr;
    std::lock_guard<std::recursive_mutex> l(ks->GetMutex());
    nRoot* o = ks->Lookup(path.c_str());
    // TryAddRef stands last, so an object of the wrong class is turned down without a reference to
    // give back. The class test is also what makes the static_casts in Read valid.
    if (!o || o->IsReleased() || !o->IsA(cls) || !o->TryAddRef()) return nullptr;
    return o;
}

}  // namespace

hxDynStream::hxDynStream() { SetFormat(44100, 1); }

hxDynStream::~hxDynStream() { delete converter; }

// A live source has no position, so Tell reports 0 and Seek is ignored.
int hxDynStream::Tell() { return 0; }

void hxDynStream::Seek(int) {}

void hxDynStream::SetSource(const char* path) {
    n_printf("##hxDynStream::SetSource()  %s\n", path ? path : "");
    nStream::SetSource(path);
    if (!kernelServer || !path) return;
    nRoot* o = kernelServer->Lookup(path);
    // The object has to exist by now: a path that finds nothing is not stored for later reads.
    if (!o) return;
    // Kept as the full name: reads look it up on the sound thread, where a
    // relative path would mean something else.
    if (o->IsA("hxaudioinputserver")) {
        inputPath = o->GetFullName();
    } else if (o->IsA("hxhawkvoiceserver")) {
        voicePath = o->GetFullName();
    } else if (o->IsA("hxsynth")) {
        synthPath = o->GetFullName();
    } else if (o->IsA("hxspeechserver")) {
        speechPath = o->GetFullName();
    }
}

// Collects converted samples until numSamples are there, then hands out exactly that many and
// keeps the surplus in converted for the next call.
int hxDynStream::readInput(nRoot* source, short* out, int numSamples) {
    hxAudioInputServer* in = static_cast<hxAudioInputServer*>(source);
    if (!converter) converter = new nRateConverter(hxAudioInputServer::kSampleRate, sampleRate);
    while ((int)converted.size() < numSamples) {
        // Enough 8000 Hz samples for what is missing, and one more.
        const int missing = numSamples - (int)converted.size();
        // For 441 missing samples at 44100 Hz this is 441 * 8000 / 44100 + 2 = 82. The division
        // rounds down, to 0 for a single sample, so the + 2 keeps the request from being empty.
        // The long long product avoids overflow for large counts.
        const int want = (int)((long long)missing * hxAudioInputServer::kSampleRate / sampleRate) + 2;
        captured.resize((size_t)want);
        in->Read(captured.data(), want * 2);
        const size_t at = converted.size();
        // Grown to the most the converter can produce, then cut back to what Flow reports in made.
        converted.resize(at + (size_t)converter->MaxOutput(want));
        int used = want;
        int made = (int)(converted.size() - at);
        converter->Flow(captured.data(), &used, converted.data() + at, &made);
        converted.resize(at + (size_t)made);
    }
    std::copy(converted.begin(), converted.begin() + numSamples, out);
    converted.erase(converted.begin(), converted.begin() + numSamples);
    return numSamples * 2;
}

int hxDynStream::Read(void* buffer, int length) {
    if (!buffer || length <= 0) return 0;
    UpdateXFadeBuffer(buffer, length / 2);
    int result = 0;
    // The position in both arrays is the case number in the switch below, so the three must keep
    // the same order. It is also the priority when several paths are set.
    const std::string* order[] = {&inputPath, &voicePath, &synthPath, &speechPath};
    const char* classes[] = {"hxaudioinputserver", "hxhawkvoiceserver", "hxsynth", "hxspeechserver"};
    for (int kind = 0; kind < 4; ++kind) {
        nRoot* src = acquire(kernelServer, *order[kind], classes[kind]);
        if (!src) continue;
        switch (kind) {
        case 0:
            result = readInput(src, static_cast<short*>(buffer), length / 2);
            // Samples take two bytes, so a length of 321 gives 160 samples, or 320 bytes. The last
            // byte is zeroed and counted, and the result is 321 again.
            if (length % 2) static_cast<char*>(buffer)[length - 1] = 0;
            if (length % 2) ++result;
            break;
        case 1:
            result = static_cast<hxHawkVoiceServer*>(src)->Read(buffer, length, fileName.c_str());
            break;
        case 2: result = static_cast<hxSynth*>(src)->Read(buffer, length); break;
        default: result = static_cast<hxSpeechServer*>(src)->Read(buffer, length); break;
        }
        // Gives back the reference from acquire. The break then ends the loop, so one read is
        // served by one source.
        src->Release();
        break;
    }
    ModulateXFadeBuffer(buffer, length / 2);
    return result;
}

bool n_hxdynstream_init(nClass* cl, nKernelServer* ks) {
    hxDynStream::kernelServer = ks;
    ks->AddClass("nstream", cl);
    return true;
}

void* n_hxdynstream_new() { return n_new_object<hxDynStream>(); }
