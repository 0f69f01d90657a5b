// OpenGL textures for the HTML view's pictures.
#include "ui/reader/html_textures.h"

#include <SDL_opengl.h>

#include <cstdint>

#include "ui/kit/presented_frame.h"

namespace corvid {

ImTextureID GlPictureTextures::upload(const HtmlPicture &picture) {
    // OpenGL gets a bare pointer without a length, so the buffer must hold exactly four bytes per
    // pixel: 2 by 3 needs 24. Widening before multiplying keeps large sizes from overflowing int.
    if (down_ || picture.width <= 0 || picture.height <= 0 ||
        picture.rgba.size() != static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 4)
        return nullptr;
    // The binding and alignment found here are put back below, on failure too, so other drawing in
    // this context keeps its state.
    GLint bound = 0, unpack = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
    GLuint tex = 0;
    glGenTextures(1, &tex);
    if (tex == 0) return nullptr;
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // With an alignment of 8 left set, a 3 pixel row of 12 bytes would be read as 16.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Errors left by earlier calls are emptied first, so the check below judges this upload alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, picture.width, picture.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 picture.rgba.data());
    const bool ok = glGetError() == GL_NO_ERROR;
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpack);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    if (!ok) {
        // Too large for this driver, or out of memory: the picture stays an empty box.
        glDeleteTextures(1, &tex);
        return nullptr;
    }
    live_.insert(tex);
    note_texture_written();
    return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex));
}

void GlPictureTextures::release(ImTextureID texture) {
    const auto tex = static_cast<GLuint>(reinterpret_cast<intptr_t>(texture));
    // Erasing first means a null, unknown or already released handle deletes nothing.
    if (down_ || live_.erase(tex) == 0) return;
    glDeleteTextures(1, &tex);
}

void GlPictureTextures::shutdown() {
    if (down_) return;
    for (GLuint tex : live_) glDeleteTextures(1, &tex);
    live_.clear();
    down_ = true;
}

}  // namespace corvid
