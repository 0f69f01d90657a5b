// Linux has no roaming or local application-data folders of the Windows kind.
#include "platform/app_data.h"

namespace corvid {

std::vector<std::filesystem::path> windows_app_data_dirs() { return {}; }

}  // namespace corvid
