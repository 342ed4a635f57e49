#pragma once
// The MP3 frame decoder module (libmpglib.so), loaded at run time, and its three entry points.
// The module is looked for once per process and stays loaded: every later Bind gets the same
// answer (a module missing at the first look stays missing) without loading it again.
#include "platform/module_loader.h"

namespace adec::mp3 {

inline constexpr int kDecoderStateBytes = 40000;

class Mp3Module {
public:
    Mp3Module() = default;
    Mp3Module(const Mp3Module&) = delete;
    Mp3Module& operator=(const Mp3Module&) = delete;

    // True when the process's module is loaded with all three entry points.
    bool Bind();
    // This object no longer counts as bound (the module stays loaded for the process).
    void Unbind() { bound_ = false; }
    bool Bound() const { return bound_; }

    // The entry points of the process's module. `state` is the caller's
    // kDecoderStateBytes of decoder state.
    static void Init(void* state);
    static void Exit(void* state);
    // Decodes from `input` (or, with none, from what the decoder holds) into `output`; 0 PCM
    // ready (`done` bytes of it), -1 a decode error, other values: more input needed.
    static int Decode(void* state, const unsigned char* input, int length, unsigned char* output, int size, int* done);

private:
    bool bound_ = false;
};

}  // namespace adec::mp3
