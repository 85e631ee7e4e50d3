// Replaces every global operator new and delete of a test program with ones over malloc and free that
// tell testing_support::CountAllocation of each allocation, so a test can show that a path allocates
// nothing. The including file defines CountAllocation; include this in one file of a program only.
//
// The whole set is replaced (plain, nothrow, array, sized and aligned), so that an allocation through
// any form is counted and every delete meets memory of its own allocator: a form left to the standard
// library would pair its new with this free, which AddressSanitizer reports as a mismatch (GoogleTest's
// std::stable_sort takes its buffer from the nothrow new).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace testing_support {
void CountAllocation() noexcept;

inline void* CountedAllocate(std::size_t size) noexcept {
    CountAllocation();
    return std::malloc(size == 0 ? 1 : size);
}

// aligned_alloc wants a size that is a multiple of the alignment.
inline void* CountedAllocateAligned(std::size_t size, std::align_val_t alignment) noexcept {
    CountAllocation();
    const auto align = static_cast<std::size_t>(alignment);
    const std::size_t rounded = (size == 0 ? align : (size + align - 1) / align * align);
    return rounded < size ? nullptr : std::aligned_alloc(align, rounded);
}

inline void* OrThrow(void* p) {
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
}  // namespace testing_support

// GCC cannot see that these replacements pair malloc with free, and warns.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
    return testing_support::OrThrow(testing_support::CountedAllocate(size));
}
void* operator new[](std::size_t size) {
    return testing_support::OrThrow(testing_support::CountedAllocate(size));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return testing_support::CountedAllocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return testing_support::CountedAllocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return testing_support::OrThrow(testing_support::CountedAllocateAligned(size, alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return testing_support::OrThrow(testing_support::CountedAllocateAligned(size, alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return testing_support::CountedAllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return testing_support::CountedAllocateAligned(size, alignment);
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
