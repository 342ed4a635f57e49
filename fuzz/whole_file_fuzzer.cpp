// The input as a file under each extension the facade dispatches on, through the reading
// operations and exports: metadata, a stretch decode, whole decodes to memory and to WAV files.
#include <cstring>
#include <initializer_list>

#include "adec.h"
#include "fuzz_input.h"

namespace {

void CheckBlock(tDataBlock* block) {
    if (block == nullptr) return;
    ADEC_FUZZ_CHECK(block->Length >= 0);
    ADEC_FUZZ_CHECK(block->Length == 0 || block->Data != nullptr);
    if (block->Length > 0) {
        volatile uint8_t last = block->Data[block->Length - 1];  // the whole block is readable
        (void)last;
    }
    FreeDataBlock(block);
}

void ThroughCAdec(const char* path) {
    CAdec dec;
    if (!dec.Open(path)) return;
    TMetaData meta;
    dec.FillMetaData(&meta);
    ADEC_FUZZ_CHECK(std::memchr(meta.Title, 0, sizeof meta.Title) != nullptr);
    ADEC_FUZZ_CHECK(std::memchr(meta.Artist, 0, sizeof meta.Artist) != nullptr);
    ADEC_FUZZ_CHECK(std::memchr(meta.Genre, 0, sizeof meta.Genre) != nullptr);
    ADEC_FUZZ_CHECK(std::memchr(meta.FormatName, 0, sizeof meta.FormatName) != nullptr);
    CheckBlock(dec.DecodeToMemory_partly(1, 2));
    CheckBlock(dec.DecodeToMemory_partly(2, 1));
    const std::string wav = adec_fuzz::ScratchPath("out.wav");
    dec.DecodeToFile_Mono(wav.c_str());
    std::remove(wav.c_str());
}

void ThroughExports(const char* path) {
    TMetaData meta{};
    std::strncpy(meta.FilePath, path, sizeof meta.FilePath - 1);
    tDataBlock block{};
    const int r = ProcessFile(&meta, &block);
    ADEC_FUZZ_CHECK(r == 0 || r == 1);
    if (r == 0) {
        ADEC_FUZZ_CHECK(block.Length >= 0 && block.Data != nullptr);
        FreeBuffer(block.Data);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    adec_fuzz::SilenceLibraryDiagnostics();
    adec_fuzz::PinDecoderModule();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const char* extension : {".mp3", ".aac", ".m4a", ".ogg", ".flac", ".opus"}) {
        adec_fuzz::InputFile input(data, size, extension);
        if (!input.ok()) continue;
        ThroughCAdec(input.path());
        ThroughExports(input.path());
    }
    return 0;
}
