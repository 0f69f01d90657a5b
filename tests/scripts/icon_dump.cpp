// Writes the drawn icon's bytes at several sizes, with and without the badge,
// to standard output; icon_builds.py compares them across builds.
#include <cstdio>

#include "platform/app_icon.h"

int main() {
    for (unsigned n : {16u, 20u, 21u, 32u, 64u})
        for (bool badge : {false, true}) {
            const auto px = corvid::draw_app_icon(n, badge);
            std::fwrite(px.data(), 1, px.size(), stdout);
        }
    return 0;
}
