// The MP3 frame decoder module (not built yet).
extern "C" {
__attribute__((visibility("default"))) int _InitMP3(void*) { return 0; }
__attribute__((visibility("default"))) void _ExitMP3(void*) {}
__attribute__((visibility("default"))) int _decodeMP3(void*, const char*, int, char*, int, int* done) {
    if (done != nullptr) *done = 0;
    return -1;
}
}
