#pragma once
// Small file helpers over stdio.
#include <cstdio>

namespace adec::util {

// Closes a stdio stream when it goes out of scope.
struct FileCloser {
    void operator()(FILE* f) const {
        if (f != nullptr) std::fclose(f);
    }
};

}  // namespace adec::util
