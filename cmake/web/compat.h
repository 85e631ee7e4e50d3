// What the WebAssembly toolchain's C++ library lacks of C++20 and the project uses, forced into
// every C++ file of that build. Each piece stands only where the library has none of its own, and
// only in C++20 code (third-party code of the build may be of an older standard).
#pragma once

#if __cplusplus >= 202002L
#include <version>
#endif

#if __cplusplus >= 202002L && !defined(__cpp_lib_bit_cast)
#include <type_traits>

namespace std {
template <class To, class From>
    requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> &&
             is_trivially_copyable_v<From>)
constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
