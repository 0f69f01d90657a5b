// What a set of pages draws, run by run, against a stored copy: every
// change to how pages are made, laid out or recorded must leave the drawing
// (positions, texts, fonts, colours, clips) and the copied text as they were.
//
// The stored copies live in tests/data/ui/html_runs/<page>.runs. After a
// change that is meant to alter the drawing, write them anew with
// CORVID_WRITE_HTML_RUNS=1 and read the difference before keeping it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "html_sample_pages.h"
#include "ui/kit/fonts.h"
#include "ui/reader/html_render.h"
#include "ui/reader/message_page.h"

namespace corvid {
namespace {

std::string data_path(const std::string &name) { return std::string(CORVID_TEST_DATA) + "/ui/" + name; }

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The body of a one-part message file: everything after the header block.
std::string eml_body(const std::string &path) {
    const std::string eml = read_file(path);
    const size_t gap = eml.find("\n\n");
    return gap == std::string::npos ? std::string() : eml.substr(gap + 2);
}

struct Page {
    const char *name;
    std::string body;                 // what the reader hands the view
    std::optional<size_t> html_start;  // where the message's own HTML starts in it
    int width;
    bool dark;
};

struct HtmlRuns : ::testing::Test {
    ImGuiContext *ctx = ImGui::CreateContext();
    void SetUp() override {
        ImGuiIO &io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1360, 840);
        load_fonts(*io.Fonts, system_fonts_dir(), 15);
        unsigned char *px = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    }
    void TearDown() override { ImGui::DestroyContext(ctx); }
};

std::string colour(Rgba c) {
    char s[16];
    std::snprintf(s, sizeof s, "#%02x%02x%02x%02x", c.r, c.g, c.b, c.a);
    return s;
}

std::string number(float v) {
    if (v >= 1e30f) return "+inf";
    if (v <= -1e30f) return "-inf";
    char s[32];
    std::snprintf(s, sizeof s, "%g", double(v));
    return s;
}

// One line per run, then the laid-out size, the canvas and the copied text.
std::string describe(const HtmlDocument &doc) {
    const HtmlFonts fonts = html_fonts();
    const auto font_name = [&](const ImFont *f) -> std::string {
        if (f == fonts.regular) return "regular";
        if (f == fonts.bold) return "bold";
        if (f == fonts.italic) return "italic";
        if (f == fonts.bold_italic) return "bold-italic";
        if (f == fonts.mono) return "mono";
        return "other";
    };
    std::string out;
    for (const HtmlRun &r : doc.runs()) {
        static const char *const kinds[] = {"fill", "ring", "disc", "text", "picture"};
        out += kinds[static_cast<int>(r.kind)];
        out += " " + number(r.min.x) + "," + number(r.min.y) + " " + number(r.max.x) + "," + number(r.max.y);
        out += " clip " + number(r.clip.x) + "," + number(r.clip.y) + "," + number(r.clip.z) + "," + number(r.clip.w);
        switch (r.kind) {
            case HtmlRun::Kind::Picture: out += " picture " + std::to_string(r.picture); break;
            case HtmlRun::Kind::Text:
                out += " " + colour(r.colour) + " " + font_name(r.font) + " " + number(r.size);
                if (r.underline) out += " underline";
                if (r.strike) out += " strike";
                out += " @" + std::to_string(r.text_at) + " \"" + std::string(doc.run_text(r)) + "\"";
                break;
            default:
                out += " " + colour(r.colour);
                if (r.rounding != 0) out += " round " + number(r.rounding);
                break;
        }
        out += "\n";
    }
    out += "size " + std::to_string(doc.width()) + "x" + std::to_string(doc.height()) + " canvas " +
           colour(doc.canvas()) + "\ntext\n" + doc.text() + "\n";
    return out;
}

TEST_F(HtmlRuns, PagesDrawAsRecordedBefore) {
    const std::string headers = mime_headers_html("From: Ann <ann@x.org>\nSubject: Привет\n");
    const std::vector<Page> pages = {
        {"features", read_file(data_path("html_runs/features.html")), 0, 600, false},
        {"features-narrow", read_file(data_path("html_runs/features.html")), 0, 280, false},
        {"newsletter", test::newsletter_page(6), 0, 640, false},
        {"table", test::table_page(25), 0, 640, false},
        {"page-eml", eml_body(data_path("html/page.eml")), 0, 600, true},
        {"plain-dark", headers + plain_text_body_html("Hello,\n> quoted line\nsee www.example.com\n\nBye"),
         std::nullopt, 500, true},
    };
    const bool write = std::getenv("CORVID_WRITE_HTML_RUNS") != nullptr;
    for (const Page &p : pages) {
        SCOPED_TRACE(p.name);
        ASSERT_FALSE(p.body.empty());
        const std::string built = build_web_view_page(p.body, p.dark, false, p.html_start);
        auto doc = HtmlDocument::create(built, html_fonts(), p.dark ? rgb(0x1E1F22) : rgb(0xFFFFFF), p.width, 700);
        ASSERT_TRUE(doc) << doc.error();
        const std::string got = describe(**doc);
        const std::string path = data_path("html_runs/" + std::string(p.name) + ".runs");
        if (write) {
            std::ofstream(path, std::ios::binary) << got;
            continue;
        }
        const std::string want = read_file(path);
        ASSERT_FALSE(want.empty()) << "no stored drawing at " << path;
        if (got == want) continue;
        // The first line that differs says what moved.
        std::istringstream g(got), w(want);
        std::string gl, wl;
        for (int line = 1;; ++line) {
            const bool more_g = bool(std::getline(g, gl)), more_w = bool(std::getline(w, wl));
            if (!more_g && !more_w) break;
            if (gl != wl || more_g != more_w) {
                ADD_FAILURE() << "line " << line << "\n  drawn:  " << (more_g ? gl : "(end)")
                              << "\n  stored: " << (more_w ? wl : "(end)");
                break;
            }
        }
    }
}

}  // namespace
}  // namespace corvid
