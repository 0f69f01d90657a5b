// The font atlas's memory and the cost of glyphs added as texts need them:
// the list panel, headless, showing Chinese and Japanese subjects, senders
// and previews: the rows the window's default list shows (10), and all 40 of
// a taller list. Counters give the atlas's texture (width, height, rows
// holding glyphs, MiB as RGBA) as built and once the page was shown, the glyphs and texture rows
// added, and the atlas's own copies of its pixels; beside them the texture
// an atlas takes with the common Chinese characters baked up front into one
// family (of the six).
//
//   bench_font_atlas [--benchmark_repetitions=N]
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/time.h"
#include "headless_window.h"
#include "ui/app/app.h"
#include "ui/kit/atlas_glyphs.h"
#include "ui/kit/fonts.h"
#include "ui/list/list_panel.h"

namespace {

using namespace corvid;
using bench::NullEngine;

// Subjects, senders and previews as a Chinese or Japanese inbox holds them.
const char *const kSubjects[] = {
    "关于下周项目会议的安排", "您的订单已发货，请注意查收", "季度财务报告初稿", "欢迎加入我们的团队",
    "请确认合同的最终版本", "系统维护通知：本周六凌晨", "年度体检预约提醒", "市场部活动预算审批",
    "客户反馈汇总与改进建议", "新产品发布会邀请函", "您的账户安全验证码", "办公室搬迁时间表",
    "技术培训课程报名开始", "关于加班费用报销的说明", "供应商评估结果公布", "春节放假安排通知",
    "请查看附件中的设计方案", "会议纪要：战略规划讨论", "员工满意度调查问卷", "下载您的电子发票",
    "来週の打ち合わせについて", "ご注文の商品を発送しました", "請求書送付のお知らせ", "新年会のご案内",
    "システムメンテナンスのお知らせ", "パスワード再設定のご案内", "会議資料の共有について", "採用面接の日程調整",
    "セミナー開催のお知らせ", "出張報告書の提出のお願い", "年末調整の書類について", "プロジェクト進捗報告",
    "お問い合わせありがとうございます", "健康診断の予約について", "新しい社内規程の施行", "契約更新のご確認",
    "アンケートご協力のお願い", "経費精算の締め切り", "本日の議事録を送付します", "夏季休暇の取得について",
};
const char *const kSenders[] = {"王伟", "李娜", "张敏", "刘洋", "陈静", "山田太郎", "佐藤花子", "鈴木一郎"};
const char *const kPreviews[] = {"您好，附件是本周的工作总结，请查阅。", "お疲れ様です。資料を添付いたしましたのでご確認ください。"};

struct Page {
    App app = init_app(std::make_unique<NullEngine>(), std::nullopt, false);
    ListPanelState state;
    Page() {
        app.list_filter = ListFilter::folder(1);
        const int64_t now = now_unix();
        for (size_t i = 0; i < std::size(kSubjects); ++i) {
            MessageRow r;
            r.id = int64_t(i) + 1;
            r.subject = kSubjects[i];
            r.from_name = kSenders[i % std::size(kSenders)];
            r.from_addr = "sender" + std::to_string(i % std::size(kSenders)) + "@example.cn";
            r.date = now - int64_t(i) * 3600;
            r.seen = i % 3 != 0;
            r.snippet = kPreviews[i < 20 ? 0 : 1];
            app.rows.push_back(std::move(r));
        }
    }
    // The list panel `height` points tall (756: the window's default).
    void frame(float height) {
        ImGui::GetIO().DisplaySize = ImVec2(1360, std::max(840.f, height + 84));
        bench::panel_frame("##list", ImVec2(250, 84), ImVec2(440, height), [&] { (void)show_list_panel(app, state); });
        settle_atlas_glyphs();
    }
};

// The list's height for `rows` rows (its title bar and headings besides).
float list_height(int64_t rows) { return rows <= 10 ? 756.f : 66.f * float(rows) + 160; }

void report(benchmark::State &state, const char *name, const AtlasFigures &f) {
    state.counters[std::string(name) + "_width"] = f.width;
    state.counters[std::string(name) + "_height"] = f.height;
    state.counters[std::string(name) + "_rows_used"] = f.rows_used;
    state.counters[std::string(name) + "_MiB"] = double(f.texture_bytes) / (1024.0 * 1024.0);
    state.counters[std::string(name) + "_copies_MiB"] = double(f.pixel_bytes) / (1024.0 * 1024.0);
}

// The first showing of the page of `state.range(0)` rows: every glyph it
// needs is added (the fonts are loaded anew outside the timing for each run).
void BM_FirstShowOfACjkPage(benchmark::State &state) {
    AtlasFigures built, shown;
    for (auto _ : state) {
        state.PauseTiming();
        auto context = std::make_unique<bench::HeadlessContext>(true);
        auto page = std::make_unique<Page>();
        built = atlas_figures();
        state.ResumeTiming();
        page->frame(list_height(state.range(0)));
        state.PauseTiming();
        shown = atlas_figures();
        page.reset();
        context.reset();
        state.ResumeTiming();
    }
    report(state, "built", built);
    report(state, "shown", shown);
    state.counters["glyphs_added"] = double(shown.glyphs_added);
    state.counters["rows_added"] = shown.rows_used - built.rows_used;
}
BENCHMARK(BM_FirstShowOfACjkPage)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same page frame after frame: nothing more to add.
void BM_CjkPageFrame(benchmark::State &state) {
    bench::HeadlessContext context(true);
    Page page;
    const float height = list_height(state.range(0));
    page.frame(height);
    const AtlasFigures first = atlas_figures();
    for (auto _ : state) page.frame(height);
    state.counters["glyphs_added_since"] = double(atlas_figures().glyphs_added - first.glyphs_added);
}
BENCHMARK(BM_CjkPageFrame)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond);

// For comparison: the build with the common Chinese characters of the
// toolkit's own table (about 2,500) baked up front from the CJK font into
// the regular family alone.
void BM_CommonChineseBakedUpFront(benchmark::State &state) {
    int width = 0, height = 0;
    for (auto _ : state) {
        ImFontAtlas atlas;
        load_fonts(atlas, system_fonts_dir(), 15);
        ImFontConfig cfg;
        cfg.MergeMode = true;
        atlas.Locked = false;
        atlas.AddFontFromFileTTF("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 15, &cfg,
                                 atlas.GetGlyphRangesChineseSimplifiedCommon());
        atlas.Build();
        width = atlas.TexWidth;
        height = atlas.TexHeight;
    }
    state.counters["width"] = width;
    state.counters["height"] = height;
    state.counters["MiB"] = double(width) * height * 4 / (1024.0 * 1024.0);
}
BENCHMARK(BM_CommonChineseBakedUpFront)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
