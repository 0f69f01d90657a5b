// The id a store call gave, whether it hands back the id itself, an optional
// id or a result: 0 when it gave none.
#pragma once

#include <cstdint>
#include <type_traits>

namespace corvid::test {

template <class T>
int64_t id_or_zero(const T &given) {
    if constexpr (std::is_integral_v<T>) {
        return given;
    } else {
        return given ? static_cast<int64_t>(*given) : 0;
    }
}

}  // namespace corvid::test
