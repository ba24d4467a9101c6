// The real page, embedded as the program embeds it, in the real window: the
// reveal, a local CSMS session with a real station, the clipboard, and
// pictures of the page for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

#include "real_page.hpp"
#include "ws_peers.hpp"

namespace pylonne::testing {
namespace {

using namespace std::chrono_literals;
using ocpp::json;
using shell::testing::clipboard_text;
using shell::testing::eventually;
using shell::testing::free_loopback_port;
using shell::testing::resize_page;
using shell::testing::run_script;
using shell::testing::save_snapshot;
using shell::testing::set_clipboard_text;
using shell::testing::wait_for_script;

// Page-side helpers, put in front of every script. Inputs are set the way
// typing does (the value, then an input event), so the page's own handlers
// see the change.
constexpr const char* kHelpers = R"JS(
const $ = (sel) => document.querySelector(sel);
const text = (sel) => $(sel)?.textContent ?? null;
const zh = () => document.documentElement.lang === "zh-CN";
function type(sel, value) {
  const el = $(sel);
  if (!el) return false;
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
  setter.call(el, String(value));
  el.dispatchEvent(new Event("input", { bubbles: true }));
  return true;
}
function click(sel) {
  const el = typeof sel === "string" ? $(sel) : sel;
  if (!el || el.disabled) return false;
  el.click();
  return true;
}
// The button that reads `zhText` or `enText`, whichever the page shows.
const button = (zhText, enText) =>
  [...document.querySelectorAll("button")].find((b) => b.textContent === (zh() ? zhText : enText));
)JS";

json page(shell::WebviewWindow& w, const std::string& body) {
  return run_script(w, kHelpers + body).value_or(json());
}

json page_until(shell::WebviewWindow& w, const std::string& body,
                std::chrono::milliseconds limit = 20s) {
  return wait_for_script(w, kHelpers + body, limit);
}

bool visible(shell::WebviewWindow& w) {
  auto answer = w.is_visible();
  return std::holds_alternative<bool>(answer) && std::get<bool>(answer);
}

// A first start (no stored preferences) opens the first-run dialog with the
// page's first render; its done button keeps the defaults (local CSMS, 1.6).
void close_first_run_dialog(shell::WebviewWindow& w) {
  ASSERT_EQ(page_until(w, "return !!$('.app .pyl-card.config');", 30s), true)
      << "the page never rendered";
  ASSERT_EQ(page(w, "return !$('.modal-mask') || click('.modal .pyl-btn.primary.block');"), true)
      << "the first-run dialog has no done button";
  ASSERT_EQ(page_until(w, "return !$('.modal-mask');"), true);
}

std::string pill(shell::WebviewWindow& w) {
  auto t = page(w, "return text('.pyl-status .pyl-pill');");
  return t.is_string() ? t.get<std::string>() : "";
}

bool pill_reads(shell::WebviewWindow& w, const std::string& want, std::chrono::milliseconds limit) {
  return eventually([&] { return pill(w) == want; }, limit);
}

// Creates and starts a local CSMS session from the form, on `port`, for `cp_id`.
void create_local_csms(shell::WebviewWindow& w, int port, const std::string& cp_id) {
  ASSERT_EQ(page(w, "return type('#cp-id', " + json(cp_id).dump() + ") && type('#port', " +
                        std::to_string(port) + ");"),
            true);
  ASSERT_EQ(page(w, "return click('.pyl-card.config .pyl-btn.primary.block');"), true);
  ASSERT_TRUE(pill_reads(w, "LISTENING", 20s)) << "pill: " << pill(w);
}

std::string boot_notification(const std::string& id) {
  return R"([2,")" + id +
         R"(","BootNotification",{"chargePointVendor":"Peer","chargePointModel":"Window"}])";
}

// From a first start: a local CSMS session made in the form on `port`, and
// `station` connected to it as `cp_id` and booted.
void session_with_station(shell::WebviewWindow& w, Station& station, int port,
                          const std::string& cp_id) {
  close_first_run_dialog(w);
  create_local_csms(w, port, cp_id);
  ASSERT_EQ(station.connect(static_cast<std::uint16_t>(port), "/" + cp_id, {"ocpp1.6"}),
            std::nullopt);
  station.send_text(boot_notification("boot"));
  ASSERT_TRUE(station.read_answer("boot"));
}

