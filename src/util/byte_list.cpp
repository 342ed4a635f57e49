#include "util/byte_list.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace adec::util {
namespace {

TByteChunk* ChunkAt(const TByteList* list, int32_t p) {
    for (TByteChunk* c = list->head; c != nullptr; c = c->next) {
        if (c->offset <= p && p < c->offset + c->size) return c;
    }
    return nullptr;
}

// Links a new chunk of n bytes (uninitialised) at the tail; nullptr when memory ran out.
TByteChunk* AddChunk(TByteList* list, int32_t n) {
    if (n < 0 || list->size > std::numeric_limits<int32_t>::max() - n) return nullptr;
    auto* chunk = static_cast<TByteChunk*>(std::malloc(sizeof(TByteChunk)));
    if (chunk == nullptr) return nullptr;
    chunk->data = static_cast<uint8_t*>(std::malloc(n > 0 ? static_cast<size_t>(n) : 1));
    if (chunk->data == nullptr) {
        std::free(chunk);
        return nullptr;
    }
    chunk->size = n;
    chunk->offset = list->tail != nullptr ? list->tail->offset + list->tail->size : 0;
    chunk->next = nullptr;
    if (list->tail != nullptr) {
        list->tail->next = chunk;
    } else {
        list->head = chunk;
    }
    list->tail = chunk;
    list->size += n;
    list->position = list->size;
    return chunk;
}

// Walks from the position, handing each piece to sink; returns the bytes handed over.
template <typename Sink>
int32_t Walk(TByteList* list, int32_t n, Sink sink) {
    if (n <= 0 || list->position < 0 || list->position >= list->size) return 0;
    TByteChunk* chunk = ChunkAt(list, list->position);
    int32_t done = 0;
    int32_t start = chunk != nullptr ? list->position - chunk->offset : 0;
    while (chunk != nullptr && done < n) {
        int32_t piece = std::min(n - done, chunk->size - start);
        if (piece <= 0) {  // an empty chunk (a zero-byte append or short read) holds nothing
            chunk = chunk->next;
            start = 0;
            continue;
        }
        int32_t taken = sink(chunk->data + start, piece, done);
        done += taken;
        list->position += taken;
        if (taken < piece) break;
        chunk = chunk->next;
        start = 0;
    }
    return done;
}

}  // namespace

void ByteListInit(TByteList* list) {
    list->head = nullptr;
    list->tail = nullptr;
    list->size = 0;
    list->position = 0;
}

int32_t ByteListSize(const TByteList* list) { return list->size; }

int ByteListSeek(TByteList* list, int32_t p) {
    if (p < 0 || p >= list->size) return 0;
    list->position = p;
    return 1;
}

int32_t ByteListAppend(TByteList* list, const void* bytes, int32_t n) {
    TByteChunk* chunk = AddChunk(list, n);
    if (chunk == nullptr) return 0;
    if (n > 0) std::memcpy(chunk->data, bytes, static_cast<size_t>(n));
    return n;
}

void ByteListAppendFromFile(TByteList* list, FILE* stream, int32_t n) {
    if (n < 0) return;
    TByteChunk* chunk = AddChunk(list, n);
    if (chunk == nullptr) return;
    auto got = static_cast<int32_t>(std::fread(chunk->data, 1, static_cast<size_t>(n), stream));
    chunk->size = got;
    list->size -= n - got;
    list->position = list->size;
}

int32_t ByteListRead(TByteList* list, void* dst, int32_t n) {
    auto* out = static_cast<uint8_t*>(dst);
    return Walk(list, n, [out](const uint8_t* src, int32_t piece, int32_t done) {
        std::memcpy(out + done, src, static_cast<size_t>(piece));
        return piece;
    });
}

int32_t ByteListWriteToFile(TByteList* list, FILE* stream, int32_t n) {
    return Walk(list, n, [stream](const uint8_t* src, int32_t piece, int32_t) {
        return static_cast<int32_t>(std::fwrite(src, 1, static_cast<size_t>(piece), stream));
    });
}

int32_t ByteListWriteAt(TByteList* list, const void* bytes, int32_t n) {
    if (n < 0) return 0;
    const int32_t p = list->position;
    const int32_t oldSize = list->size;
    if (p > std::numeric_limits<int32_t>::max() - n) return 0;
    const int32_t end = p + n;
    const int32_t newSize = std::max(oldSize, end);
    auto* buffer = static_cast<uint8_t*>(std::malloc(newSize > 0 ? static_cast<size_t>(newSize) : 1));
    if (buffer == nullptr) return 0;
    list->position = 0;
    ByteListRead(list, buffer, p);
    if (n > 0) std::memcpy(buffer + p, bytes, static_cast<size_t>(n));
    if (oldSize > end) {
        list->position = end;
        ByteListRead(list, buffer + end, oldSize - end);
    }
    TByteList rebuilt;
    ByteListInit(&rebuilt);
    if (ByteListAppend(&rebuilt, buffer, newSize) != newSize) {
        std::free(buffer);
        list->position = p;
        return 0;
    }
    std::free(buffer);
    ByteListClear(list);
    *list = rebuilt;
    list->position = end;
    return n;
}

void ByteListClear(TByteList* list) {
    TByteChunk* chunk = list->head;
    while (chunk != nullptr) {
        TByteChunk* next = chunk->next;
        std::free(chunk->data);
        std::free(chunk);
        chunk = next;
    }
    ByteListInit(list);
}

}  // namespace adec::util
