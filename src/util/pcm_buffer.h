#pragma once
// A growable malloc'd PCM buffer whose bytes can be handed over as tDataBlock data.
// A length that a file states is a claim: the first reservation is bounded by what
// the file's size could plausibly decode to, and the buffer grows when decoding
// delivers more. It never holds more than an int32 Length can count.
#include <cstddef>
#include <cstdint>

#include "adec.h"

namespace adec::util {

constexpr int64_t kMaxPcmBytes = 0x7FFFFFFF;

// PCM bytes a compressed file of this size plausibly decodes to at most, for a first reservation.
int64_t PlausiblePcmBytes(int64_t fileSize);

class PcmBuffer {
public:
    PcmBuffer() = default;
    PcmBuffer(const PcmBuffer&) = delete;
    PcmBuffer& operator=(const PcmBuffer&) = delete;
    ~PcmBuffer();

    // Reserves min(claimedBytes, PlausiblePcmBytes(fileSize)); false when memory ran out.
    bool ReserveFor(int64_t claimedBytes, int64_t fileSize);
    // Room for at least n more bytes at the end; nullptr when memory or the size limit runs out.
    uint8_t* Tail(size_t n);
    // Counts n bytes written at Tail() as data.
    void Commit(size_t n) { size_ += n; }
    bool Append(const void* bytes, size_t n);
    // Drops bytes from the end (e.g. after an in-place down-mix).
    void Resize(size_t n) {
        if (n < size_) size_ = n;
    }

    uint8_t* data() { return data_; }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }

    // Moves the bytes into block (its Data replaced, trimmed to size); the buffer is empty afterwards.
    void MoveInto(tDataBlock* block);

private:
    bool Grow(size_t minCapacity);

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace adec::util
