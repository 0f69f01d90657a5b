// libFuzzer target: the HTML view's page from any bytes. The first byte
// picks the theme, the images decision and the width; the rest is the
// message's HTML. It is sanitized, built into a page and, when it is not
// nested too deeply for the layout, parsed, laid out with remote sheets and
// pictures answered from the input itself, drawn, hit-tested and clicked,
// and its leading part cut and laid out. No fault, and the page's text
// offsets stay inside its text.
#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_checks.h"
#include "mime/html_text.h"
#include "ui/reader/html_render.h"
#include "ui/reader/html_view.h"
#include "ui/reader/message_page.h"

using namespace corvid;

namespace {

// The toolkit with its built-in font, made once: the page measures with it.
void ensure_toolkit() {
    static bool made = false;
    if (made) return;
    made = true;
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1200, 900);
    io.DeltaTime = 1.f / 60;
    io.IniFilename = nullptr;
    io.Fonts->AddFontDefault();
    unsigned char *pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
}

// Pictures "uploaded" as numbers, as the window's textures would be.
struct CountingTextures final : HtmlTextures {
    intptr_t next = 1;
    ImTextureID upload(const HtmlPicture &p) override {
        fuzz::check(p.width > 0 && p.height > 0 && p.rgba.size() == size_t(p.width) * size_t(p.height) * 4,
                    "an uploaded picture has its pixels");
        return reinterpret_cast<ImTextureID>(next++);
    }
    void release(ImTextureID) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    ensure_toolkit();
    const uint8_t flags = data[0];
    const std::string_view html(reinterpret_cast<const char *>(data + 1), size - 1);
    // The host never hands litehtml a body nested deeper than this.
    if (estimated_depth(html) > kMaxHtmlViewDepth) return 0;
    const std::string page = build_web_view_page(html, flags & 1, flags & 2, size_t{0});

    // Remote sheets and pictures answer with the input's second half, so that
    // both the sheet parser and the picture decoders see fuzzed bytes.
    const std::string half(html.substr(html.size() / 2));
    CountingTextures textures;
    HtmlDocumentHooks hooks;
    hooks.on_link = [](const std::string &) {};
    hooks.picture_bytes = [&](const std::string &) -> std::optional<std::string> { return half; };
    hooks.style_sheet = [&](const std::string &) -> std::optional<std::string> {
        if (flags & 4) return half;
        return std::nullopt;
    };
    hooks.textures = &textures;
    const int width = 100 + (flags >> 3) * 40;

    ImGui::NewFrame();
    {
        auto made = HtmlDocument::create(page, html_fonts(), Rgba{255, 255, 255, 255}, width, 600, hooks);
        if (made) {
            HtmlDocument &doc = **made;
            doc.draw(ImGui::GetForegroundDrawList(), ImVec2(0, 0), ImRect(0, 0, 1200, 900), 0, doc.text().size());
            const ImVec2 points[] = {{5, 5}, {float(width) / 2, 40}, {float(width) - 1, float(doc.height()) - 1}};
            for (const ImVec2 at : points) {
                const size_t offset = doc.offset_at(at);
                fuzz::check(offset <= doc.text().size(), "an offset inside the text");
                const auto [from, to] = doc.word_at(offset);
                fuzz::check(from <= to && to <= doc.text().size(), "a word inside the text");
                doc.mouse_over(at);
                doc.mouse_down(at);
                doc.mouse_up(at);
                (void)doc.link_at_pointer();
                (void)doc.title_at_pointer();
            }
            doc.mouse_leave();
            doc.relayout();
        }
        // The leading part a large page is first shown from: cut inside the
        // page, after its body starts, and laid out like any page.
        if (const auto cut = html_lead_cut(page, 64)) {
            fuzz::check(*cut <= page.size() && *cut > page.find("<body>"), "a cut inside the page's body");
            (void)HtmlDocument::create(std::string_view(page).substr(0, *cut), html_fonts(), Rgba{255, 255, 255, 255},
                                       width, 600, hooks);
        }
    }
    ImGui::EndFrame();
    return 0;
}
