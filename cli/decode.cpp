// The decode verb: a whole file to WAV, one channel with --mono, or a stretch of one channel.
#include <cerrno>
#include <cstdint>

#include "output.h"
#include "verbs.h"

namespace adec_cli {
namespace {

// Whatever the command line alone can rule out is refused before the relay starts or the decoder
// runs. After that, the code returned by AdecDecodeToWav picks both the message and the file it
// blames.
int Run(const ParsedArgs& parsed) {
    if (parsed.positional.size() != 2) return UsageError("decode", "takes one input file and one output file");
    long long first = 0, seconds = 0;
    const bool stretch = parsed.Has("--start") || parsed.Has("--length");
    if (const std::string* text = parsed.Value("--start"); text != nullptr && !ParseInt(*text, 1, INT32_MAX, first)) {
        return UsageError("decode", "--start takes a whole second counted from 1");
    }
    const std::string* length = parsed.Value("--length");
    // A null length lands here too, so --start without --length is refused, while --length without
    // --start passes.
    if (stretch && (length == nullptr || !ParseInt(*length, 1, INT32_MAX, seconds))) {
        return UsageError("decode", "--length takes a number of seconds, 1 or more");
    }
    // ParseInt accepts nothing below 1 here, so 0 means --start was not given: --length 10 alone
    // gives first = 1 and seconds = 10. Without either option both stay 0 in the decoder call.
    if (stretch && first == 0) first = 1;
    const std::string& in = parsed.positional[0];
    const std::string& named = parsed.positional[1];
    const bool toStdout = named == "-";
    if (toStdout && IsStandardOutput(in)) return FileFailed("decode", in, "is the standard output; not read");
    StdoutRelay relay;
    std::string error;
    if (toStdout && !relay.Start(error)) return FileFailed("decode", "standard output", error);
    // The decoder takes a path to write to, so for - it gets the relay's path, while the messages
    // below keep `named`, the word the user typed.
    const std::string out = toStdout ? relay.Path() : named;
    // A stretch is one channel, as it always was.
    const uint32_t flags = parsed.Has("--mono") || stretch ? ADEC_DECODE_MONO : 0;
    int sysErrno = 0;
    TMetaData meta;
    const int rc = AdecDecodeToWav(in.c_str(), out.c_str(), flags, static_cast<int32_t>(first),
                                   static_cast<int32_t>(seconds), &meta, &sysErrno);
    // A failure of standard output itself is told when the program ends.
    if (toStdout && !relay.Finish()) return kExitFailed;
    switch (rc) {
        case ADEC_OK:
            // A misnamed input is only warned about: the WAV is already written and the exit
            // status stays kExitOk.
            if (const std::string misnamed = MisnamedWarning(in); !misnamed.empty()) Warn("decode", misnamed);
            return kExitOk;
        case ADEC_E_SAME_FILE: return FileFailed("decode", named, "is the input file; nothing written");
        case ADEC_E_WRITE:
            // When the decoder reports a write failure but leaves sysErrno at 0, EIO stands in, so
            // Reason is not asked to explain error 0.
            return FileFailed("decode", named, "cannot write the WAV file: " + Reason(sysErrno != 0 ? sysErrno : EIO));
        case ADEC_E_DAMAGED:
            return FileFailed("decode", in,
                              stretch ? "nothing could be decoded in the stretch" : "damaged: nothing could be decoded");
        default: return FileFailed("decode", in, InputFailure(in, rc, sysErrno));
    }
}

}  // namespace

// The verb is built on the first call and lives until the program ends, so callers may keep the
// reference.
const Verb& DecodeVerb() {
    static const Verb verb{
        "decode", "FILE OUT.wav",
        "Decodes FILE to a 16-bit WAV file: every channel (more than two under the extensible header with its "
        "channel mask), one channel with --mono, or the one-channel stretch of L seconds from second S. OUT.wav "
        "appears only when complete, and an existing one stays as it was if anything fails; - writes to standard "
        "output.",
        {{"--mono", 'm', "", "one channel (stereo is down-mixed)"},
         {"--start", 's', "S", "the stretch's first second, counted from 1 (default 1; needs --length)"},
         {"--length", 'l', "L", "the stretch's length in seconds (one channel)"}},
        Run};
    return verb;
}

}  // namespace adec_cli
