// Dropping and restoring CAP_DAC_OVERRIDE / CAP_DAC_READ_SEARCH / CAP_FOWNER
// in the effective set of the calling thread.
#include "support/file_rights.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace corvid::test {
namespace {

// Clears three capability bits from the thread's effective set on construction and puts them back
// on destruction, with dropped_ linking the two. The bits are numbers 1, 2 and 3, so the mask is
// 14 and only data[0] matters.
constexpr unsigned kOverrides =
    (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

bool get_caps(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct hdr{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &hdr, data) == 0;
}

bool set_caps(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct hdr{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &hdr, data) == 0;
}

}  // namespace

ScopedFileRights::ScopedFileRights() {
    __user_cap_data_struct data[2]{};
    if (!get_caps(data) || (data[0].effective & kOverrides) == 0) return;
    // The permitted set stays untouched, which is what lets the destructor raise the bits again.
    data[0].effective &= ~kOverrides;
    dropped_ = set_caps(data);
}

ScopedFileRights::~ScopedFileRights() {
    if (!dropped_) return;
    __user_cap_data_struct data[2]{};
    if (!get_caps(data)) return;
    data[0].effective |= kOverrides & data[0].permitted;
    (void)set_caps(data);
}

}  // namespace corvid::test