// The 4 s fallback is left out here, so a slow, busy machine cannot pass this
// through it: the window shows only if the page's own window_ready shows it.
// How soon that happens is the start-up benchmark's business.
TEST(RealWindow, ThePageRevealsTheWindowAfterItsFirstRender) {
  RealPage app({}, /*fallback=*/false);
  app.drive([&] {
    auto& w = app.main();
    ASSERT_TRUE(eventually([&] { return visible(w); }, 30s)) << "never shown";
    auto reveal = app.first_window_ready();
    ASSERT_TRUE(reveal) << "shown, but the page never called window_ready";
    EXPECT_EQ(reveal->visible_before, false);
    EXPECT_EQ(reveal->visible_after, true);
    ::testing::Test::RecordProperty("window_ready_ms",
                                    static_cast<int>(reveal->since_setup.count()));
    // What is shown is the page, not the splash.
    EXPECT_EQ(page(w, "return !$('#boot') && !!$('.app .topbar') && !!$('.pyl-card.config');"),
              true);
  });
}

TEST(RealWindow, LocalCsmsSessionTakesAStationAndTheClipboardWorks) {
  std::mutex mutex;
  std::vector<std::string> opened;
  shell::FacilityHooks hooks;
  // No browser on this desktop: every link takes the clipboard fallback.
  hooks.open_uri = [&](const std::string& uri) -> std::optional<std::string> {
    std::lock_guard lock(mutex);
    opened.push_back(uri);
    return "no browser here";
  };
  RealPage app(hooks);
  const int port = free_loopback_port();
  ASSERT_NE(port, 0);
  const std::string address = "ws://127.0.0.1:" + std::to_string(port) + "/CP-WIN-7";

  app.drive([&] {
    auto& w = app.main();
    close_first_run_dialog(w);
    EXPECT_EQ(pill(w), "IDLE");
    create_local_csms(w, port, "CP-WIN-7");
    EXPECT_EQ(page(w, "return text('.pyl-connect-box code');"), address);

    Station station;
    ASSERT_EQ(station.connect(static_cast<std::uint16_t>(port), "/CP-WIN-7", {"ocpp1.6"}),
              std::nullopt);
    EXPECT_EQ(station.selected_protocol(), "ocpp1.6");
    station.send_text(boot_notification("boot-1"));
    ASSERT_TRUE(station.read_answer("boot-1"));
    EXPECT_TRUE(pill_reads(w, "ONLINE", 20s)) << "pill: " << pill(w);
    EXPECT_EQ(page(w, "return $('.pyl-status .pyl-pill').classList.contains('connected');"), true);

    // The copy button, pressed inside a click.
    set_clipboard_text("nothing copied yet");
    ASSERT_EQ(page(w, "return click('.pyl-connect-box button');"), true);
    EXPECT_EQ(page_until(w, "return text('.toast') === (zh() ? '地址已复制' : 'URL copied');"),
              true);
    EXPECT_EQ(clipboard_text(), address);

    // A link whose opener fails: the page writes the clipboard only after the
    // native call has failed, well outside the click.
    set_clipboard_text("nothing copied yet");
    const json home = page(w,
                           "return zh() ? 'https://brenwick.example/zh-cn/' : "
                           "'https://brenwick.example/en/';");
    ASSERT_EQ(page(w, "return click('.footer-link');"), true);
    const json fallback = page_until(
        w, "const t = text('.toast') || ''; return t.endsWith(" + home.dump() + ") ? t : null;");
    ASSERT_TRUE(fallback.is_string()) << "no fallback notice";
    EXPECT_EQ(fallback, page(w,
                             "return (zh() ? '没能调起系统浏览器，链接已复制到剪贴板，可粘贴到"
                             "浏览器打开：' : 'Couldn\\'t launch your browser. The link was "
                             "copied — paste it into a browser:') + ' ' + " +
                                 home.dump() + ";"));
    EXPECT_EQ(clipboard_text(), home.get<std::string>());
    {
      std::lock_guard lock(mutex);
      EXPECT_EQ(opened, std::vector<std::string>{home.get<std::string>()});
    }

    // The station leaves: the session goes on listening.
    station.close();
    EXPECT_TRUE(pill_reads(w, "LISTENING", 20s)) << "pill: " << pill(w);
  });
}

