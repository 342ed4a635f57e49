#pragma once
// Growable arrays of the indexer: the result lists of codes and small scratch vectors.
// The base owns the storage (C allocator, zero-filled) and the bookkeeping; the derived
// classes supply the element copy, which the base leaves empty.
#include <cstdlib>
#include <cstring>

namespace adec::indexer {

template <typename T>
class TMArray {
public:
    explicit TMArray(int capacity = 0) { TMArray::Init(capacity, 0); }
    virtual ~TMArray() { ReleaseStorage(); }  // never deleted through the base
    TMArray(const TMArray&) = delete;
    TMArray& operator=(const TMArray&) = delete;

    // Forgets the elements and, for a positive capacity, obtains fresh storage.
    virtual void Init(int capacity, int tag) {
        ReleaseStorage();
        tag_ = tag;
        count_ = 0;
        valid_ = 1;
        error_ = 0;
        reserved_ = 0;
        capacity_ = capacity;
        if (capacity > 0) {
            data_ = Obtain(capacity);
            end_ = data_;
            if (data_ == nullptr) error_ = 1;
        }
    }
    virtual void CopyItems(T* /*dst*/, const T* /*src*/, int /*n*/) {}

    // Enlarges the storage by `extra` elements, keeping those in use.
    bool Grow(int extra) {
        T* fresh = Obtain(capacity_ + extra);
        if (fresh == nullptr) {
            error_ = 1;
            return false;
        }
        if (data_ != nullptr) CopyItems(fresh, data_, count_);
        std::free(data_);
        capacity_ += extra;
        data_ = fresh;
        end_ = data_ + count_;
        return error_ == 0;
    }

    bool Append(const T* src, int n) { return AppendWithStep(src, n, n + 10); }
    // Appends (code, position); the storage grows by 12 elements when full.
    bool AppendPair(T first, T second) {
        const T pair[2] = {first, second};
        return AppendWithStep(pair, 2, 12);
    }

    T* ItemAt(int i) const { return i >= 0 && i < count_ ? data_ + i : nullptr; }
    // Empties the list but keeps its storage.
    void Clear() {
        count_ = 0;
        end_ = data_;
        valid_ = 1;
        error_ = 0;
        reserved_ = 0;
    }

    int Count() const { return count_; }
    int Capacity() const { return capacity_; }
    const T* Data() const { return data_; }
    bool Failed() const { return error_ != 0; }
    int Tag() const { return tag_; }

private:
    static T* Obtain(int n) { return n > 0 ? static_cast<T*>(std::calloc(static_cast<size_t>(n), sizeof(T))) : nullptr; }
    void ReleaseStorage() {
        std::free(data_);
        data_ = end_ = nullptr;
    }
    bool AppendWithStep(const T* src, int n, int step) {
        if (n < 0) return false;
        if (count_ + n > capacity_ && !Grow(step)) return false;
        if (count_ + n > capacity_) return false;  // the step did not make room (n < 0 cannot happen)
        CopyItems(end_, src, n);
        count_ += n;
        end_ = data_ + count_;
        return error_ == 0;
    }

    unsigned char valid_ = 0;
    unsigned char error_ = 0;
    int tag_ = 0;
    int count_ = 0;
    T* data_ = nullptr;
    T* end_ = nullptr;
    int reserved_ = 0;
    int capacity_ = 0;
};

template <typename T>
class TCopyingArray : public TMArray<T> {
public:
    explicit TCopyingArray(int capacity = 0) : TMArray<T>(capacity) {}
    void CopyItems(T* dst, const T* src, int n) override {
        if (n > 0) std::memcpy(dst, src, static_cast<size_t>(n) * sizeof(T));
    }
};

class TMyIntvec : public TCopyingArray<int> {
public:
    explicit TMyIntvec(int capacity = 0) : TCopyingArray<int>(capacity) {}
};

}  // namespace adec::indexer
