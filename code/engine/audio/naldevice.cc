/*
 * Opens one OpenAL output device together with its context, either on sound hardware or as a
 * loopback that mixes only on request. Both open calls first close whatever was open, then go
 * through makeContext, and set kind last, so after a failure the object reads as closed.
 * makeContext releases the device itself when it fails, which is why its callers just return.
 */
#include "audio/naldevice.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <cstdio>

namespace {

// Reading the error also clears it, and it needs a valid handle, so callers fetch the text before
// they close the device.
std::string alcErrorText(ALCdevice* d, const char* what) {
    ALCenum e = alcGetError(d);
    char buf[160];
    if (e != ALC_NO_ERROR) {
        const ALCchar* s = alcGetString(d, e);
        snprintf(buf, sizeof(buf), "%s (OpenAL error 0x%04X: %s)", what, (unsigned)e, s ? s : "?");
    } else {
        snprintf(buf, sizeof(buf), "%s", what);
    }
    return buf;
}

}  // namespace

// Expects device to be open; null attrs leave the context settings to the library. Both pointers
// are null after a failure, so a later Close frees nothing twice.
bool nALDevice::makeContext(const int* attrs, std::string& error) {
    context = alcCreateContext(device, attrs);
    if (!context) {
        error = alcErrorText(device, "cannot create a context");
        alcCloseDevice(device);
        device = nullptr;
        return false;
    }
    if (!alcMakeContextCurrent(context)) {
        error = alcErrorText(device, "cannot make the context current");
        alcDestroyContext(context);
        alcCloseDevice(device);
        context = nullptr;
        device = nullptr;
        return false;
    }
    return true;
}

bool nALDevice::OpenReal(const std::string& devName, std::string& error) {
    Close();
    device = alcOpenDevice(devName.empty() ? nullptr : devName.c_str());
    if (!device) {
        error = devName.empty() ? "no default sound device" : "cannot open sound device '" + devName + "'";
        return false;
    }
    if (!makeContext(nullptr, error)) return false;
    const ALCchar* n = nullptr;
    // The extension's specifier is preferred; the plain one serves when the extension is missing
    // or returns null.
    if (alcIsExtensionPresent(device, "ALC_ENUMERATE_ALL_EXT")) n = alcGetString(device, ALC_ALL_DEVICES_SPECIFIER);
    if (!n) n = alcGetString(device, ALC_DEVICE_SPECIFIER);
    name = n ? n : "";
    ALCint rate = 0;
    alcGetIntegerv(device, ALC_FREQUENCY, 1, &rate);
    sampleRate = rate;
    numChannels = 2;
    kind = Real;
    return true;
}

bool nALDevice::OpenLoopback(int rate, int channels, std::string& error) {
    Close();
    // Asked with a null device because none is open yet; the SOFT loopback calls below depend on
    // this extension.
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) {
        error = "the OpenAL library has no loopback device";
        return false;
    }
    if (rate < 8000 || rate > 192000 || (channels != 1 && channels != 2)) {
        error = "unsupported loopback format";
        return false;
    }
    device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (!device) {
        error = "cannot open the loopback device";
        return false;
    }
    ALCenum chan = channels == 1 ? ALC_MONO_SOFT : ALC_STEREO_SOFT;
    // The device is open but makeContext has not taken over yet, so this failure has to close it
    // here.
    if (!alcIsRenderFormatSupportedSOFT(device, rate, chan, ALC_SHORT_SOFT)) {
        error = "the loopback device cannot render that format";
        alcCloseDevice(device);
        device = nullptr;
        return false;
    }
    // Key and value pairs, ended by the single 0. Render's output follows them: with 2 channels,
    // 480 frames fill 960 samples.
    const int attrs[] = {
        ALC_FORMAT_CHANNELS_SOFT, (int)chan,
        ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
        ALC_FREQUENCY, rate,
        ALC_HRTF_SOFT, ALC_FALSE,
        ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE,
        0,
    };
    if (!makeContext(attrs, error)) return false;
    name = "loopback";
    sampleRate = rate;
    numChannels = channels;
    kind = Loopback;
    return true;
}

void nALDevice::Close() {
    if (context) {
        // Another object's context may be the current one, and that must stay. The context goes
        // before the device, since OpenAL refuses to close a device that still has contexts.
        if (alcGetCurrentContext() == context) alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        context = nullptr;
    }
    if (device) {
        alcCloseDevice(device);
        device = nullptr;
    }
    kind = Closed;
    name.clear();
    sampleRate = numChannels = 0;
}

bool nALDevice::Render(int16_t* out, int numFrames) {
    if (kind != Loopback || !out || numFrames <= 0) return false;
    alcRenderSamplesSOFT(device, out, numFrames);
    return true;
}