// The page's export in the real window writes where the save dialog pointed,
// and the page can write nowhere else.
TEST(RealWindow, TheLogIsWrittenOnlyWhereTheSaveDialogPointed) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("pylonne-export-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path picked = dir / "picked.json";
  const fs::path elsewhere = dir / "elsewhere.json";
  shell::FacilityHooks hooks;
  hooks.save_dialog = [&](GtkWindow*, const shell::SaveDialogRequest&,
                          std::function<void(std::optional<std::string>)> done) {
    done(picked.string());
  };
  RealPage app(hooks);
  const int port = free_loopback_port();
  ASSERT_NE(port, 0);
  app.drive([&] {
    auto& w = app.main();
    Station station;
    ASSERT_NO_FATAL_FAILURE(session_with_station(w, station, port, "CP-EXPORT"));
    ASSERT_EQ(page_until(w, "return click(button('导出日志', 'Export log'));"), true);
    ASSERT_TRUE(eventually([&] { return fs::exists(picked); }, 20s)) << "nothing exported";
    const json written = json::parse(std::ifstream(picked), nullptr, false);
    ASSERT_TRUE(written.is_array()) << "not a JSON array";
    EXPECT_TRUE(std::any_of(written.begin(), written.end(), [](const json& r) {
      return r.value("action", "") == "BootNotification" && r.value("dir", "") == "in";
    }));

    const json refused =
        page(w,
             "try { await window.__native.invoke('shell:write_text_file', "
             "{ path: " +
                 json(elsewhere.string()).dump() +
                 ", contents: 'x' }); return 'written'; } catch (e) { return e; }");
    EXPECT_NE(refused, "written");
    EXPECT_NE(refused.get<std::string>().find("not allowed"), std::string::npos) << refused;
  });
  EXPECT_FALSE(fs::exists(elsewhere));
  fs::remove_all(dir);
}

// Whether the log is at its very end with its newest line wholly in view.
constexpr const char* kNewestLineInView = R"(
  const log = $('.pyl-log');
  const newest = [...log.querySelectorAll('.pyl-line')].find(
      (el) => el.getAttribute('aria-posinset') === el.getAttribute('aria-setsize'));
  if (!newest) return false;
  const box = log.getBoundingClientRect();
  const line = newest.getBoundingClientRect();
  return line.top >= box.top && line.bottom <= box.bottom + 1 &&
         log.scrollTop + log.clientHeight >= log.scrollHeight - 2;)";

// Pictures of the page for a person to look at; the layout facts that the
// pictures show are checked too.
class Pictures : public ::testing::Test {
 protected:
  static std::filesystem::path folder() {
    std::filesystem::path dir = SCREENSHOT_DIR;
    std::filesystem::create_directories(dir);
    return dir;
  }
  static void save(shell::WebviewWindow& w, const std::string& name) {
    const auto path = folder() / (name + ".png");
    if (save_snapshot(w, path)) std::cout << "screenshot: " << path.string() << std::endl;
  }
};

TEST_F(Pictures, BothLanguagesOnEitherSideOfTheBreakpoint) {
  RealPage app;
  app.drive([&] {
    auto& w = app.main();
    close_first_run_dialog(w);
    for (int width : {1001, 1000}) {
      ASSERT_TRUE(resize_page(w, width, 820)) << "cannot lay the page out " << width << " wide";
      for (const std::string lang : {"zh-CN", "en"}) {
        const std::string is_lang = "document.documentElement.lang === '" + lang + "'";
        ASSERT_EQ(page(w, "return " + is_lang + " || click('.lang-toggle');"), true);
        ASSERT_EQ(page_until(w, "return " + is_lang + ";"), true);
        const json layout = page(w, R"(
          const a = $('.pyl-card.config').getBoundingClientRect();
          const b = $('.pyl-card.work').getBoundingClientRect();
          return { leftWidth: a.width, sideBySide: a.top === b.top && b.left >= a.right,
                   stacked: b.top >= a.bottom,
                   scrolls: document.scrollingElement.scrollHeight > innerHeight };)");
        if (width > 1000) {
          EXPECT_EQ(layout["sideBySide"], true) << width << " " << lang << " " << layout;
          EXPECT_EQ(layout["leftWidth"], 366) << width << " " << lang << " " << layout;
        } else {
          EXPECT_EQ(layout["stacked"], true) << width << " " << lang << " " << layout;
        }
        EXPECT_EQ(layout["scrolls"], false) << "the window itself scrolls: " << layout;
        save(w, "page-" + std::string(lang == "en" ? "en" : "zh") + "-" + std::to_string(width));
      }
    }
  });
}

