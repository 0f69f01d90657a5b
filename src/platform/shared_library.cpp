// Loading a library on first use with the dynamic linker (dlopen).
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace corvid {

Result<SharedLibrary> SharedLibrary::load(const std::string &file_name) {
    // Only a bare file name: the library comes from the system's library
    // folders, never from a path relative to wherever the program runs.
    if (file_name.empty() || file_name.find('/') != std::string::npos)
        return fail(ErrorKind::invalid_input, "Not a library name: " + file_name);
    void *handle = ::dlopen(file_name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *why = ::dlerror();
        return fail(ErrorKind::not_found,
                    "The library " + file_name + " could not be loaded" + (why ? std::string(": ") + why : ""));
    }
    return SharedLibrary(handle, file_name);
}

Result<void *> SharedLibrary::symbol(const char *name) const {
    ::dlerror();
    void *address = ::dlsym(handle_, name);
    if (address == nullptr)
        return fail(ErrorKind::not_found, "The library " + file_name_ + " has no " + std::string(name));
    return address;
}

}  // namespace corvid
