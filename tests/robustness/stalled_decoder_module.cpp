// A stand-in MP3 decoder module that never moves on: every call reports PCM ready and gives
// none, whatever it is fed. A decode loop that waits for it to run dry never ends.
extern "C" {

__attribute__((visibility("default"))) int _InitMP3(void*) { return 1; }

__attribute__((visibility("default"))) void _ExitMP3(void*) {}

__attribute__((visibility("default"))) int _decodeMP3(void*, const char*, int, char*, int, int* done) {
    if (done != nullptr) *done = 0;
    return 0;
}

}  // extern "C"
