// The window program's desktop services: the platform's tray and autostart.
#include "ui/app/desktop_port.h"

#include "platform/new_mail_alert.h"
#include "platform/registration.h"
#include "platform/tray.h"

namespace corvid {

// Forwards each call of the desktop port to a platform function and keeps no state of its own, so
// the frame depends only on the interface.
std::optional<std::string> SystemDesktop::create_tray(bool dnd) { return create_tray_icon(dnd); }
void SystemDesktop::update_tray(int64_t unread, bool dnd) { update_tray_icon(unread, dnd); }
void SystemDesktop::remove_tray() { remove_tray_icon(); }
bool SystemDesktop::tray_shown() { return tray_registered(); }
void SystemDesktop::window_hidden(bool hidden) { set_tray_window_hidden(hidden); }
bool SystemDesktop::autostart_enabled() { return is_autostart_enabled(); }
// The namespace is needed here and in register_mail_client: the bare name would find the member
// itself, which would call itself without end.
void SystemDesktop::set_autostart(bool on) { corvid::set_autostart(on); }
void SystemDesktop::register_mail_client() { corvid::register_mail_client(); }
void SystemDesktop::show_alert(const NewMailAlert &alert) { show_new_mail_alert(alert); }

}  // namespace corvid
