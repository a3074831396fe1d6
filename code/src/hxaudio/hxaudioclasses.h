// The script classes of the hxaudio package, in the order the package
// registers them: one line per class.  This list is the only place that
// names them: the package entry (hxaudiopkg.cc) registers exactly these,
// and the build puts exactly these into the class index (CMakeLists.txt
// reads the names from here).
//
//   HXAUDIO_CLASS(script class, init function, new function)
//
// No include guard: the file is included once per use with a different
// definition of HXAUDIO_CLASS.

HXAUDIO_CLASS(hxaudioinputserver, n_hxaudioinputserver_init, n_hxaudioinputserver_new)
HXAUDIO_CLASS(hxdynstream, n_hxdynstream_init, n_hxdynstream_new)
HXAUDIO_CLASS(hxhawkvoiceserver, n_hxhawkvoiceserver_init, n_hxhawkvoiceserver_new)
HXAUDIO_CLASS(hxspeechserver, n_hxspeechserver_init, n_hxspeechserver_new)
HXAUDIO_CLASS(hxsynth, n_hxsynth_init, n_hxsynth_new)
