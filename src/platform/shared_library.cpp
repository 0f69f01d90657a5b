// Loading a library on first use with the dynamic linker (dlopen).
#include "platform/shared_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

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

namespace {

[[noreturn]] void exit_without_library(const std::string &why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::fflush(stderr);
    std::_Exit(127);
}

}  // namespace

SharedLibrary SharedLibrary::load_or_exit(const std::string &file_name) {
    auto loaded = load(file_name);
    if (!loaded) exit_without_library(loaded.error());
    return std::move(loaded).value();
}

void *SharedLibrary::symbol_or_exit(const char *name) const {
    auto address = symbol(name);
    if (!address) exit_without_library(address.error());
    return *address;
}

}  // namespace corvid
