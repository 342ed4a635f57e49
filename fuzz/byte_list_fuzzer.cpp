// The byte list driven by a script of operations, checked against a plain vector.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "util/byte_list.h"

namespace {

using namespace adec::util;

// Deals the input out as operation codes, numbers and payload bytes. Past the end it supplies
// zeros, so an operation begun on the last byte still completes.
class Script {
public:
    Script(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool done() const { return pos_ >= size_; }
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    // The range is -64 to 65471, and an exhausted script gives -64.
    int32_t Small() { return static_cast<int32_t>(Byte() | (Byte() << 8)) - 64; }  // sometimes negative
    std::vector<uint8_t> Bytes(int32_t n) {
        std::vector<uint8_t> out(n > 0 ? static_cast<size_t>(n) : 0);
        for (auto& b : out) b = Byte();
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// The expected state of the list. Its position stays between 0 and size(), both included.
struct Model {
    std::vector<uint8_t> bytes;
    int32_t position = 0;
    int32_t size() const { return static_cast<int32_t>(bytes.size()); }
    // How many bytes a read of n should yield: with 10 bytes and position 8, asking for 5 gives 2.
    int32_t Readable(int32_t n) const {
        if (n <= 0 || position >= size()) return 0;
        return std::min(n, size() - position);
    }
};

void Append(TByteList* list, Model& m, Script& s) {
    const int32_t n = s.Small();
    const auto bytes = s.Bytes(n);
    const int32_t r = ByteListAppend(list, bytes.data(), n);
    // A negative count must be refused with nothing changed; zero is accepted and still moves the
    // position to the end.
    if (n < 0) {
        ADEC_FUZZ_CHECK(r == 0);
        return;
    }
    ADEC_FUZZ_CHECK(r == n);
    m.bytes.insert(m.bytes.end(), bytes.begin(), bytes.end());
    m.position = m.size();
}

void Seek(TByteList* list, Model& m, Script& s) {
    const int32_t p = s.Small();
    // Seeking to the size itself is refused, although reads and appends can leave the position
    // there.
    const bool inside = p >= 0 && p < m.size();
    ADEC_FUZZ_CHECK(ByteListSeek(list, p) == (inside ? 1 : 0));
    if (inside) m.position = p;
}

void Read(TByteList* list, Model& m, Script& s) {
    const int32_t n = s.Small();
    const int32_t expect = m.Readable(n);
    // The spare byte gives data() real storage even when nothing is expected.
    std::vector<uint8_t> got(static_cast<size_t>(expect) + 1);
    ADEC_FUZZ_CHECK(ByteListRead(list, got.data(), n) == expect);
    ADEC_FUZZ_CHECK(std::equal(got.begin(), got.begin() + expect, m.bytes.begin() + m.position));
    m.position += expect;
}

void WriteAt(TByteList* list, Model& m, Script& s) {
    const int32_t n = s.Small();
    const auto bytes = s.Bytes(n);
    const int32_t r = ByteListWriteAt(list, bytes.data(), n);
    if (n < 0) {
        ADEC_FUZZ_CHECK(r == 0);
        return;
    }
    ADEC_FUZZ_CHECK(r == n);
    const size_t end = static_cast<size_t>(m.position) + bytes.size();
    // A write overwrites first and then extends: 5 bytes at position 8 of 10 end at 13. The resize
    // must come before the copy, which needs the room.
    if (end > m.bytes.size()) m.bytes.resize(end);
    std::copy(bytes.begin(), bytes.end(), m.bytes.begin() + m.position);
    m.position = static_cast<int32_t>(end);
}

void AppendFromFile(TByteList* list, Model& m, Script& s) {
    const int32_t n = s.Small();
    auto bytes = s.Bytes(s.Byte());  // the stream may hold fewer bytes than asked for
    FILE* f = fmemopen(bytes.empty() ? nullptr : bytes.data(), bytes.size(), "rb");
    // No stream, for instance where an empty buffer is refused, means no operation, so list and
    // model still agree.
    if (f == nullptr) return;
    // The result is not checked here; a wrong count shows up in the size and position comparison
    // after the operation.
    ByteListAppendFromFile(list, f, n);
    std::fclose(f);
    if (n < 0) return;
    const size_t got = std::min(bytes.size(), static_cast<size_t>(n));
    m.bytes.insert(m.bytes.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(got));
    m.position = m.size();
}

void WriteToFile(TByteList* list, Model& m, Script& s) {
    const int32_t n = s.Small();
    const int32_t expect = m.Readable(n);
    char* text = nullptr;
    size_t length = 0;
    FILE* f = open_memstream(&text, &length);
    if (f == nullptr) return;
    ADEC_FUZZ_CHECK(ByteListWriteToFile(list, f, n) == expect);
    // Closing flushes the stream and settles `text` and `length`, so it must come before either is
    // used.
    std::fclose(f);
    ADEC_FUZZ_CHECK(length == static_cast<size_t>(expect));
    const auto* written = reinterpret_cast<const uint8_t*>(text);  // char may be signed
    ADEC_FUZZ_CHECK(std::equal(written, written + length, m.bytes.begin() + m.position));
    std::free(text);
    m.position += expect;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Script script(data, size);
    ScopedByteList list;
    Model model;
    // Each round consumes at least its operation byte, so the script runs out.
    while (!script.done()) {
        switch (script.Byte() % 6) {
            case 0: Append(list.get(), model, script); break;
            case 1: Seek(list.get(), model, script); break;
            case 2: Read(list.get(), model, script); break;
            case 3: WriteAt(list.get(), model, script); break;
            case 4: AppendFromFile(list.get(), model, script); break;
            default: WriteToFile(list.get(), model, script); break;
        }
        // Compared after every operation, so a mismatch stops at the step that caused it. Contents
        // are compared in Read, in WriteToFile and once more at the end.
        ADEC_FUZZ_CHECK(ByteListSize(list.get()) == model.size());
        ADEC_FUZZ_CHECK(list.get()->position == model.position);
    }
    std::vector<uint8_t> all(model.bytes.size() + 1);
    // An empty list refuses a seek to 0, so the final comparison runs only when there are bytes to
    // compare.
    if (ByteListSeek(list.get(), 0)) {
        ADEC_FUZZ_CHECK(ByteListRead(list.get(), all.data(), model.size()) == model.size());
        ADEC_FUZZ_CHECK(std::equal(model.bytes.begin(), model.bytes.end(), all.begin()));
    }
    return 0;
}
