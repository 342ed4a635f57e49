// The decode verb: a whole file to WAV, one channel with --mono, or a leading stretch.
#include <cstdio>
#include <memory>

#include "verbs.h"
#include "wav_out.h"

namespace adec_cli {
namespace {

struct BlockRelease {
    void operator()(tDataBlock* block) const { FreeDataBlock(block); }
};

// The branches report a whole-file decode differently: MP3 0 on success, Ogg and AAC a byte count.
bool WholeDecodeSucceeded(const TMetaData& meta, int rc) {
    if (meta.CodecType >= ADEC_CODEC_MPEG1 && meta.CodecType <= ADEC_CODEC_MPEG25) return rc == 0;
    return meta.CodecType == ADEC_CODEC_AAC ? rc > 1 : rc > 0;
}

int Fail(const std::string& path, const char* what) {
    std::fprintf(stderr, "adec decode: %s: %s\n", path.c_str(), what);
    return 1;
}

// The stretch of `seconds` seconds from `first` (counted from 1), one channel, 16-bit.
int DecodeStretch(CAdec& dec, const TMetaData& meta, const std::string& in, const std::string& out, int first,
                  int seconds) {
    std::unique_ptr<tDataBlock, BlockRelease> block(dec.DecodeToMemory_partly(first, seconds));
    if (!block || block->Data == nullptr || block->Length <= 0) return Fail(in, "nothing could be decoded");
    const auto bytes = static_cast<uint32_t>(block->Length) & ~1u;  // whole samples only
    if (!WritePcmWav(out, block->Data, bytes, static_cast<uint32_t>(meta.SampleRate), 1)) {
        return Fail(out, "cannot write the WAV file");
    }
    return 0;
}

}  // namespace

int DecodeVerb(const Args& args) {
    const ParsedArgs parsed = ParseArgs(args, {"--start", "--length"}, {"--mono"});
    if (!parsed.error.empty()) return UsageError("decode", parsed.error);
    if (parsed.positional.size() != 2) return UsageError("decode", "takes one input file and one output file");
    long long first = 1, seconds = 0;
    const bool stretch = parsed.Has("--start") || parsed.Has("--length");
    if (parsed.Has("--start") && !ParseInt(parsed.values.at("--start"), 1, INT32_MAX, first)) {
        return UsageError("decode", "--start takes a whole second counted from 1");
    }
    if (stretch && (!parsed.Has("--length") || !ParseInt(parsed.values.at("--length"), 1, INT32_MAX, seconds))) {
        return UsageError("decode", "--length takes a number of seconds, 1 or more");
    }
    const std::string& in = parsed.positional[0];
    const std::string& out = parsed.positional[1];
    CAdec dec;
    TMetaData meta;
    std::string error;
    if (!ReadRecord(in, dec, meta, error)) return Fail(in, error.c_str());
    if (stretch) return DecodeStretch(dec, meta, in, out, static_cast<int>(first), static_cast<int>(seconds));
    const int rc = parsed.Has("--mono") ? dec.DecodeToFile_Mono(out.c_str()) : dec.DecodeToFile(out.c_str());
    if (!WholeDecodeSucceeded(meta, rc)) return Fail(in, "could not be decoded");
    return WavOutputComplete(out) ? 0 : Fail(out, "cannot write the WAV file");
}

}  // namespace adec_cli
