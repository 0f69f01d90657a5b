// What the settings and data windows' headless tests share: the interface
// language set for one test, and file dialogs that record what they were
// asked and give a fixed answer.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "base/text.h"
#include "platform/desktop_commands.h"

namespace corvid::test {

// Sets the interface language for its lifetime.
struct Language {
    explicit Language(bool english) : was(is_english()) { set_english(english); }
    ~Language() { set_english(was); }
    bool was;
};

struct FakeSave : SaveDialog {
    std::optional<std::filesystem::path> answer;
    std::vector<SaveFileRequest> asked;
    Result<std::optional<std::filesystem::path>> ask(const SaveFileRequest &r) override {
        asked.push_back(r);
        return answer;
    }
};

struct FakeOpen : OpenFilesDialog {
    std::vector<std::filesystem::path> answer;
    std::vector<OpenFilesRequest> asked;
    std::vector<std::filesystem::path> ask(const OpenFilesRequest &r) override {
        asked.push_back(r);
        return answer;
    }
};

struct FakeFolder : FolderDialog {
    std::optional<std::filesystem::path> answer;
    int asked = 0;
    Result<std::optional<std::filesystem::path>> ask() override {
        ++asked;
        return answer;
    }
};

}  // namespace corvid::test
