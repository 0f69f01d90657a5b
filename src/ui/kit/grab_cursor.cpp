// The grabbing hand: SDL has no such system cursor, so it is read from the
// X cursor theme once and kept for the program's life.
#include "ui/kit/grab_cursor.h"

#include <SDL.h>
#include <X11/Xcursor/Xcursor.h>
#include <imgui.h>

#include <cstdlib>

namespace corvid {
namespace {

SDL_Cursor *load_grab_cursor() {
    const char *size_text = std::getenv("XCURSOR_SIZE");
    const int size = size_text ? std::atoi(size_text) : 0;
    if (XcursorImage *image = XcursorLibraryLoadImage("grabbing", std::getenv("XCURSOR_THEME"), size > 0 ? size : 24)) {
        SDL_Surface *surface = SDL_CreateRGBSurfaceFrom(image->pixels, static_cast<int>(image->width),
                                                        static_cast<int>(image->height), 32,
                                                        static_cast<int>(image->width) * 4, 0x00FF0000, 0x0000FF00,
                                                        0x000000FF, 0xFF000000);
        SDL_Cursor *cursor = surface ? SDL_CreateColorCursor(surface, static_cast<int>(image->xhot),
                                                             static_cast<int>(image->yhot))
                                     : nullptr;
        if (surface) SDL_FreeSurface(surface);
        XcursorImageDestroy(image);
        if (cursor) return cursor;
    }
    return SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
}

}  // namespace

void show_grab_cursor(bool grabbing) {
    ImGuiIO &io = ImGui::GetIO();
    if (!grabbing) {
        io.ConfigFlags &= ~ImGuiConfigFlags_NoMouseCursorChange;
        return;
    }
    static SDL_Cursor *const cursor = load_grab_cursor();
    // The toolkit's back end would put its own hand back on the next frame.
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    if (cursor) SDL_SetCursor(cursor);
}

}  // namespace corvid
