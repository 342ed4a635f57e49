#include "flac/flac_decoder.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <memory>

#include "platform/file_reader.h"
#include "util/data_block.h"

namespace adec::flac {
namespace {

struct DecoderDeleter {
    void operator()(FLAC__StreamDecoder* d) const { FLAC__stream_decoder_delete(d); }
};
using DecoderPtr = std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter>;

struct Session {
    const DecodeRequest* request = nullptr;
    Decoded* out = nullptr;
    bool haveInfo = false;
    uint64_t skip = 0;       // samples per channel still to drop before the first kept one
    uint64_t remaining = 0;  // samples per channel still wanted
    bool full = false;       // remaining reached 0: the decode stopped on purpose
    bool noMemory = false;
    int64_t fileSize = 0;
};

FLAC__StreamDecoderWriteStatus OnWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                       const FLAC__int32* const buffer[], void* client) {
    auto& s = *static_cast<Session*>(client);
    Decoded& d = *s.out;
    const uint32_t channels = frame->header.channels;
    const uint32_t bits = frame->header.bits_per_sample;
    // A frame that changes the stream's shape cannot join its PCM: it is left out.
    if (!s.haveInfo || channels != d.channels || bits < 4 || bits > 32) return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    uint64_t begin = 0, count = frame->header.blocksize;
    if (s.skip > 0) {
        begin = std::min<uint64_t>(s.skip, count);
        s.skip -= begin;
    }
    count = std::min(count - begin, s.remaining);
    if (count == 0) return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    const size_t bytes = static_cast<size_t>(count) * channels * 2;
    uint8_t* tail = d.pcm.Tail(bytes);
    if (tail == nullptr) {
        s.noMemory = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    uint8_t* out = tail;
    for (uint64_t i = begin; i < begin + count; ++i) {
        for (uint32_t c = 0; c < channels; ++c) {
            const uint16_t v = static_cast<uint16_t>(To16(buffer[c][i], bits));
            out[0] = static_cast<uint8_t>(v);  // little-endian whatever the host
            out[1] = static_cast<uint8_t>(v >> 8);
            out += 2;
        }
    }
    size_t kept = bytes;
    if (s.request->mono && channels > 1) {
        kept = static_cast<size_t>(util::DownmixToMono(tail, static_cast<int32_t>(bytes), static_cast<int>(channels),
                                                       LfeIndex(channels)));
    }
    d.pcm.Commit(kept);
    s.remaining -= count;
    if (s.remaining == 0) {
        s.full = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void OnMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* client) {
    auto& s = *static_cast<Session*>(client);
    if (m->type != FLAC__METADATA_TYPE_STREAMINFO || s.haveInfo) return;
    const auto& info = m->data.stream_info;
    Decoded& d = *s.out;
    d.channels = info.channels;
    d.sampleRate = info.sample_rate;
    d.sourceBits = info.bits_per_sample;
    s.haveInfo = d.channels > 0 && d.sampleRate > 0;
}

// Lost sync and bad frames are skipped by libFLAC itself; nothing to add.
void OnError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

DecoderPtr Start(const char* path, Container container, Session& s) {
    DecoderPtr dec(FLAC__stream_decoder_new());
    if (!dec) return nullptr;
    FLAC__stream_decoder_set_md5_checking(dec.get(), false);
    const auto status = container == Container::Ogg
                            ? FLAC__stream_decoder_init_ogg_file(dec.get(), path, OnWrite, OnMetadata, OnError, &s)
                            : FLAC__stream_decoder_init_file(dec.get(), path, OnWrite, OnMetadata, OnError, &s);
    if (status != FLAC__STREAM_DECODER_INIT_STATUS_OK) return nullptr;
    if (!FLAC__stream_decoder_process_until_end_of_metadata(dec.get()) || !s.haveInfo) return nullptr;
    return dec;
}

}  // namespace

bool Decode(const char* path, const DecodeRequest& request, Decoded& out) {
    if (path == nullptr) return false;
    int64_t fileSize = 0;
    {
        platform::FileReader f;
        if (!f.Open(path) || (fileSize = f.Size()) < 0) return false;
    }
    Session s;
    s.request = &request;
    s.out = &out;
    s.fileSize = fileSize;
    DecoderPtr dec = Start(path, request.container, s);
    if (!dec) return false;

    const uint32_t outChannels = request.mono ? 1 : out.channels;
    const uint64_t total = FLAC__stream_decoder_get_total_samples(dec.get());
    const uint64_t firstSample = uint64_t{request.firstSecond} * out.sampleRate;
    const uint64_t samples = request.seconds == kWholeStream ? UINT64_MAX : uint64_t{request.seconds} * out.sampleRate;
    uint64_t wanted = samples;
    if (total != 0) wanted = std::min(wanted, total > firstSample ? total - firstSample : 0);
    const int64_t claimed = wanted > static_cast<uint64_t>(util::kMaxPcmBytes) ? util::kMaxPcmBytes
                                                                             : static_cast<int64_t>(wanted) * 2 * outChannels;
    if (!out.pcm.ReserveFor(std::min<int64_t>(claimed, util::kMaxPcmBytes), fileSize)) return false;
    s.remaining = samples;
    if (s.remaining == 0) return true;

    bool sought = false;
    if (firstSample > 0) {
        if (total != 0 && firstSample >= total) return true;  // the stretch starts past the end
        sought = FLAC__stream_decoder_seek_absolute(dec.get(), firstSample);
        if (!sought && !s.noMemory && !s.full) {
            // No seek (damage, a stream that cannot say where it is): decode from the start and drop.
            out.pcm.Resize(0);
            s.haveInfo = false;
            dec = Start(path, request.container, s);
            if (!dec) return false;
            s.skip = firstSample;
            s.remaining = samples;
            s.full = false;
        }
    }
    if (!s.full) FLAC__stream_decoder_process_until_end_of_stream(dec.get());
    return !s.noMemory;
}

}  // namespace adec::flac
