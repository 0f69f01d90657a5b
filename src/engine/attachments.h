// Attachments and message export: exporting messages as EML files, opening
// an attachment with the user's default program, saving one attachment and
// saving all of a message's attachments. Each operation returns at once and
// runs as a fetch_body_task whose blocking job writes the files; results and
// failures arrive as Info and Error events. Every attachment is scanned in
// memory before it reaches the disk; one the scanner flags is never written.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "engine/shared.h"

namespace corvid {

// The file-name endings of types that run code or start programs when
// opened: the engine never hands such a file to the desktop to open (the
// user may still save it). Compared ignoring ASCII letter case.
inline constexpr auto kLaunchRefusedEndings = std::to_array<std::string_view>({
    ".desktop", ".sh",     ".bash",  ".zsh",  ".csh",   ".ksh",   ".fish",     ".command", ".run",  ".bin",
    ".appimage", ".flatpak", ".flatpakref", ".snap", ".deb", ".rpm", ".elf", ".so",  ".out",  ".py",
    ".pyc",     ".pl",     ".rb",    ".php",  ".js",    ".jse",   ".mjs",      ".jar",     ".exe",  ".com",
    ".bat",     ".cmd",    ".msi",   ".scr",  ".pif",   ".cpl",   ".lnk",      ".vbs",     ".vbe",  ".wsf",
    ".ps1",     ".hta",    ".reg",   ".application", ".url", ".service", ".iso", ".img"});

// True when the attachment must not be opened directly: its name, or the
// name it is saved under (safe_file_name), ends with one of
// kLaunchRefusedEndings, or its bytes begin as a program does (an ELF or PE
// header, or "#!").
bool launch_refused(std::string_view name, std::string_view bytes);
// Whether the window asks before opening an attachment of this name: the
// text after its last "." (the whole name when it has none), lower-cased,
// is one of kLaunchRefusedEndings ("cmd" asks, "notes" and "a.tar.gz" do not).
bool asks_before_opening(std::string_view name);
// The notice for such a file: "{}: {}" with its name and the reason.
std::string launch_refused_text(std::string_view name);
// "Attachment not found" in the interface language.
std::string attachment_not_found_text();

// `folder`/`name` when nothing exists there, else the first free
// "{stem} ({n}){ext}" for n from 2 to 9999; the plain path when all are taken.
std::filesystem::path unique_file_path(const std::filesystem::path &folder, std::string_view name);

// Exports the messages as "{subject}.eml" (or "message-{id}.eml") into
// `folder`, never over an existing file; sends "Exported to {folder}" at once.
void export_messages(Engine &engine, std::vector<int64_t> ids, std::filesystem::path folder);
// Writes attachment `index` into the user's private folder for opened files
// (a sub-folder per message) and asks the desktop to open it; executable and
// launcher types are refused unless the user `confirmed` opening this one
// (the scan runs either way).
void open_attachment(Engine &engine, int64_t id, uint64_t index, bool confirmed = false);
// Writes attachment `index` to exactly `target`, replacing a file there with
// `replace`, else only while that name is free (a `duplicate` error notice
// otherwise); sends "Saved: {target}".
void save_attachment(Engine &engine, int64_t id, uint64_t index, std::filesystem::path target, bool replace = true);
// Writes every attachment into `folder` under free names; sends one
// "Files saved: {n} → {folder}" at the end.
void save_all_attachments(Engine &engine, int64_t id, std::filesystem::path folder);

}  // namespace corvid
