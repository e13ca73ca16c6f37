// A growable byte buffer that keeps its memory between uses, for encoding and reading frames
// without allocating per value. One thread at a time.
#pragma once

#include <QByteArrayView>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace remote {

class ByteBuffer {
public:
    ByteBuffer() = default;
    ByteBuffer(ByteBuffer&&) noexcept = default;
    ByteBuffer& operator=(ByteBuffer&&) noexcept = default;

    char* data() { return data_.get(); }
    const char* data() const { return data_.get(); }
    qsizetype size() const { return size_; }
    qsizetype capacity() const { return capacity_; }
    QByteArrayView view() const { return QByteArrayView(data_.get(), size_); }
    QByteArrayView view(qsizetype from) const { return view().sliced(from); }

    // Keeps the memory for the next use.
    void clear() { size_ = 0; }
    void resize(qsizetype size) {
        reserve(size);
        size_ = size;
    }
    void reserve(qsizetype capacity) {
        if (capacity > capacity_)
            reallocate(capacity);
    }
    // Appends n bytes and returns where they go.
    char* grow(qsizetype n) {
        if (size_ + n > capacity_)
            reallocate(std::max(size_ + n, capacity_ * 2));
        char* at = data_.get() + size_;
        size_ += n;
        return at;
    }
    void append(const void* bytes, qsizetype n) {
        if (n > 0)
            std::memcpy(grow(n), bytes, static_cast<size_t>(n));
    }
    void append(QByteArrayView bytes) { append(bytes.data(), bytes.size()); }
    void appendByte(unsigned char byte) { *grow(1) = static_cast<char>(byte); }
    // Gives memory back after an unusually large use, so that an idle connection stays small.
    void shrinkTo(qsizetype keep) {
        if (capacity_ > keep && size_ <= keep)
            reallocate(keep);
    }

private:
    struct Free {
        void operator()(char* p) const { std::free(p); }
    };
    void reallocate(qsizetype capacity) {
        capacity = std::max<qsizetype>(capacity, 64);
        char* moved = static_cast<char*>(std::realloc(data_.get(), static_cast<size_t>(capacity)));
        if (!moved)
            throw std::bad_alloc();
        (void)data_.release();
        data_.reset(moved);
        capacity_ = capacity;
    }

    std::unique_ptr<char, Free> data_;
    qsizetype size_ = 0;
    qsizetype capacity_ = 0;
};

} // namespace remote
