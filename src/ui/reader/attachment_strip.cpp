// The attachment strip: chips, their tooltip, the preparation of drag files,
// the drag out, the click (with the question for program types), the save
// menu and "Save all…".
#include "ui/reader/attachment_strip.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "base/text.h"
#include "base/utf8.h"
#include "engine/attachments.h"
#include "mime/extract_attachment.h"
#include "mime/text_utils.h"
#include "platform/antivirus.h"
#include "platform/known_folders.h"
#include "platform/safe_files.h"
#include "platform/shell_open.h"
#include "store/log.h"
#include "ui/app/notices.h"
#include "ui/kit/drawn_text.h"
#include "ui/kit/keyboard_focus.h"
#include "ui/kit/menus.h"
#include "ui/kit/size_text.h"
#include "ui/kit/theme.h"
#include "ui/reader/reader_body.h"

namespace corvid {
namespace {

namespace fs = std::filesystem;

constexpr char32_t kIconAttachment = 0xE723;
constexpr float kChipRounding = 14;

// What a chip reported in one frame.
struct ChipInput {
    bool clicked = false;       // a click without a drag, or the keyboard's activation
    bool hovered = false;
    bool drag_started = false;  // the press on it became a drag in this frame
};

// One chip: the toolkit's button colours in a pill; the press senses clicks
// and drags. The drag is the toolkit's own measure (the drag threshold from
// the press), also when the button came up in the same frame.
ChipInput chip(App &app, const std::string &label) {
    const ImGuiStyle &style = ImGui::GetStyle();
    const ImVec2 ext = measure_text(nullptr, 0, label);
    const ImVec2 size(ext.x + style.FramePadding.x * 2 + 8, ext.y + style.FramePadding.y * 2);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ChipInput in;
    const bool released = ImGui::InvisibleButton("##chip", size);
    tab_stop();
    const bool focused = item_keyboard_focused();
    in.hovered = ImGui::IsItemHovered();
    const bool held = ImGui::IsItemActive();
    // The toolkit keeps the distance only while the button is down; a press
    // let go far away between two frames is measured from where it began.
    const ImGuiIO &io = ImGui::GetIO();
    const ImVec2 moved(io.MousePos.x - io.MouseClickedPos[0].x, io.MousePos.y - io.MouseClickedPos[0].y);
    const float distance = std::max(io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Left], moved.x * moved.x + moved.y * moved.y);
    // Only the pointer drags: a chip held by Space or Enter stays where it is.
    const bool pointer = io.MouseDown[ImGuiMouseButton_Left] || io.MouseReleased[ImGuiMouseButton_Left];
    if (pointer && (held || ImGui::IsItemDeactivated()) && distance >= io.MouseDragThreshold * io.MouseDragThreshold &&
        !app.chip_drag_served) {
        in.drag_started = true;
        app.chip_drag_served = true;
    }
    in.clicked = !in.drag_started && clicked_without_drag(released);
    const ImVec2 end(at.x + size.x, at.y + size.y);
    const ImGuiCol fill = held && in.hovered ? ImGuiCol_ButtonActive
                          : in.hovered       ? ImGuiCol_ButtonHovered
                                             : ImGuiCol_Button;
    ImDrawList *d = ImGui::GetWindowDrawList();
    d->AddRectFilled(at, end, ImGui::GetColorU32(fill), kChipRounding);
    const Rgba colour = text_colour();
    paint_text(d, nullptr, 0, ImVec2(at.x + size.x / 2, at.y + size.y / 2), colour, label, TextAnchor::Centre);
    if (focused) paint_focus_ring(ring_around(ImRect(at, end)), kChipRounding + 3);
    if (drawn_text_logging()) record_drawn_text({label, kIconAttachment, at, end, colour, true, true});
    return in;
}

// Opens the attachment, or asks first when its name is of a type that runs
// a program. The cleaned name is tested too: that is the name written to
// disk ("run.exe." loses its last dot there).
void open_or_ask(App &app, const std::string &name, int64_t id, uint64_t index) {
    if (asks_before_opening(name) || asks_before_opening(safe_file_name(name))) {
        app.dialogs.confirm = confirm::OpenExecutable{name, id, index};
    } else {
        app.engine->open_attachment(id, index, false);
    }
}

// The drag of a chip that began in this frame.
void drag_out(App &app, int64_t id, uint64_t index) {
    const auto found = app.drag_out_files.find({id, index});
    if (found == app.drag_out_files.end() || !found->second) {
        push_toast_text(app,
                        tr("Файлът не може да се подготви (антивирусът го спря или писмото не е изтеглено).",
                           "The file could not be prepared (blocked by the antivirus or not downloaded)."),
                        true);
        return;
    }
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        push_toast_text(app, tr("Задръж бутона на мишката и влачи отново.", "Hold the mouse button and drag again."),
                        false);
        return;
    }
    const bool taken = app.drag_files_out && app.drag_files_out({*found->second});
    write_log(fmt::format("drag out result: {}", taken));
}

