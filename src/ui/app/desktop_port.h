// The desktop services the frame uses: the tray icon, the autostart entry,
// the mail-client registration and the new-mail pop-up, and the file dialogs
// the menus use. The window program hands the real ones to the App; headless
// frames have none (no tray: a close exits, and start-hidden is not honoured).
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "platform/desktop_commands.h"
#include "platform/new_mail_alert.h"

namespace corvid {

class DesktopPort {
public:
    virtual ~DesktopPort() = default;
    // Makes the tray icon; the reason when no watcher shows it now.
    virtual std::optional<std::string> create_tray(bool dnd) = 0;
    virtual void update_tray(int64_t unread, bool dnd) = 0;
    virtual void remove_tray() = 0;
    // Whether a hidden window could be brought back through the tray now.
    virtual bool tray_shown() = 0;
    // The main window was hidden (true) or shown again (false).
    virtual void window_hidden(bool hidden) = 0;
    virtual bool autostart_enabled() = 0;
    virtual void set_autostart(bool on) = 0;
    // Makes this program the user's handler of mailto: links; failures are ignored.
    virtual void register_mail_client() {}
    // Shows the new-mail pop-up (and plays its sound when the alert asks).
    virtual void show_alert(const NewMailAlert &alert) { (void)alert; }
};

// The desktop's own: the StatusNotifierItem tray and the XDG autostart entry.
class SystemDesktop : public DesktopPort {
public:
    std::optional<std::string> create_tray(bool dnd) override;
    void update_tray(int64_t unread, bool dnd) override;
    void remove_tray() override;
    bool tray_shown() override;
    void window_hidden(bool hidden) override;
    bool autostart_enabled() override;
    void set_autostart(bool on) override;
    void register_mail_client() override;
    void show_alert(const NewMailAlert &alert) override;
};

// The file dialogs and the time a menu's chosen entry may need beside the
// App (the main menu's backup and import, a folder's MBOX export and EML
// import); none (headless frames without fakes): nothing is chosen.
struct MenuServices {
    SaveDialog *save_dialog = nullptr;
    std::time_t now = 0;
    OpenFilesDialog *open_dialog = nullptr;
};

}  // namespace corvid
