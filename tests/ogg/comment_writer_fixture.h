#pragma once
// Helpers of the comment writer tests: an Ogg page reader and checksum of their own (so the
// writer's output is checked independently of libogg), fixture makers and tag readers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "adec.h"
#include "platform/utf.h"
#include "support/test_support.h"

namespace adec_test::oggfix {

struct Page {
    size_t offset = 0;
    size_t headerSize = 0;
    size_t bodySize = 0;
    uint8_t flags = 0;
    int64_t granule = 0;
    uint32_t serial = 0;
    uint32_t sequence = 0;
    std::vector<uint8_t> lacing;
    size_t End() const { return offset + headerSize + bodySize; }
    size_t BodyStart() const { return offset + headerSize; }
};

inline uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
inline void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The Ogg CRC-32: polynomial 04C11DB7, initial value 0, not reflected, no final inversion.
inline uint32_t OggCrc(const uint8_t* p, size_t n, uint32_t crc = 0) {
    for (size_t i = 0; i < n; ++i) {
        crc ^= uint32_t(p[i]) << 24;
        for (int b = 0; b < 8; ++b) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

inline bool CrcValid(const std::vector<uint8_t>& f, const Page& pg) {
    const uint8_t zeros[4] = {0, 0, 0, 0};
    uint32_t crc = OggCrc(&f[pg.offset], 22);
    crc = OggCrc(zeros, 4, crc);
    crc = OggCrc(&f[pg.offset + 26], pg.End() - pg.offset - 26, crc);
    return crc == Le32(&f[pg.offset + 22]);
}

inline void FixCrc(std::vector<uint8_t>& f, const Page& pg) {
    std::memset(&f[pg.offset + 22], 0, 4);
    PutLe32(&f[pg.offset + 22], OggCrc(&f[pg.offset], pg.End() - pg.offset));
}

// Every page from `start` on, as long as whole pages follow one another.
inline std::vector<Page> Pages(const std::vector<uint8_t>& f, size_t start = 0) {
    std::vector<Page> pages;
    size_t pos = start;
    while (pos + 27 <= f.size() && std::memcmp(&f[pos], "OggS", 4) == 0) {
        Page pg;
        pg.offset = pos;
        pg.flags = f[pos + 5];
        pg.granule = int64_t(uint64_t(Le32(&f[pos + 6])) | (uint64_t(Le32(&f[pos + 10])) << 32));
        pg.serial = Le32(&f[pos + 14]);
        pg.sequence = Le32(&f[pos + 18]);
        const size_t n = f[pos + 26];
        if (pos + 27 + n > f.size()) break;
        pg.lacing.assign(f.begin() + pos + 27, f.begin() + pos + 27 + n);
        pg.headerSize = 27 + n;
        for (uint8_t v : pg.lacing) pg.bodySize += v;
        if (pg.End() > f.size()) break;
        pages.push_back(pg);
        pos = pg.End();
    }
    return pages;
}

inline std::vector<uint8_t> Bytes(const std::vector<uint8_t>& f, size_t from, size_t to) {
    return {f.begin() + from, f.begin() + to};
}

// The packets of pages [first, last] joined, with the page each one ends on.
struct Packet {
    std::vector<uint8_t> bytes;
    size_t endPage = 0;
};
inline std::vector<Packet> Packets(const std::vector<uint8_t>& f, const std::vector<Page>& pages) {
    std::vector<Packet> out(1);
    for (size_t p = 0; p < pages.size(); ++p) {
        size_t at = pages[p].BodyStart();
        for (uint8_t v : pages[p].lacing) {
            out.back().bytes.insert(out.back().bytes.end(), f.begin() + at, f.begin() + at + v);
            at += v;
            if (v < 255) {
                out.back().endPage = p;
                out.emplace_back();
            }
        }
    }
    out.pop_back();  // the unfinished one
    return out;
}

inline void AppendLe32(std::vector<uint8_t>& v, uint32_t x) {
    uint8_t b[4];
    PutLe32(b, x);
    v.insert(v.end(), b, b + 4);
}

inline void AppendComment(std::vector<uint8_t>& v, const std::string& c) {
    AppendLe32(v, uint32_t(c.size()));
    v.insert(v.end(), c.begin(), c.end());
}

struct Tags {
    std::string title, artist, album, genre;
    int year = 0;
    int track = 0;
};

// Tag update through the exported function (wide record), as a host would call it.
inline int UpdateFileWide(const std::string& path, const Tags& t) {
    TMetaDataW w;
    std::memset(&w, 0, sizeof w);
    auto put = [](adec_char16* dst, size_t units, const std::string& s) {
        adec::platform::Utf8ToUtf16(s, reinterpret_cast<char16_t*>(dst), units);
    };
    put(w.FilePath, sizeof w.FilePath / 2, path);
    put(w.Title, sizeof w.Title / 2, t.title);
    put(w.Artist, sizeof w.Artist / 2, t.artist);
    put(w.Album, sizeof w.Album / 2, t.album);
    put(w.Genre, sizeof w.Genre / 2, t.genre);
    w.Year = int16_t(t.year);
    w.Track = uint8_t(t.track);
    return UpdateFile(&w);
}

inline TMetaData Record(const Tags& t) {
    TMetaData m;
    std::memset(&m, 0, sizeof m);
    std::strncpy(m.Title, t.title.c_str(), sizeof m.Title - 1);
    std::strncpy(m.Artist, t.artist.c_str(), sizeof m.Artist - 1);
    std::strncpy(m.Album, t.album.c_str(), sizeof m.Album - 1);
    std::strncpy(m.Genre, t.genre.c_str(), sizeof m.Genre - 1);
    m.Year = t.year;
    m.Track = uint8_t(t.track);
    return m;
}

inline std::string VorbiscommentList(const std::string& path) {
    return RunCapture("vorbiscomment -l -R " + Quote(path) + " 2>&1");
}

// The comments as mutagen reads them, one "key=value" a line in stored order, then the vendor.
inline std::string MutagenList(const std::string& path) {
    const std::string script =
        "import sys, mutagen.oggvorbis as o\n"
        "f = o.OggVorbis(sys.argv[1])\n"
        "for k, v in list.__iter__(f.tags): print(k + '=' + v)\n"
        "print('vendor=' + f.tags.vendor.rstrip(chr(0)))\n";
    return RunCapture("/usr/bin/python3 -c " + Quote(script) + " " + Quote(path) + " 2>&1");
}

// ogginfo's report; empty of "warning" and "error" for a sound file.
inline bool OgginfoClean(const std::string& path, std::string* report = nullptr) {
    std::string out = RunCapture("ogginfo " + Quote(path) + " 2>&1");
    if (report != nullptr) *report = out;
    for (auto& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out.find("warning") == std::string::npos && out.find("error") == std::string::npos &&
           out.find("processing file") != std::string::npos;
}

}  // namespace adec_test::oggfix
