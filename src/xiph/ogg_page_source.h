#pragma once
// The bytes of an Ogg file as libvorbisfile and libopusfile read them: the file as it is, until
// the reads run past plain budgets; from then on with the bytes that lie in no page blanked
// (OggPageMap). So an ordinary open reads only the file's head and tail, and the page map costs
// its one pass only where it pays.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "xiph/ogg_page_map.h"

namespace adec::xiph {

class OggPageSource {
public:
    // Takes the open file (of `size` bytes), which Close or the destructor closes.
    OggPageSource(FILE* file, uint64_t size) : file_(file), size_(size) {}
    ~OggPageSource() { Close(); }
    OggPageSource(const OggPageSource&) = delete;
    OggPageSource& operator=(const OggPageSource&) = delete;

    // As fread, fseeko and ftello on the file.
    size_t Read(void* ptr, size_t size, size_t count);
    int Seek(int64_t offset, int whence);
    int64_t Tell() const { return static_cast<int64_t>(pos_); }
    bool Error() const { return file_ == nullptr || std::ferror(file_) != 0; }
    // fclose's result; 0 when already closed.
    int Close();

private:
    bool PastPlainBudgets() const;
    void MapPages();

    FILE* file_;
    uint64_t size_;
    uint64_t pos_ = 0;
    uint64_t bytesRead_ = 0;
    uint64_t seenEnd_ = 0;  // past the last byte read
    uint64_t captures_ = 0;
    bool mapped_ = false;
    OggPageMap pages_;
};

}  // namespace adec::xiph