TEST_F(Pictures, ALongLogAndANoticeOverADialog) {
  RealPage app;
  const int port = free_loopback_port();
  ASSERT_NE(port, 0);
  app.drive([&] {
    auto& w = app.main();
    Station station;
    ASSERT_NO_FATAL_FAILURE(session_with_station(w, station, port, "CP-LONG-LOG-0001"));
    for (int i = 0; i < 60; ++i) {
      const std::string id = "hb-" + std::to_string(i);
      station.send_text(R"([2,")" + id + R"(","Heartbeat",{}])");
      ASSERT_TRUE(station.read_answer(id));
    }
    // 61 calls and their answers, after the session's own notes; only the
    // lines in view are drawn, and each tells the list's size.
    ASSERT_EQ(page_until(w, "return Number($('.pyl-log .pyl-line')?.getAttribute('aria-setsize')) "
                            ">= 122;"),
              true);
    // The newest line is in view, and opening it shows its body.
    EXPECT_EQ(page_until(w, R"(
      const log = $('.pyl-log');
      return log.scrollTop + log.clientHeight >= log.scrollHeight - 2;)"),
              true);
    ASSERT_EQ(page(w, R"(
      const lines = document.querySelectorAll('.pyl-log .pyl-line');
      const last = lines[lines.length - 1];
      window.__opened = last.getAttribute('aria-posinset');
      last.querySelector('[aria-expanded]').click();
      const log = $('.pyl-log');
      for (let i = 0; i < 3; ++i) {
        await new Promise((resolve) => setTimeout(resolve, 100));
        log.scrollTop = log.scrollHeight;
      }
      return !!last.querySelector('.body');)"),
              true);
    // Lines brought into view by a jump are drawn a frame or more later, and
    // the opened body's measured height moves the end once more.
    std::this_thread::sleep_for(1500ms);
    ASSERT_EQ(page(w, R"(
      const log = $('.pyl-log');
      log.scrollTop = log.scrollHeight;
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      return true;)"),
              true);
    // What the picture shows: the newest line, open, at the log's end.
    EXPECT_EQ(page(w, std::string(R"(
      const body = $('.pyl-log .pyl-line[aria-posinset="' + window.__opened + '"] .body');
      const b = body?.getBoundingClientRect(), l = $('.pyl-log').getBoundingClientRect();
      return !!body && b.top >= l.top && b.bottom <= l.bottom + 1 && (() => {)") +
                          kNewestLineInView + "})();"),
              true);
    save(w, "long-log");

    // A notice while the report dialog is open: submitting without an e-mail.
    ASSERT_EQ(page(w, "return click('.pyl-toolbar .pyl-btn.accent');"), true);
    ASSERT_EQ(page_until(w, "return !!$('.modal-mask .modal');"), true);
    ASSERT_EQ(page(w, "return click('.modal .pyl-btn.primary.block');"), true);
    const json on_top = page_until(w, R"(
      const toast = $('.toast');
      if (!toast) return null;
      const r = toast.getBoundingClientRect();
      // The notice takes no input, so hit-testing skips it unless it is asked to.
      toast.style.pointerEvents = 'auto';
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      toast.style.pointerEvents = '';
      return { text: toast.textContent, onTop: toast.contains(hit),
               expected: zh() ? '请填写邮箱' : 'Email required' };)");
    ASSERT_TRUE(on_top.is_object()) << "no notice";
    EXPECT_EQ(on_top["text"], on_top["expected"]);
    EXPECT_EQ(on_top["onTop"], true) << "the notice is under the dialog";
    save(w, "notice-over-dialog");
  });
}

// A station sends 20,000 Heartbeats back to back (in rounds of a thousand,
// each read back before the next): over 40,000 records, drawn as a windowed
// list that ends at its newest line.
TEST_F(Pictures, AFloodOfFortyThousandRecordsEndsAtItsNewestLine) {
  RealPage app;
  const int port = free_loopback_port();
  ASSERT_NE(port, 0);
  app.drive(
      [&] {
        auto& w = app.main();
        Station station;
        ASSERT_NO_FATAL_FAILURE(session_with_station(w, station, port, "CP-FLOOD-0001"));
        // The session the page shows, from the lists it is sent.
        ASSERT_EQ(page(w, R"(
          window.__native.listen('frames-updated', (p) => { window.__shownSession = p.sessionId; });
          return true;)"),
                  true);
        constexpr int kRounds = 20;
        constexpr int kPerRound = 1000;
        for (int round = 0; round < kRounds; ++round) {
          std::string last;
          for (int i = 0; i < kPerRound; ++i) {
            last = "hb-" + std::to_string(round) + "-" + std::to_string(i);
            station.send_text(R"([2,")" + last + R"(","Heartbeat",{}])");
          }
          ASSERT_TRUE(station.read_answer(last, 30s)) << "round " << round;
        }
        // The page has the whole log once its count chip and the list's size
        // say as many lines as the native log holds.
        const json logged = page(w, R"(
          const frames = await window.__native.invoke('get_frames', { id: window.__shownSession });
          return frames.length;)");
        ASSERT_TRUE(logged.is_number()) << logged;
        EXPECT_GT(logged.get<int>(), 2 * kRounds * kPerRound);
        const json settled = page_until(w, "const whole = " + logged.dump() + ";" + R"(
          const chip = Number(text('.pyl-logbar .pyl-filter.count'));
          const size = Number($('.pyl-log .pyl-line')?.getAttribute('aria-setsize'));
          return chip === whole && size === whole ? whole : null;)",
                                        120s);
        ASSERT_EQ(settled, logged) << "the page never showed the whole log";
        EXPECT_EQ(page_until(w, std::string("return (() => {") + kNewestLineInView + "})();", 30s),
                  true);
        const json drawn = page(w, "return document.querySelectorAll('.pyl-log .pyl-line').length;");
        EXPECT_LT(drawn.get<int>(), 100) << "lines far from view are drawn";

        // The newest line opened: its body below it, the log still at its end.
        ASSERT_EQ(page(w, R"(
          const lines = document.querySelectorAll('.pyl-log .pyl-line');
          lines[lines.length - 1].querySelector('[aria-expanded]').click();
          return true;)"),
                  true);
        EXPECT_EQ(page_until(w, R"(
          const log = $('.pyl-log');
          log.scrollTop = log.scrollHeight;
          const body = log.querySelector('.pyl-line .body');
          if (!body) return false;
          const b = body.getBoundingClientRect(), l = log.getBoundingClientRect();
          return b.bottom <= l.bottom + 1 && b.top >= l.top;)",
                             20s),
                  true);
        std::this_thread::sleep_for(1500ms);
        save(w, "long-log-40000");
      },
      300s);
}

