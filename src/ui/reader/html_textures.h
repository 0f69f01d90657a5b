// The HTML view's pictures as OpenGL textures, in the window program's one
// context (the child windows share it).
#pragma once

#include <set>

#include "ui/reader/html_render.h"

namespace corvid {

// Uploads pictures as RGBA textures with linear filtering. Every texture it
// made and did not release yet is deleted by `shutdown` (called while the
// context is still current); after that it makes and deletes nothing, so
// documents that outlive the context release nothing into a dead one.
class GlPictureTextures final : public HtmlTextures {
public:
    ImTextureID upload(const HtmlPicture &picture) override;
    void release(ImTextureID texture) override;
    void shutdown();

private:
    std::set<unsigned> live_;
    bool down_ = false;
};

}  // namespace corvid