// The path as the log line shows it: in double quotes, backslashes and
// quotes escaped.
std::string quoted_path(const fs::path &path) {
    std::string out = "\"";
    for (char c : path.string()) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::string attachment_chip_label(const AttachmentInfo &attachment) {
    return fmt::format("{}  {}  \u00B7  {}", utf8_of(kIconAttachment), attachment_file_name(attachment.name),
                       size_text(attachment.size));
}

std::string attachment_file_name(std::string_view name) {
    std::string cleaned = safe_file_name(name);
    // safe_file_name keeps 150 characters: past that the extension would be
    // lost, so the name is cleaned without it and the extension put back.
    const size_t dot = name.rfind('.');
    if (utf8_length(name) > 150 && dot != std::string_view::npos && dot != 0 && name.size() - dot > 1 &&
        name.size() - dot <= 32) {
        const std::string ext = safe_file_name(name.substr(dot));
        if (ext.starts_with('.') && !cleaned.ends_with(ext)) cleaned = safe_file_name(name.substr(0, dot)) + ext;
    }
    return fit_file_name(cleaned);
}

fs::path unique_download_path(const fs::path &folder, std::string_view name) {
    const std::string base = attachment_file_name(name);
    const auto taken = [](const fs::path &p) {
        std::error_code ec;
        return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
    };
    fs::path path = folder / base;
    // Each candidate keeps room for its number, so a name at the length limit
    // still gets a different candidate every time.
    for (int n = 1; taken(path); ++n) {
        const size_t room = kMaxFileNameBytes - fmt::format(" ({})", n).size();
        path = folder / numbered_name(fit_file_name(base, room), n);
    }
    return path;
}

std::optional<fs::path> prepare_drag_file(App &app, int64_t id, uint64_t index, std::string_view fallback_name) {
    const auto started = std::chrono::steady_clock::now();
    std::optional<fs::path> result;
    if (const std::optional<std::string> raw = app.engine->load_body(id)) {
        if (const auto part = extract_attachment(*raw, index)) {
            const auto &[name, bytes] = *part;
            // A threat gives no file; a file the scanner could not look at passes.
            if (!scan_with_antivirus(bytes, name).threat()) {
                const std::string file = attachment_file_name(name.empty() ? fallback_name : std::string_view(name));
                auto written = write_private_file(browser_files_root(), fmt::format("drag-{}-{}", id, index), file, bytes);
                if (written) result = std::move(*written);
            }
        }
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    write_log(fmt::format("attachment ready in {} ms: {}", ms,
                          result ? "Some(" + quoted_path(*result) + ")" : std::string("None")));
    app.drag_out_files[{id, index}] = result;
    return result;
}

void show_attachment_save_menu(App &app, const std::string &name, int64_t id, uint64_t index) {
    // Three rows without icons.
    MenuRowLook look;
    look.icon_column = false;
    if (menu_row("##to-downloads", tr("Запиши в Изтегляния", "Save to Downloads"), look)) {
        const std::optional<fs::path> folder = known_folder(KnownFolder::Downloads);
        if (!folder) {
            push_toast_text(app, tr("Папката за изтегляния не е известна.", "The Downloads folder is not known."), true);
            return;
        }
        fs::path path = unique_download_path(*folder, name);
        // Without replacing: a file that appears at that name before the
        // engine writes is kept, and the save ends in an error notice.
        app.engine->save_attachment(id, index, path, false);
        std::thread([path = std::move(path)] { reveal_when_saved(path); }).detach();
    }
    if (menu_row("##save-as", tr("Запиши като…", "Save as…"), look) && app.save_dialog) {
        if (auto path = ask_save_path(app, *app.save_dialog, SaveFileRequest{attachment_file_name(name), "", ""}))
            app.engine->save_attachment(id, index, std::move(*path), true);
    }
    // The same question as the chip's click: "Open" is no way around it.
    if (menu_row("##open", tr("Отвори", "Open"), look)) open_or_ask(app, name, id, index);
}

void show_attachments(App &app, const MessageView &view) {
    // A new press may start a drag again; not in the frame of the release,
    // which ends the drag that was served.
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left) && !ImGui::IsMouseReleased(ImGuiMouseButton_Left))
        app.chip_drag_served = false;
    const ImVec2 pointer = ImGui::GetIO().MousePos;
    if (app.chip_hover_waits_at && *app.chip_hover_waits_at != std::pair(pointer.x, pointer.y))
        app.chip_hover_waits_at.reset();
    RowFlow row;
    for (size_t i = 0; i < view.attachments.size(); ++i) {
        const AttachmentInfo &a = view.attachments[i];
        const std::string label = attachment_chip_label(a);
        row.next(measure_text(nullptr, 0, label).x + ImGui::GetStyle().FramePadding.x * 2 + 8);
        // Identities come from the list position, never from the name.
        ImGui::PushID(static_cast<int>(i));
        const ChipInput in = chip(app, label);
        {
            const ScopedMenuStyle menu_style;
            if (ImGui::BeginPopupContextItem("##chip-menu")) {
                show_attachment_save_menu(app, a.name, view.id, a.index);
                ImGui::EndPopup();
            }
        }
        ImGui::PopID();
        if (in.hovered && !in.drag_started && !app.chip_hover_waits_at) {
            ImGui::BeginTooltip();
            text_label(a.mime);
            text_label(tr("Цък — отвори · Влачи — към папка или работния плот · Десен бутон — още",
                          "Click — open · Drag — to a folder or the desktop · Right-click — more"));
            ImGui::EndTooltip();
        }
        if ((in.hovered || in.drag_started) && !app.drag_out_files.contains({view.id, a.index}))
            prepare_drag_file(app, view.id, a.index, a.name);
        if (in.drag_started) {
            drag_out(app, view.id, a.index);
            app.chip_hover_waits_at = std::pair(pointer.x, pointer.y);
        }
        if (in.clicked) open_or_ask(app, a.name, view.id, a.index);
    }
    if (view.attachments.size() >= 2) {
        const std::string label = tr("Запиши всички…", "Save all…");
        row.next(measure_text(nullptr, 0, label).x + ImGui::GetStyle().FramePadding.x * 2);
        const bool save_all = text_button("##save-all", label);
        tab_stop();
        if (save_all) {
            if (auto folder = ask_folder(app)) app.engine->save_all_attachments(view.id, std::move(*folder));
        }
    }
}

}  // namespace corvid
