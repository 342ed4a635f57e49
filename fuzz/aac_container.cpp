/*
 * Turns a fuzz input into a complete AAC stream or file held in memory. The first byte picks the
 * container, and a Reader hands out the rest in order: settings first, then length-prefixed
 * frames. Frames are spans into the input, not copies, so the input must outlive the build. Sizes
 * and offsets are computed here from the real contents, while the settings and payloads stay as
 * the input gave them.
 */
#include "aac_container.h"

#include <algorithm>
#include <initializer_list>
#include <span>

namespace adec_fuzz {
namespace {

// The largest payload that leaves room for the 7-byte ADTS header within 6144 bytes, well inside
// the header's 13-bit length field.
constexpr size_t kMaxPayload = 6144 - 7;

// A cursor over the input that never fails: past the end, Byte gives 0 and Take gives a shorter or
// empty span. `at` never passes n, so n - at cannot wrap.
struct Reader {
    const uint8_t* p;
    size_t n;
    size_t at = 0;
    uint8_t Byte() { return at < n ? p[at++] : 0; }
    bool done() const { return at >= n; }
    std::span<const uint8_t> Take(size_t k) {
        k = std::min(k, n - at);
        std::span<const uint8_t> s(p + at, k);
        at += k;
        return s;
    }
};

std::vector<std::span<const uint8_t>> Frames(Reader& r) {
    std::vector<std::span<const uint8_t>> frames;
    // Every round consumes at least one byte, so the loop ends. The cap bounds the output when the
    // input is mostly empty frames.
    while (!r.done() && frames.size() < 4096) {
        // The remainder keeps any 16-bit value in range: 6137 stays as it is, 6144 becomes 6.
        const size_t length = (size_t{r.Byte()} << 8 | r.Byte()) % (kMaxPayload + 1);
        frames.push_back(r.Take(length));
    }
    return frames;
}

std::vector<uint8_t> Adts(Reader& r) {
    const uint8_t fields = r.Byte();
    // The low two bits are unused: 0x50 gives profile 1 and rate index 4. Reserved values are
    // passed on as they are.
    const unsigned profile = fields >> 6, rateIndex = (fields >> 2) & 15;
    const unsigned channels = r.Byte() & 7;
    std::vector<uint8_t> out;
    for (auto frame : Frames(r)) {
        // The stated length covers the header too and is split 2, 8 and 3 bits over three bytes. A
        // 100-byte frame gives 107: 0, then 13, then 3 in the top bits of the next byte.
        const size_t length = frame.size() + 7;
        const uint8_t header[7] = {
            0xFF, 0xF1,  // MPEG-4, no CRC
            static_cast<uint8_t>(profile << 6 | rateIndex << 2 | channels >> 2),
            static_cast<uint8_t>((channels & 3) << 6 | length >> 11),
            static_cast<uint8_t>(length >> 3),
            static_cast<uint8_t>((length & 7) << 5 | 0x1F),
            0xFC,  // variable rate, one raw data block
        };
        out.insert(out.end(), header, header + 7);
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int s : {24, 16, 8, 0}) v.push_back(static_cast<uint8_t>(x >> s));
}

// A box around the bytes built by `body`.
template <typename Body>
void PutBox(std::vector<uint8_t>& v, const char* type, Body body) {
    // Remembered as an index, not a pointer, because body() appends to v and may move its storage.
    const size_t start = v.size();
    // Holds the size's place until the body is built. Nested boxes finish first, so each outer
    // size includes them.
    Put32(v, 0);
    v.insert(v.end(), type, type + 4);
    body();
    const auto size = static_cast<uint32_t>(v.size() - start);
    for (int i = 0; i < 4; ++i) v[start + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
}

// The length takes two 7-bit groups, the first with its continuation bit set: 200 becomes 0x81
// 0x48. This form holds up to 16383 bytes.
void PutDescriptor(std::vector<uint8_t>& v, uint8_t tag, const std::vector<uint8_t>& body) {
    v.push_back(tag);
    v.push_back(0x80 | static_cast<uint8_t>(body.size() >> 7));
    v.push_back(static_cast<uint8_t>(body.size() & 0x7F));
    v.insert(v.end(), body.begin(), body.end());
}

// Built from the inside out, as each descriptor needs the finished length of the one it contains.
// A 63-byte config makes bodies of 63, 79 and 88 bytes.
std::vector<uint8_t> Esds(std::span<const uint8_t> config) {
    std::vector<uint8_t> decoderConfig = {0x40, 0x15, 0, 0, 0, 0, 0, 0xFA, 0, 0, 0, 0xFA, 0};
    PutDescriptor(decoderConfig, 0x05, std::vector<uint8_t>(config.begin(), config.end()));
    std::vector<uint8_t> es = {0, 1, 0};
    PutDescriptor(es, 0x04, decoderConfig);
    es.push_back(0x06);
    es.push_back(1);
    es.push_back(2);
    std::vector<uint8_t> out = {0, 0, 0, 0};
    PutDescriptor(out, 0x03, es);
    return out;
}

std::vector<uint8_t> Mp4(Reader& r) {
    // At most 63 bytes. The config must be taken before the frames, which use up the rest of the
    // input.
    const auto config = r.Take(r.Byte() % 64);
    const auto frames = Frames(r);
    std::vector<uint8_t> v;
    PutBox(v, "ftyp", [&] {
        v.insert(v.end(), {'M', '4', 'A', ' ', 0, 0, 0, 0, 'M', '4', 'A', ' '});
    });
    // Where the chunk offset sits in v. The moov box comes first, so the offset is unknown until
    // mdat begins.
    size_t chunkOffsetAt = 0;
    PutBox(v, "moov", [&] {
        PutBox(v, "mvhd", [&] {
            v.insert(v.end(), 12, 0);
            Put32(v, 44100);
            // Durations count 1024 samples a frame at a timescale of 44100, so 10 frames last
            // 10240 units. The track and media headers must agree with this.
            Put32(v, static_cast<uint32_t>(frames.size() * 1024));
            Put32(v, 0x00010000);  // rate 1.0
            v.insert(v.end(), {1, 0});  // volume 1.0
            v.insert(v.end(), 10 + 36 + 24, 0);
            Put32(v, 2);  // next track id
        });
        PutBox(v, "trak", [&] {
            PutBox(v, "tkhd", [&] {
                Put32(v, 7);  // enabled, in movie and preview
                Put32(v, 0);
                Put32(v, 0);
                Put32(v, 1);  // track id
                Put32(v, 0);
                Put32(v, static_cast<uint32_t>(frames.size() * 1024));
                v.insert(v.end(), 8 + 4 + 4 + 36 + 8, 0);
            });
            PutBox(v, "mdia", [&] {
                PutBox(v, "mdhd", [&] {
                    v.insert(v.end(), 12, 0);
                    Put32(v, 44100);
                    Put32(v, static_cast<uint32_t>(frames.size() * 1024));
                    Put32(v, 0);
                });
                PutBox(v, "hdlr", [&] {
                    Put32(v, 0);
                    Put32(v, 0);
                    v.insert(v.end(), {'s', 'o', 'u', 'n'});
                    v.insert(v.end(), 13, 0);
                });
                PutBox(v, "minf", [&] {
                    PutBox(v, "smhd", [&] { v.insert(v.end(), 8, 0); });
                    PutBox(v, "dinf", [&] {
                        PutBox(v, "dref", [&] {
                            Put32(v, 0);
                            Put32(v, 1);
                            PutBox(v, "url ", [&] { Put32(v, 1); });  // in this file
                        });
                    });
                    PutBox(v, "stbl", [&] {
                        PutBox(v, "stsd", [&] {
                            Put32(v, 0);
                            Put32(v, 1);
                            PutBox(v, "mp4a", [&] {
                                v.insert(v.end(), {0, 0, 0, 0, 0, 0, 0, 1});
                                v.insert(v.end(), 8, 0);
                                // Fixed at two channels, 16 bits and 44100 Hz (0xAC44), whatever
                                // the config says, so the two can disagree.
                                v.insert(v.end(), {0, 2, 0, 16, 0, 0, 0, 0, 0xAC, 0x44, 0, 0});
                                PutBox(v, "esds", [&] {
                                    const auto esds = Esds(config);
                                    v.insert(v.end(), esds.begin(), esds.end());
                                });
                            });
                        });
                        PutBox(v, "stts", [&] {
                            Put32(v, 0);
                            Put32(v, 1);
                            // One run covers all the frames, each 1024 units long.
                            Put32(v, static_cast<uint32_t>(frames.size()));
                            Put32(v, 1024);
                        });
                        PutBox(v, "stsc", [&] {
                            Put32(v, 0);
                            Put32(v, 1);
                            Put32(v, 1);
                            // All frames lie in a single chunk, which is why one offset in stco is
                            // enough.
                            Put32(v, static_cast<uint32_t>(frames.size()));
                            Put32(v, 1);
                        });
                        PutBox(v, "stsz", [&] {
                            Put32(v, 0);
                            // A common size of 0 means that a table with one size for each frame
                            // follows.
                            Put32(v, 0);
                            Put32(v, static_cast<uint32_t>(frames.size()));
                            for (auto f : frames) Put32(v, static_cast<uint32_t>(f.size()));
                        });
                        PutBox(v, "stco", [&] {
                            Put32(v, 0);
                            Put32(v, 1);
                            chunkOffsetAt = v.size();
                            Put32(v, 0);
                        });
                    });
                });
            });
        });
    });
    PutBox(v, "mdat", [&] {
        // PutBox has already added the 8-byte box header, so this is the first frame's offset from
        // the start of the file.
        const auto at = static_cast<uint32_t>(v.size());
        for (int i = 0; i < 4; ++i) v[chunkOffsetAt + i] = static_cast<uint8_t>(at >> (24 - 8 * i));
        for (auto f : frames) v.insert(v.end(), f.begin(), f.end());
    });
    return v;
}

}  // namespace

std::vector<uint8_t> BuildAacContainer(const uint8_t* data, size_t size) {
    // The size is tested first, so an empty input is never read.
    if (size == 0 || (data[0] != 'S' && data[0] != 'M')) return {};
    Reader r{data + 1, size - 1};
    return data[0] == 'S' ? Adts(r) : Mp4(r);
}

}  // namespace adec_fuzz
