#include "flac/flac_decoder.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <memory>

#include "platform/file_reader.h"

namespace adec::flac {
namespace {

struct DecoderDeleter {
    void operator()(FLAC__StreamDecoder* d) const { FLAC__stream_decoder_delete(d); }
};
using DecoderPtr = std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter>;

struct Session {
    branch::PcmSink* out = nullptr;
    uint32_t channels = 0, sampleRate = 0;
    bool begun = false;      // STREAMINFO seen and the output told its format
    uint64_t drop = 0;       // samples per channel still to drop (a stretch decoded from the start)
    bool stretch = false;
    bool refused = false;    // the output took no more: memory or the size limit ran out
};

FLAC__StreamDecoderWriteStatus OnWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                       const FLAC__int32* const buffer[], void* client) {
    auto& s = *static_cast<Session*>(client);
    const uint32_t channels = frame->header.channels, bits = frame->header.bits_per_sample;
    // A frame that changes the stream's shape cannot join its PCM: it is left out.
    if (!s.begun || channels != s.channels || bits < 4 || bits > 32) return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    const uint32_t n = frame->header.blocksize;
    const uint32_t begin = static_cast<uint32_t>(std::min<uint64_t>(s.drop, n));
    s.drop -= begin;
    if (begin == n) return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    const size_t bytes = size_t{n - begin} * channels * 2;
    uint8_t* p = s.out->Tail(bytes);
    if (p == nullptr) {
        s.refused = !s.stretch || !s.out->Full();  // a whole decode past a block's size fails
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    for (uint32_t i = begin; i < n; ++i) {
        for (uint32_t c = 0; c < channels; ++c) {
            const auto v = static_cast<uint16_t>(To16(buffer[c][i], bits));
            p[0] = static_cast<uint8_t>(v);  // little-endian whatever the host
            p[1] = static_cast<uint8_t>(v >> 8);
            p += 2;
        }
    }
    s.out->Commit(bytes);
    return s.out->Full() ? FLAC__STREAM_DECODER_WRITE_STATUS_ABORT : FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void OnMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* client) {
    auto& s = *static_cast<Session*>(client);
    if (m->type != FLAC__METADATA_TYPE_STREAMINFO || s.begun) return;
    const auto& info = m->data.stream_info;
    s.channels = info.channels;
    s.sampleRate = info.sample_rate;
    if (!s.out->Begun()) {
        s.out->Begin(branch::PcmFormat{info.sample_rate, static_cast<int>(info.channels), ChannelMask(info.channels),
                                       LfeIndex(info.channels)});
    }
    s.begun = s.out->Begun() && static_cast<uint32_t>(s.out->Format().channels) == s.channels &&
              s.out->Format().sampleRate == s.sampleRate;
}

// Lost sync and bad frames are passed over by libFLAC itself; nothing to add.
void OnError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

// A decoder past the metadata; none when the file holds no FLAC stream.
DecoderPtr Start(const char* path, Container container, Session& s) {
    DecoderPtr dec(FLAC__stream_decoder_new());
    if (!dec) return nullptr;
    FLAC__stream_decoder_set_md5_checking(dec.get(), false);
    const auto status = container == Container::Ogg
                            ? FLAC__stream_decoder_init_ogg_file(dec.get(), path, OnWrite, OnMetadata, OnError, &s)
                            : FLAC__stream_decoder_init_file(dec.get(), path, OnWrite, OnMetadata, OnError, &s);
    if (status != FLAC__STREAM_DECODER_INIT_STATUS_OK) return nullptr;
    if (!FLAC__stream_decoder_process_until_end_of_metadata(dec.get()) || !s.begun) return nullptr;
    return dec;
}

}  // namespace

uint32_t ChannelMask(uint32_t channels) {
    switch (channels) {
        case 3: return 0x7;    // FL FR FC
        case 4: return 0x33;   // FL FR BL BR
        case 5: return 0x37;   // FL FR FC BL BR
        case 6: return 0x3F;   // FL FR FC LFE BL BR
        case 7: return 0x70F;  // FL FR FC LFE BC SL SR
        case 8: return 0x63F;  // FL FR FC LFE BL BR SL SR
        default: return 0;
    }
}

DecodeOutcome DecodeInto(const char* path, Container container, bool stretch, uint64_t firstSecond, uint64_t seconds,
                         branch::PcmSink& out, int64_t& fileSize) {
    fileSize = 0;
    {
        platform::FileReader f;
        if (path == nullptr || !f.Open(path) || (fileSize = f.Size()) < 0) return DecodeOutcome::kCannotOpen;
    }
    Session s;
    s.out = &out;
    s.stretch = stretch;
    DecoderPtr dec = Start(path, container, s);
    if (!dec) return DecodeOutcome::kNotFlac;

    const uint64_t total = FLAC__stream_decoder_get_total_samples(dec.get());  // 0: not stated
    const uint64_t frameBytes = out.FrameBytes();
    const uint64_t first = firstSecond * s.sampleRate;
    if (stretch) {
        if (!out.SetStretch(first, seconds * s.sampleRate, false) ||
            !out.Reserve(static_cast<int64_t>(seconds * s.sampleRate * frameBytes), fileSize)) {
            return DecodeOutcome::kFailed;
        }
        if (out.Full() || (total != 0 && first >= total)) return DecodeOutcome::kDecoded;  // nothing to keep
    } else {
        // a claim of the STREAMINFO: the first reservation is bounded by the file's size too
        const uint64_t claimed = std::min<uint64_t>(total, util::kMaxPcmBytes / std::max<uint64_t>(frameBytes, 1));
        if (!out.Reserve(static_cast<int64_t>(claimed * frameBytes), fileSize)) return DecodeOutcome::kFailed;
    }
    if (stretch && first > 0) {
        // The output counts the frames before the stretch as passed; a seek lands on the first
        // one to keep. Without a seek (damage, no way to tell where a frame is) the stream is
        // decoded from its start and those frames are dropped.
        out.Skip(first);
        if (!FLAC__stream_decoder_seek_absolute(dec.get(), first)) {
            if (out.DecodedBytes() != 0 || s.refused) return DecodeOutcome::kFailed;
            s.begun = false;
            dec = Start(path, container, s);
            if (!dec) return DecodeOutcome::kFailed;
            s.drop = first;
        }
    }
    if (!out.Full() && !s.refused) FLAC__stream_decoder_process_until_end_of_stream(dec.get());
    return s.refused ? DecodeOutcome::kFailed : DecodeOutcome::kDecoded;
}

}  // namespace adec::flac