// A DataTransfer whose data is 2 MB of text on one line: its line opens with
// the whole body in the page, and the body shows its text wherever it is
// scrolled to.
TEST_F(Pictures, ALineOfTwoMegabytesOpens) {
  RealPage app;
  const int port = free_loopback_port();
  ASSERT_NE(port, 0);
  app.drive([&] {
    auto& w = app.main();
    Station station;
    ASSERT_NO_FATAL_FAILURE(session_with_station(w, station, port, "CP-BIG-LINE-01"));
    std::string data;
    for (int i = 0; data.size() < 2 * 1024 * 1024; ++i) data += "block-" + std::to_string(i) + "-";
    station.send_text(json::array({2, "big", "DataTransfer", {{"vendorId", "peer"}, {"data", data}}}).dump());
    ASSERT_TRUE(station.read_answer("big", 30s));
    const std::string line = R"(
      const line = [...document.querySelectorAll('.pyl-log .pyl-line')].find(
          (el) => el.querySelector('.act')?.textContent === 'DataTransfer');)";
    ASSERT_EQ(page_until(w, line + "return !!line;", 30s), true);
    // The lists that carried it are taken in by now.
    std::this_thread::sleep_for(1500ms);
    // Opened: the whole body is in the page at once, and drawn by the next frame.
    const json opened = page(w, line + R"(
      const started = performance.now();
      line.querySelector('.summary').click();
      await new Promise((resolve) => setTimeout(resolve, 0));
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      return { ms: performance.now() - started, chars: line.querySelector('.body')?.textContent.length };)");
    ASSERT_TRUE(opened.is_object()) << opened;
    const std::string body = json({{"vendorId", "peer"}, {"data", data}}).dump(2);
    EXPECT_EQ(opened["chars"], body.size());
    ::testing::Test::RecordProperty("open_2mb_line_ms", opened["ms"].get<int>());
    // Text is drawn wherever the body is scrolled to: its middle, here.
    EXPECT_EQ(page_until(w, R"(
      const body = $('.pyl-log .body');
      body.scrollTop = body.scrollHeight / 2;
      const box = body.getBoundingClientRect();
      const hit = document.elementFromPoint(box.left + 40, box.top + box.height / 2);
      const piece = hit?.closest('.piece');
      return !!piece && piece.getBoundingClientRect().height > 0 && piece.checkVisibility();)",
                         20s),
              true);
    std::this_thread::sleep_for(1000ms);
    save(w, "long-body");
  });
}

}  // namespace
}  // namespace pylonne::testing
