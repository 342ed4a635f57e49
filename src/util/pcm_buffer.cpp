/*
 * Holds decoded PCM in one malloc'd array that grows on demand and finally passes to a data block.
 * Writers obtain space at the end and then count what they wrote, either in one append or as
 * separate tail and commit steps. Growth can move the array, so earlier pointers into it must not
 * be kept.
 */
#include "util/pcm_buffer.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/error_report.h"

namespace adec::util {

int64_t PlausiblePcmBytes(int64_t fileSize) {
    // 32 times the compressed size covers every codec at its usual rates (CD audio at
    // 44 kbit/s); a silent or very low-rate stream simply grows the buffer later.
    constexpr int64_t kRatio = 32;
    constexpr int64_t kFloor = 1 << 20;
    if (fileSize < 0) fileSize = 0;
    // Comparing against the quotient keeps the multiplication below from overflowing. A
    // 1,000,000-byte file gives 32,000,000 + 1,048,576 = 33,048,576.
    if (fileSize > kMaxPcmBytes / kRatio) return kMaxPcmBytes;
    return std::min(kMaxPcmBytes, fileSize * kRatio + kFloor);
}

PcmBuffer::~PcmBuffer() { std::free(data_); }

bool PcmBuffer::ReserveFor(int64_t claimedBytes, int64_t fileSize) {
    int64_t want = std::clamp<int64_t>(claimedBytes, 0, PlausiblePcmBytes(fileSize));
    return want == 0 || Grow(static_cast<size_t>(want));
}

bool PcmBuffer::Grow(size_t minCapacity) {
    if (minCapacity <= capacity_) return true;
    if (minCapacity > static_cast<size_t>(kMaxPcmBytes)) return false;
    // Growing by at least half keeps repeated small appends from reallocating each time: from 1000
    // bytes, a request for 1001 reserves 1500.
    size_t next = std::max(minCapacity, capacity_ + capacity_ / 2);
    next = std::min(next, static_cast<size_t>(kMaxPcmBytes));
    auto* grown = static_cast<uint8_t*>(std::realloc(data_, next));
    // A failed realloc leaves the old array valid, so data_ and capacity_ stay as they were.
    if (grown == nullptr) {
        platform::NoteSystemError(ENOMEM);  // the reason the exports tell
        return false;
    }
    data_ = grown;
    capacity_ = next;
    return true;
}

uint8_t* PcmBuffer::Tail(size_t n) {
    // Subtracting from the limit avoids a wrap that size_ + n could have.
    if (n > static_cast<size_t>(kMaxPcmBytes) - size_) return nullptr;
    if (!Grow(size_ + n)) return nullptr;
    return data_ + size_;
}

bool PcmBuffer::Append(const void* bytes, size_t n) {
    uint8_t* tail = Tail(n);
    if (tail == nullptr) return false;
    if (n > 0) std::memcpy(tail, bytes, n);
    size_ += n;
    return true;
}

void PcmBuffer::MoveInto(tDataBlock* block) {
    std::free(block->Data);
    if (data_ == nullptr) data_ = static_cast<uint8_t*>(std::malloc(1));  // a block with data, maybe empty
    if (capacity_ > size_ && size_ > 0) {
        // If trimming fails, the larger array is handed over as it is.
        if (auto* trimmed = static_cast<uint8_t*>(std::realloc(data_, size_))) data_ = trimmed;
    }
    block->Data = data_;
    block->Length = static_cast<int32_t>(size_);
    data_ = nullptr;
    size_ = capacity_ = 0;
}

}  // namespace adec::util
