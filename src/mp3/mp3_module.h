#pragma once
// The MP3 frame decoder module (libmpglib.so), loaded at run time, and its three entry points.
#include "platform/module_loader.h"

namespace adec::mp3 {

inline constexpr int kDecoderStateBytes = 40000;

class Mp3Module {
public:
    Mp3Module() = default;
    Mp3Module(const Mp3Module&) = delete;
    Mp3Module& operator=(const Mp3Module&) = delete;

    // Loads the module and looks up its entry points; true when all three are there.
    bool Bind();
    void Unbind() { library_.Unload(); }
    bool Bound() const { return library_.IsLoaded(); }

    // The entry points of the last successful lookup (process-wide). `state` is the caller's
    // kDecoderStateBytes of decoder state.
    static void Init(void* state);
    static void Exit(void* state);
    // Decodes from `input` (or, with none, from what the decoder holds) into `output`; 0 PCM
    // ready (`done` bytes of it), -1 a decode error, other values: more input needed.
    static int Decode(void* state, const unsigned char* input, int length, unsigned char* output, int size, int* done);

private:
    platform::Module library_;
};

}  // namespace adec::mp3
