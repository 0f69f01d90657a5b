// A visitor made of lambdas, one per alternative of a std::variant:
// std::visit(Overload{[](const A &) {...}, [](const B &) {...}}, v).
#pragma once

namespace corvid {

template <class... F>
struct Overload : F... {
    using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace corvid
