#pragma once
// What the store's tests share: real recordings in several encodings and clips (made once per
// test binary from frozen-bubble-data's music with ffmpeg and sox), their whole-track codes,
// and fresh stores of every backend the tests run against.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "adec.h"
#include "adec_store.h"

namespace adec_store_test {

// Paths of the recordings. `a` and `b` are the pieces a store holds; `c` is never stored.
struct Music {
    std::string a, b, c;          // the Ogg Vorbis originals (195 s, 322 s, 184 s)
    std::string aMp3, aM4a, a8k;  // a transcoded: MP3 128k, AAC 96k in MP4, MPEG-2.5 8 kHz mono 16k
    std::string aClip20;          // 20 s of a from 47.3 s, MP3 128k
    std::string bClip30;          // 30 s of b from 201.7 s, raw AAC (ADTS) 96k
    std::string aNoisy30;         // 30 s of a from 120.4 s with pink noise at 10 dB SNR, Ogg q2
    std::string cClip20;          // 20 s of c from 60 s, MP3 128k: not in any store
    std::string bPart60;          // 60 s of b from 100 s, Ogg q3: an excerpt
    std::string aShort;           // 12 s of a: too short for a code
};
const Music& Recordings();

// Whole-track codes of a file (ProcessFileCodes), computed once per path.
struct Codes {
    std::vector<int32_t> envelope, feature;  // (code, position) pairs
    int32_t frames = 0;
    TMetaData meta{};
    TCodeList Envelope() const { return {static_cast<int32_t>(envelope.size()), const_cast<int32_t*>(envelope.data())}; }
    TCodeList Feature() const { return {static_cast<int32_t>(feature.size()), const_cast<int32_t*>(feature.data())}; }
};
const Codes& CodesOf(const std::string& path);

// Distinct stretches of real codes for synthetic tracks: slice i of `count` slices of 300
// positions taken from a, b and c in turn, positions starting at 0.
Codes Slice(int i);

// A fresh, empty store location of the named backend ("sqlite", ...), valid for the test binary's life.
std::string FreshStore(const std::string& backend, const std::string& tag);
// The backends the parameterised tests run against.
std::vector<std::string> Backends();

struct StoreClose {
    void operator()(adec_store* s) const { adec_store_close(s); }
};
using StorePtr = std::unique_ptr<adec_store, StoreClose>;
// Opens (creating) the store; fails the test on error.
StorePtr OpenStore(const std::string& location, int flags = ADEC_STORE_OPEN_CREATE);

// Adds precomputed codes under a path (bytes) and source.
int AddCodes(adec_store* s, const std::string& path, const Codes& codes, const std::string& source = "",
             int* outcome = nullptr);

// The matches of a query as (path, score, offset) for checking.
struct Found {
    std::string path, source;
    int32_t score, agreeing, offsetMs;
};
int QueryCodes(adec_store* s, const Codes& codes, std::vector<Found>& out);
int QueryFile(adec_store* s, const std::string& path, std::vector<Found>& out);

}  // namespace adec_store_test
