// The exported C functions: thin drivers over CAdec. No exception leaves them.
#include <cstdlib>
#include <cstring>
#include <new>

#include "adec.h"
#include "api/waveform.h"
#include "facade/record_convert.h"
#include "platform/error_report.h"

namespace {

using adec::facade::kPathBytes;

// A record counts as usable only when all four fields are nonzero. BitsPerSample from 1 to 7 still
// passes, so code that divides by the byte width tests that width itself.
bool FormatKnown(const TMetaData& meta) {
    return meta.Bitrate != 0 && meta.BitsPerSample != 0 && meta.Channels != 0 && meta.SampleRate != 0;
}

// Opens the caller's path, fills the record and decodes the whole file to memory.
// Returns the block (with data) or nullptr; the record holds what FillMetaData wrote.
tDataBlock* OpenAndDecode(CAdec& dec, TMetaData* meta) {
    // The path is copied out of the record before FillMetaData writes to it, and put back whole
    // afterwards, so the record ends up naming the file the caller passed.
    char path[kPathBytes];
    if (!adec::facade::CopyPathField(meta->FilePath, path)) return nullptr;
    adec::platform::DiagnosticPath scope(path);
    if (!dec.Open(path)) return nullptr;
    dec.FillMetaData(meta);
    if (!FormatKnown(*meta)) return nullptr;
    std::memcpy(meta->FilePath, path, kPathBytes);
    tDataBlock* block = dec.DecodeToMemory();
    if (block == nullptr || block->Data == nullptr) {
        // Covers both a missing block and a block without data, as FreeDataBlock accepts null.
        FreeDataBlock(block);
        return nullptr;
    }
    return block;
}

int ProcessFileImpl(TMetaData* meta, tDataBlock* out) {
    CAdec dec;
    tDataBlock* block = OpenAndDecode(dec, meta);
    if (block == nullptr) return 1;
    // One byte is asked for when the decode is empty, since malloc(0) may return null and would
    // then look like a failure. The caller owns the copy and can release it with FreeBuffer.
    auto* copy = static_cast<uint8_t*>(std::malloc(block->Length > 0 ? static_cast<size_t>(block->Length) : 1));
    if (copy == nullptr) {
        FreeDataBlock(block);
        return 1;
    }
    if (block->Length > 0) std::memcpy(copy, block->Data, static_cast<size_t>(block->Length));
    out->Length = block->Length;
    out->Data = copy;
    FreeDataBlock(block);
    return 0;
}

// Returns 0, 1 when the file gives no usable block, or 111 when memory runs out. RateLimit is read
// from counts; the other three fields are reset before the file is opened, so a failure leaves
// them at 1, 0 and 0.
int ProcessFileWLFImpl(TMetaData* meta, TSampleBlock* out, TWlfCounts* counts) {
    counts->Decimation = 1;
    counts->MinimaCount = 0;
    counts->MaximaCount = 0;
    CAdec dec;
    tDataBlock* block = OpenAndDecode(dec, meta);
    if (block == nullptr) return 1;
    const int32_t width = meta->BitsPerSample / 8;
    // A BitsPerSample below 8 gives width 0, which would divide by zero below.
    if (width <= 0) {
        FreeDataBlock(block);
        return 1;
    }
    int32_t n = block->Length / width;
    int32_t step = width;
    // Above the limit every second sample is kept. With 16-bit data and 400 bytes, n goes from 200
    // to 100 and step from 2 to 4 bytes.
    if (meta->SampleRate > counts->RateLimit) {
        n /= 2;
        step = 2 * width;
        counts->Decimation = 2;
    }
    auto* samples = static_cast<int16_t*>(std::malloc(n > 0 ? static_cast<size_t>(n) * sizeof(int16_t) : 1));
    if (samples == nullptr) {
        FreeDataBlock(block);
        return 111;
    }
    adec::api::KeepSamples(block->Data, static_cast<size_t>(n), width, static_cast<size_t>(step), samples);
    const auto extrema = adec::api::CountExtrema(samples, static_cast<size_t>(n));
    counts->MaximaCount = extrema.maxima;
    counts->MinimaCount = extrema.minima;
    out->Count = n;
    out->Samples = samples;
    FreeDataBlock(block);
    return 0;
}

// Returns 0 written, 1 not opened, 2 not written. The file is opened before the field mask is
// looked at, so a bad path gives 1 even when no field is asked for.
int UpdateFileImpl(const TMetaDataW* wide, uint32_t fields) {
    CAdec dec;
    TMetaData meta;
    std::memset(&meta, 0, sizeof meta);
    char path[kPathBytes];
    if (!adec::facade::WidePathToNarrow(*wide, path)) return 1;
    adec::platform::DiagnosticPath scope(path);
    std::memcpy(meta.FilePath, path, kPathBytes);
    if (!dec.Open(path)) return 1;
    if ((fields & ADEC_FIELD_ALL) == 0) return 0;  // nothing asked for, nothing written
    adec::facade::WideTagsToNarrow(*wide, &meta);
    return dec.UpdateTag_Fields(&meta, fields) ? 0 : 2;
}

}  // namespace

extern "C" {

ADEC_API int ProcessFile(TMetaData* meta, tDataBlock* block) {
    if (meta == nullptr || block == nullptr) return 1;
    try {
        return ProcessFileImpl(meta, block);
    } catch (...) {
        return 1;
    }
}

ADEC_API int ProcessFileWLF(TMetaData* meta, TSampleBlock* samples, TWlfCounts* counts) {
    if (meta == nullptr || samples == nullptr || counts == nullptr) return 1;
    try {
        return ProcessFileWLFImpl(meta, samples, counts);
    } catch (...) {
        // The same code as for a failed sample allocation.
        return 111;
    }
}

ADEC_API int UpdateFile(const TMetaDataW* meta) { return UpdateFileEx(meta, ADEC_FIELD_ALL); }

ADEC_API int UpdateFileEx(const TMetaDataW* meta, uint32_t fields) {
    if (meta == nullptr) return 1;
    try {
        return UpdateFileImpl(meta, fields);
    } catch (...) {
        return 2;
    }
}

ADEC_API void FreeBuffer(void* buffer) { std::free(buffer); }

// Data comes from malloc and the block itself from new, so each is released by its own
// counterpart. Code that takes Data over must null it first.
ADEC_API void FreeDataBlock(tDataBlock* block) {
    if (block == nullptr) return;
    std::free(block->Data);
    delete block;
}

ADEC_API const char* AdecVersion(void) { return ADEC_VERSION_TEXT; }

}  // extern "C"
