#include "aac/aac_decode_driver.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/utf.h"

namespace adec::aac {
namespace {

bool StartsWithFtyp(const char* path, bool& isMp4) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    uint8_t head[8] = {};
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    isMp4 = n == 8 && std::memcmp(head + 4, "ftyp", 4) == 0;
    return true;
}

int Run(const char* path, const TAacDecodeRequest& request) {
    errno = 0;  // the error report names only what failed during this call
    bool isMp4 = false;
    if (path == nullptr || !StartsWithFtyp(path, isMp4)) return 1;
    if (isMp4) {
        DecodeMp4Aac(path, request);
    } else {
        DecodeRawAac(path, request);
    }
    const size_t pcmBytes = request.pcm != nullptr ? request.pcm->size() : 0;
    const int64_t total = static_cast<int64_t>(pcmBytes) + (request.header != nullptr ? request.header->Length : 0);
    return static_cast<int>(std::min<int64_t>(total, INT32_MAX));
}

}  // namespace

void SetInfoPath(TAacFileInfo& info, const char* path) {
    platform::CopyUtf8Field(info.path, sizeof info.path, path);
    const char* slash = std::strrchr(path, '/');
    platform::CopyUtf8Field(info.fileName, sizeof info.fileName, slash != nullptr ? slash + 1 : path);
}

int DecodeAacFile(const char* path, util::PcmBuffer* pcm, tDataBlock* header, bool mono, TAacDecodedFormat* format) {
    TAacDecodeRequest request;
    request.mode = TAacDecodeRequest::Mode::Whole;
    request.mono = mono;
    request.pcm = pcm;
    request.header = header;
    request.format = format;
    return Run(path, request);
}

int DecodeAacFilePart(const char* path, util::PcmBuffer* pcm, tDataBlock* header, int firstSecond, int lengthSeconds,
                      TAacFileInfo* info, TAacDecodedFormat* format) {
    TAacDecodeRequest request;
    request.header = header;
    request.format = format;
    if (lengthSeconds == 0) {
        request.mode = TAacDecodeRequest::Mode::Metadata;
        request.info = info;
    } else {
        if (firstSecond < 1 || lengthSeconds < 0 || pcm == nullptr) {
            bool isMp4 = false;
            return path != nullptr && StartsWithFtyp(path, isMp4) ? 0 : 1;
        }
        request.mode = TAacDecodeRequest::Mode::Stretch;
        request.mono = true;
        request.firstSecond = firstSecond;
        request.lengthSeconds = lengthSeconds;
        request.pcm = pcm;
    }
    return Run(path, request);
}

}  // namespace adec::aac
