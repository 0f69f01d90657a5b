// One libcanberra context for the whole process: destroying a context stops
// the sounds it plays, and a sound is asked for without waiting.
#include "platform/sound.h"

#include <canberra.h>

#include <atomic>
#include <mutex>

#include "platform/shared_library.h"

namespace corvid {
namespace {

std::atomic<uint64_t> g_requested{0};

// ALSA's error handler type (snd_lib_error_handler_t) and its setter.
using AlsaErrorHandler = void (*)(const char *file, int line, const char *function, int err, const char *fmt, ...);
using AlsaSetErrorHandler = int (*)(AlsaErrorHandler handler);

void quiet_alsa(const char *, int, const char *, int, const char *, ...) {}

// ALSA, which the sound library plays through, writes its diagnostics to
// standard error: eight lines for every sound on a machine without a sound
// card. Standard error is kept for the program's own words, so they go
// nowhere. The handler is set in the one copy of ALSA the process maps,
// which the sound library's driver then finds loaded; a library once loaded
// stays, and the handler with it. Without ALSA there is nothing to quieten.
void quieten_alsa() {
    auto lib = SharedLibrary::load("libasound.so.2");
    if (!lib.ok()) return;
    AlsaSetErrorHandler set_handler = nullptr;
    if (lib->bind(set_handler, "snd_lib_error_set_handler").ok()) (void)set_handler(quiet_alsa);
}

struct Canberra {
    decltype(&::ca_context_play) play = nullptr;
    ca_context *context = nullptr;
};

// Never destroyed: the context lives as long as the process, so a sound
// started just before the end is not cut by a destructor.
Canberra *canberra() {
    static Canberra *const c = [] () -> Canberra * {
        auto lib = SharedLibrary::load("libcanberra.so.0");
        if (!lib.ok()) return nullptr;
        quieten_alsa();
        decltype(&::ca_context_create) create = nullptr;
        auto *out = new Canberra;
        if (!lib->bind(create, "ca_context_create").ok() || !lib->bind(out->play, "ca_context_play").ok() ||
            create(&out->context) != CA_SUCCESS) {
            delete out;
            return nullptr;
        }
        return out;
    }();
    return c;
}

std::mutex g_play_mutex;

}  // namespace

void play_new_mail_sound() {
    g_requested.fetch_add(1);
    Canberra *c = canberra();
    if (!c) return;
    // A context is not safe for two threads at once; alerts come from any thread.
    std::lock_guard lock(g_play_mutex);
    (void)c->play(c->context, 0, CA_PROP_EVENT_ID, "message-new-email", CA_PROP_EVENT_DESCRIPTION, "New mail",
                  static_cast<const char *>(nullptr));
}

uint64_t new_mail_sounds_requested() { return g_requested.load(); }

}  // namespace corvid
