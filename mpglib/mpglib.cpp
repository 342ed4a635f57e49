// The MP3 frame decoder module, loaded by libadec.so at run time: three C entry points
// over libmpg123's feed decoder. All state lives in the caller's state block; the module
// keeps nothing in globals.
//
//   _InitMP3(state)                               ready the block for a new stream (resets a used one)
//   _ExitMP3(state)                               release what the block holds
//   _decodeMP3(state, in, len, out, cap, &done)   0: done bytes of PCM in out; -1: error;
//                                                 1: more input needed. in may be null to drain.
//
// Output is signed 16-bit interleaved PCM at the stream's own rate and channel count,
// every decoded frame as it is (no gapless trimming, no resampling).
#include <mpg123.h>

#include <cstdint>
#include <cstring>
#include <new>

namespace {

constexpr int kResultOk = 0;
constexpr int kResultError = -1;
constexpr int kResultNeedMore = 1;

// What the module keeps at the start of the caller's block. A fresh block is zero-filled,
// so the tag tells a block that holds a handle from one that does not.
struct State {
    uint32_t tag;
    mpg123_handle* handle;
};
constexpr uint32_t kStateTag = 0x6D706731;  // "mpg1"
static_assert(sizeof(State) <= 40000, "the caller's state block holds 40000 bytes");

State* StateOf(void* block) { return static_cast<State*>(block); }
bool HoldsHandle(const State* s) { return s->tag == kStateTag && s->handle != nullptr; }

// Only signed 16-bit, at every rate libmpg123 knows, mono or stereo as the stream has it.
bool ConfigureFormats(mpg123_handle* h) {
    if (mpg123_format_none(h) != MPG123_OK) return false;
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i) {
        if (mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16) != MPG123_OK) return false;
    }
    return true;
}

mpg123_handle* NewFeedDecoder() {
    int err = MPG123_OK;
    mpg123_handle* h = mpg123_new(nullptr, &err);
    if (h == nullptr) return nullptr;
    bool ok = mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0) == MPG123_OK &&
              mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0) == MPG123_OK && ConfigureFormats(h) &&
              mpg123_open_feed(h) == MPG123_OK;
    if (!ok) {
        mpg123_delete(h);
        return nullptr;
    }
    return h;
}

void Release(State* s) {
    if (HoldsHandle(s)) mpg123_delete(s->handle);
    s->tag = 0;
    s->handle = nullptr;
}

// Takes out PCM until some is ready, the decoder wants input, or it fails.
int ReadPcm(mpg123_handle* h, char* out, int capacity, int* done) {
    // A format change or an empty frame gives no bytes; a few of those in a row are plenty.
    for (int attempt = 0; attempt < 16; ++attempt) {
        size_t got = 0;
        int rc = mpg123_read(h, reinterpret_cast<unsigned char*>(out), static_cast<size_t>(capacity), &got);
        if (got > 0) {
            *done = static_cast<int>(got);
            return kResultOk;
        }
        if (rc == MPG123_NEW_FORMAT || rc == MPG123_OK) continue;
        if (rc == MPG123_NEED_MORE || rc == MPG123_DONE) return kResultNeedMore;
        return kResultError;
    }
    return kResultNeedMore;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int _InitMP3(void* block) {
    if (block == nullptr) return 0;
    State* s = StateOf(block);
    if (HoldsHandle(s)) {
        // A used block starts afresh: drop buffered input and decoder history.
        mpg123_close(s->handle);
        if (mpg123_open_feed(s->handle) == MPG123_OK) return 1;
        Release(s);
    }
    s->handle = NewFeedDecoder();
    s->tag = s->handle != nullptr ? kStateTag : 0;
    return s->handle != nullptr ? 1 : 0;
}

__attribute__((visibility("default"))) void _ExitMP3(void* block) {
    if (block != nullptr) Release(StateOf(block));
}

__attribute__((visibility("default"))) int _decodeMP3(void* block, const char* in, int length, char* out,
                                                      int capacity, int* done) {
    if (done != nullptr) *done = 0;
    if (block == nullptr || out == nullptr || done == nullptr || capacity <= 0) return kResultError;
    State* s = StateOf(block);
    if (!HoldsHandle(s)) return kResultError;
    if (in != nullptr && length > 0) {
        if (mpg123_feed(s->handle, reinterpret_cast<const unsigned char*>(in), static_cast<size_t>(length)) !=
            MPG123_OK)
            return kResultError;
    }
    return ReadPcm(s->handle, out, capacity, done);
}

}  // extern "C"
