// What a window's new frame changes against the picture it last presented.
#include "ui/kit/presented_frame.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace corvid {
namespace {

std::atomic<uint64_t> g_texture_writes{0};

// Beyond this share of the window a changed part is drawn as a whole frame.
constexpr float kMostPart = 0.25f;

bool same(const ImVec2 &a, const ImVec2 &b) { return a.x == b.x && a.y == b.y; }
bool whole_number(float v) { return v == std::floor(v); }
bool whole_numbers(const ImVec4 &r) {
    return whole_number(r.x) && whole_number(r.y) && whole_number(r.z) && whole_number(r.w);
}
bool same(const ImVec4 &a, const ImVec4 &b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

// The vertex that index `k` of command `c` names.
const ImDrawVert &vertex_of(const ImDrawVert *vtx, const ImDrawIdx *idx, const ImDrawCmd &c, unsigned k) {
    return vtx[idx[c.IdxOffset + k] + c.VtxOffset];
}

// A rectangle that grows to take in points; empty until the first.
struct Bounds {
    ImVec4 r{1e30f, 1e30f, -1e30f, -1e30f};
    bool empty() const { return r.z < r.x || r.w < r.y; }
    void add(ImVec2 p) {
        r.x = std::min(r.x, p.x), r.y = std::min(r.y, p.y);
        r.z = std::max(r.z, p.x), r.w = std::max(r.w, p.y);
    }
    void add(const Bounds &b) {
        if (b.empty()) return;
        add(ImVec2(b.r.x, b.r.y));
        add(ImVec2(b.r.z, b.r.w));
    }
    void clip(const ImVec4 &c) {
        r.x = std::max(r.x, c.x), r.y = std::max(r.y, c.y);
        r.z = std::min(r.z, c.z), r.w = std::min(r.w, c.w);
    }
};

}  // namespace

void note_texture_written() { g_texture_writes.fetch_add(1); }

void PresentedFrame::keep(const ImDrawData &data, int width, int height, ImVec4 clear) {
    lists_.resize(size_t(data.CmdListsCount));
    for (int i = 0; i < data.CmdListsCount; ++i) {
        const ImDrawList &l = *data.CmdLists[i];
        List &k = lists_[size_t(i)];
        k.vertices.assign(l.VtxBuffer.Data, l.VtxBuffer.Data + l.VtxBuffer.Size);
        k.indices.assign(l.IdxBuffer.Data, l.IdxBuffer.Data + l.IdxBuffer.Size);
        k.commands.assign(l.CmdBuffer.Data, l.CmdBuffer.Data + l.CmdBuffer.Size);
    }
    width_ = width, height_ = height, clear_ = clear;
    display_pos_ = data.DisplayPos, display_size_ = data.DisplaySize, scale_ = data.FramebufferScale;
    textures_ = g_texture_writes.load();
    stale_ = false;
}

PresentPlan PresentedFrame::plan(const ImDrawData &data, int width, int height, ImVec4 clear) {
    const auto whole = [&] {
        keep(data, width, height, clear);
        return PresentPlan{PresentPlan::Kind::Whole, {}};
    };
    if (stale_ || g_texture_writes.load() != textures_ || width != width_ || height != height_ ||
        !same(clear, clear_) || !same(data.DisplayPos, display_pos_) || !same(data.DisplaySize, display_size_) ||
        !same(data.FramebufferScale, scale_) || size_t(data.CmdListsCount) != lists_.size())
        return whole();
    // A part is drawn only where the renderer's clipping lands on whole pixels
    // exactly as it does for the whole frame: one pixel to a point, and every
    // command clipped on whole points. A pixel cleared at the part's edge
    // and then left out by a clip rounded another way would show the
    // background (at another zoom, a caret's edge draws the whole window).
    bool exact = data.FramebufferScale.x == 1 && data.FramebufferScale.y == 1 && whole_number(data.DisplayPos.x) &&
                 whole_number(data.DisplayPos.y) && data.DisplaySize.x == float(width) &&
                 data.DisplaySize.y == float(height);
    // The triangles that differ, command by command: what lies between the
    // longest run the old and new commands start with and the longest they
    // end with (a caret shown or hidden is a few triangles in one command).
    Bounds changed;
    for (int i = 0; i < data.CmdListsCount; ++i) {
        const ImDrawList &l = *data.CmdLists[i];
        const List &old = lists_[size_t(i)];
        if (size_t(l.CmdBuffer.Size) != old.commands.size()) return whole();
        for (int j = 0; j < l.CmdBuffer.Size; ++j) {
            const ImDrawCmd &c = l.CmdBuffer[j], &o = old.commands[size_t(j)];
            // A callback draws what no draw list shows.
            if (c.UserCallback || o.UserCallback) return whole();
            if (!same(c.ClipRect, o.ClipRect) || c.TextureId != o.TextureId) return whole();
            exact = exact && whole_numbers(c.ClipRect);
            const unsigned n = c.ElemCount, m = o.ElemCount, shorter = std::min(n, m);
            const auto equal = [&](unsigned kn, unsigned km) {
                return std::memcmp(&vertex_of(l.VtxBuffer.Data, l.IdxBuffer.Data, c, kn),
                                   &vertex_of(old.vertices.data(), old.indices.data(), o, km), sizeof(ImDrawVert)) == 0;
            };
            unsigned front = 0;
            while (front < shorter && equal(front, front)) ++front;
            if (front == n && n == m) continue;
            front -= front % 3;
            unsigned back = 0;
            while (back < shorter - front && equal(n - 1 - back, m - 1 - back)) ++back;
            back -= back % 3;
            Bounds cmd;
            for (unsigned k = front; k < n - back; ++k)
                cmd.add(vertex_of(l.VtxBuffer.Data, l.IdxBuffer.Data, c, k).pos);
            for (unsigned k = front; k < m - back; ++k)
                cmd.add(vertex_of(old.vertices.data(), old.indices.data(), o, k).pos);
            cmd.clip(c.ClipRect);
            changed.add(cmd);
        }
    }
    if (changed.empty()) return PresentPlan{PresentPlan::Kind::Keep, {}};
    if (!exact) return whole();
    // Whole pixels around it, a pixel wider for the edges' smoothing.
    const ImVec2 at = data.DisplayPos;
    ImVec4 part(std::floor(changed.r.x) - 1, std::floor(changed.r.y) - 1, std::ceil(changed.r.z) + 1,
                std::ceil(changed.r.w) + 1);
    part.x = std::max(part.x, at.x), part.y = std::max(part.y, at.y);
    part.z = std::min(part.z, at.x + float(width)), part.w = std::min(part.w, at.y + float(height));
    if (part.z <= part.x || part.w <= part.y) return PresentPlan{PresentPlan::Kind::Keep, {}};
    if ((part.z - part.x) * (part.w - part.y) > kMostPart * float(width) * float(height)) return whole();
    keep(data, width, height, clear);
    return PresentPlan{PresentPlan::Kind::Part, part};
}

void clip_draw_data(ImDrawData &data, ImVec4 part) {
    for (int i = 0; i < data.CmdListsCount; ++i)
        for (ImDrawCmd &c : data.CmdLists[i]->CmdBuffer) {
            c.ClipRect.x = std::max(c.ClipRect.x, part.x), c.ClipRect.y = std::max(c.ClipRect.y, part.y);
            c.ClipRect.z = std::min(c.ClipRect.z, part.z), c.ClipRect.w = std::min(c.ClipRect.w, part.w);
        }
}

}  // namespace corvid
