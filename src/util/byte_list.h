#pragma once
// A growable in-memory byte stream: a singly linked list of heap chunks with a
// total size and one read/write position. Appending is O(1) per chunk.
#include <cstdint>
#include <cstdio>

namespace adec::util {

struct TByteChunk {
    uint8_t* data;
    int32_t size;
    int32_t offset;  // list position of the chunk's first byte
    TByteChunk* next;
};

struct TByteList {
    TByteChunk* head;
    TByteChunk* tail;
    int32_t size;
    int32_t position;
};

void ByteListInit(TByteList* list);
int32_t ByteListSize(const TByteList* list);
// 1 and position = p when 0 <= p < size; otherwise 0 and the position is kept.
int ByteListSeek(TByteList* list, int32_t p);
// Appends a copy of n bytes as one chunk; returns n, or 0 when nothing could be appended.
int32_t ByteListAppend(TByteList* list, const void* bytes, int32_t n);
// Appends one chunk of up to n bytes read from the stream; the count actually read is kept.
void ByteListAppendFromFile(TByteList* list, FILE* stream, int32_t n);
int32_t ByteListRead(TByteList* list, void* dst, int32_t n);
int32_t ByteListWriteToFile(TByteList* list, FILE* stream, int32_t n);
// Overwrites n bytes at the position, growing the list past its end if needed;
// the list becomes one chunk. Returns n, or 0 when memory ran out (list unchanged).
int32_t ByteListWriteAt(TByteList* list, const void* bytes, int32_t n);
void ByteListClear(TByteList* list);

// Owns a list for the length of a scope.
class ScopedByteList {
public:
    ScopedByteList() { ByteListInit(&list_); }
    ~ScopedByteList() { ByteListClear(&list_); }
    ScopedByteList(const ScopedByteList&) = delete;
    ScopedByteList& operator=(const ScopedByteList&) = delete;
    TByteList* get() { return &list_; }

private:
    TByteList list_;
};

}  // namespace adec::util
