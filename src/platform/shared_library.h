// Libraries loaded on first use instead of at start: a program that never
// needs one (a search from the companion, say) does not pay for mapping it
// and its own dependencies. A library once loaded stays for the life of the
// process.
#pragma once

#include <string>

#include "base/result.h"

namespace corvid {

class SharedLibrary {
public:
    // Loads the library by its file name (for example "libcurl.so.4"),
    // searched as the system's dynamic linker searches; an error (not_found)
    // naming it when it cannot be loaded.
    static Result<SharedLibrary> load(const std::string &file_name);

    // The address of `name` in the library; an error (not_found) when the
    // library has no such symbol.
    Result<void *> symbol(const char *name) const;

    // For a library the program cannot go on without (its functions are
    // called by their own names, each forwarded on first use): load() and
    // symbol(), where a library or function missing ends the process as the
    // system's loader ends a program whose library is missing, with the
    // error on standard error and exit status 127.
    static SharedLibrary load_or_exit(const std::string &file_name);
    void *symbol_or_exit(const char *name) const;

    // Fills the function pointer `fn` with the library's `name`.
    template <class Fn>
    Result<void> bind(Fn &fn, const char *name) const {
        CORVID_TRY(void *address, symbol(name));
        fn = reinterpret_cast<Fn>(address);
        return ok();
    }

private:
    SharedLibrary(void *handle, std::string file_name) : handle_(handle), file_name_(std::move(file_name)) {}
    void *handle_ = nullptr;
    std::string file_name_;
};

}  // namespace corvid
