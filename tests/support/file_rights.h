// Makes file-mode checks bite in tests that run as root: while a
// ScopedFileRights lives, the calling thread works without the capabilities
// that override file modes, so a folder made read-only really is read-only.
// Does nothing for an ordinary user.
#pragma once

namespace corvid::test {

class ScopedFileRights {
public:
    ScopedFileRights();
    ~ScopedFileRights();
    ScopedFileRights(const ScopedFileRights &) = delete;
    ScopedFileRights &operator=(const ScopedFileRights &) = delete;

private:
    bool dropped_ = false;
};

}  // namespace corvid::test
