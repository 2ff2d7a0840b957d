// Memory that an encoding thread keeps from one segment or block to the
// next: memory new to the process costs a page fault per 4 KB when it is
// first touched, a tenth of the normal level's time when each segment took
// fresh megabytes.
//
// Each kind of scratch is held through a plain pointer per thread, made on
// first use and freed by release_thread_scratch(), which a thread calls
// before it ends.  An object with a destructor in thread-local storage
// would be destroyed as the thread exits, and MinGW-w64's threads do that
// after they have freed the storage the object lives in (dosfx.exe then
// crashes in a worker's exit, now and then, under load).  A plain pointer
// has nothing to destroy.
#pragma once

#include <cstdlib>

namespace lh5 {

namespace scratch_detail {
inline constexpr int most_kinds = 16;
inline thread_local void (*releases[most_kinds])() = {};
inline thread_local int kinds = 0;

template <typename T>
struct Held {
    static inline thread_local T* scratch = nullptr;
    static void release() {
        delete scratch;
        scratch = nullptr;
    }
};
}  // namespace scratch_detail

// This thread's scratch of type T (each type is one scratch: wrap a plain
// vector in a struct of its own), value-initialised when first asked for.
template <typename T>
T& thread_scratch() {
    T*& held = scratch_detail::Held<T>::scratch;
    if (held == nullptr) {
        if (scratch_detail::kinds == scratch_detail::most_kinds) std::abort();
        held = new T();
        scratch_detail::releases[scratch_detail::kinds++] = &scratch_detail::Held<T>::release;
    }
    return *held;
}

// Frees every scratch this thread holds; asking again makes it anew.
inline void release_thread_scratch() {
    while (scratch_detail::kinds > 0) scratch_detail::releases[--scratch_detail::kinds]();
}

}  // namespace lh5
