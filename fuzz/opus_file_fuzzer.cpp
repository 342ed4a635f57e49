// The Opus branch over any input: its own walk over the header pages, libopusfile's open, the
// record, and decodes (whole to memory, a stretch, one channel to a WAV file). Where the quick
// read of the head and tail answers, its figures must be libopusfile's.
#include <cstring>
#include <string_view>

#include "adec.h"
#include "fuzz_input.h"
#include "opus/opus_branch.h"
#include "opus/opus_file.h"
#include "opus/opus_probe.h"

namespace {

void CheckBlock(tDataBlock* block) {
    if (block == nullptr) return;
    ADEC_FUZZ_CHECK(block->Length >= 0 && block->Length % 2 == 0);
    ADEC_FUZZ_CHECK(block->Length == 0 || block->Data != nullptr);
    if (block->Length > 0) {
        volatile uint8_t last = block->Data[block->Length - 1];  // the whole block is readable
        (void)last;
    }
    FreeDataBlock(block);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    adec_fuzz::SilenceLibraryDiagnostics();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    adec_fuzz::InputFile input(data, size, ".opus");
    if (!input.ok()) return 0;
    const adec::branch::FormatBranch& branch = adec::opus::OpusBranch();
    TMetaData meta{};
    branch.FillMetaData(input.path(), &meta, nullptr);
    ADEC_FUZZ_CHECK(meta.CodecType == ADEC_CODEC_OPUS);
    ADEC_FUZZ_CHECK(meta.Duration >= 0 && meta.Bitrate >= 0);
    ADEC_FUZZ_CHECK(meta.SampleRate == 0 || meta.SampleRate == 48000);
    ADEC_FUZZ_CHECK(std::memchr(meta.FormatName, 0, sizeof meta.FormatName) != nullptr);
    {
        adec::opus::OpusProbe probe;
        if (adec::opus::ProbeOpusFile(input.path(), probe)) {
            adec::opus::OpusFile file;
            ADEC_FUZZ_CHECK(file.Open(input.path()) == adec::opus::OpusFile::OpenResult::Ok);
            ADEC_FUZZ_CHECK(probe.head.channel_count == file.Channels());
            ADEC_FUZZ_CHECK(probe.totalSamples == file.TotalSamples());
            ADEC_FUZZ_CHECK(probe.audioBytes == file.AudioBytes());
            const OpusTags* tags = file.Tags();
            ADEC_FUZZ_CHECK(probe.comments.size() == static_cast<size_t>(tags->comments));
            for (size_t i = 0; i < probe.comments.size(); ++i) {
                ADEC_FUZZ_CHECK(probe.comments[i] ==
                                std::string_view(tags->user_comments[i], static_cast<size_t>(tags->comment_lengths[i])));
            }
        }
    }

    adec::branch::DecodeRequest whole;
    auto result = branch.Decode(input.path(), whole);
    CheckBlock(result.block);
    adec::branch::DecodeRequest stretch;
    stretch.mono = true;
    stretch.stretch = true;
    stretch.firstSecond = 1;
    stretch.lengthSeconds = 2;
    result = branch.Decode(input.path(), stretch);
    ADEC_FUZZ_CHECK(result.pcmBytes <= 2 * 48000 * 2);
    CheckBlock(result.block);
    const std::string wav = adec_fuzz::ScratchPath("out.wav");
    adec::branch::DecodeRequest toFile;
    toFile.mono = true;
    toFile.wavPath = wav.c_str();
    result = branch.Decode(input.path(), toFile);
    ADEC_FUZZ_CHECK(result.block == nullptr);
    std::remove(wav.c_str());
    return 0;
}
