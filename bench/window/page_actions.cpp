/*
 * Builds scripts for the page by putting one JavaScript helper library in front of each body, and
 * builds waits that poll a condition inside the page until it holds or a limit passes. The
 * functions that take a window (prepare, create_local_csms, pill, pill_reads, count) run these
 * scripts through page_host and read the JSON that comes back. The functions that return strings
 * only compose action bodies and condition expressions, which Meter runs. Labels and markers go
 * through json's dump, so they reach the script as quoted string literals.
 */
#include "page_actions.hpp"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace pylonne::bench::page {

namespace {

using ocpp::json;
using namespace std::chrono_literals;

// Inputs are set the way typing does (React's value setter, then an input
// event), so the page's own handlers see the change. Every check is cheap at
// any length of the log: nothing walks all lines but `lastLine`, which stops
// at the newest match.
constexpr const char* kHelpers = R"JS(
const $ = (sel) => document.querySelector(sel);
const $$ = (sel) => [...document.querySelectorAll(sel)];
const text = (sel) => $(sel)?.textContent ?? null;
function type(sel, value) {
  const el = $(sel);
  if (!el) return false;
  const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement : HTMLInputElement;
  Object.getOwnPropertyDescriptor(proto.prototype, "value").set.call(el, String(value));
  el.dispatchEvent(new Event("input", { bubbles: true }));
  return true;
}
function click(sel) {
  const el = typeof sel === "string" ? $(sel) : sel;
  if (!el || el.disabled) return false;
  el.click();
  return true;
}
const byText = (sel, label) => $$(sel).find((el) => el.textContent.trim() === label);
const count = () => {
  const t = text(".pyl-filter.count");
  return t === null ? null : Number(t.replace(/[^0-9]/g, ""));
};
const scroller = () => $(".pyl-log");
const atEnd = () => {
  const l = scroller();
  return !!l && l.scrollTop + l.clientHeight >= l.scrollHeight - 2;
};
// A drawn line at `y` pixels below the top of the log's box.
function lineAt(y) {
  const box = scroller().getBoundingClientRect();
  const hit = document.elementFromPoint(box.left + 60, box.top + y);
  return !!hit && !!hit.closest(".pyl-line");
}
const lineInView = () => {
  const h = scroller().clientHeight;
  return [4, h / 2, h - 4].some((y) => lineAt(y));
};
function lastLine(marker) {
  const lines = document.querySelectorAll(".pyl-line");
  for (let i = lines.length - 1; i >= 0; --i) {
    if (lines[i].textContent.includes(marker)) return lines[i];
  }
  return null;
}
const previewHeight = () =>
  Math.max(0, ...$$(".report-preview > :not(summary)").map((el) => el.offsetHeight));
const drawn = () => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
async function until(condition, ms) {
  const end = performance.now() + ms;
  for (;;) {
    if (condition()) {
      await drawn();
      return true;
    }
    if (performance.now() > end) return null;
    await new Promise((done) => setTimeout(done, 10));
  }
}
)JS";

}  // namespace

// The body runs as the body of one async function, so the helpers are declared again in every call
// and stay local to it. That is also why `await` and `return` work in a body.
std::string script(const std::string& body) { return kHelpers + body; }

// The condition becomes an arrow function that `until` polls every 10 ms. For example, `count()
// === 5` with 2000 ms gives `return await until(() => count() === 5, 2000);`. Such a script
// answers true, or null once the limit has passed.
std::string wait_for(const std::string& condition, std::chrono::milliseconds limit) {
  return "return await until(() => " + condition + ", " + std::to_string(limit.count()) + ");";
}

namespace {

// A failed or timed-out script gives json null, so every `!= true` test treats a failure as "not
// done".
json page(shell::WebviewWindow& w, const std::string& body) {
  return run_script(w, script(body)).value_or(json());
}

// A page that is still loading drops a script running in it: that is "not
// yet" until the time is up.
bool page_until(shell::WebviewWindow& w, const std::string& condition,
                std::chrono::milliseconds limit = 30s) {
  // One deadline covers every round. Each round waits in the page for the time that is left, but
  // never less than 100 ms. The driver side waits 10 s longer than that, so the page's own null
  // answer normally comes back before the driver gives up.
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    auto call = start_script(w, script(wait_for(condition, std::max(left, 100ms))));
    // Only a literal true counts. Null from the page's timeout, and an error from a script the
    // page dropped, both lead to another round until the deadline.
    if (call.wait(left + 10s).value_or(json()) == true) return true;
    if (std::chrono::steady_clock::now() >= end) {
      // error() gives the script's error, or "null" when the page's own wait ran out, or "no
      // answer yet" when nothing came back.
      std::fprintf(stderr, "not shown in time: %s (%s)\n", condition.c_str(), call.error().c_str());
      return false;
    }
    std::this_thread::sleep_for(100ms);
  }
}

}  // namespace

bool prepare(shell::WebviewWindow& w) {
  // The first load is given 60 s, twice the default, before the configuration card must be there.
  if (!page_until(w, "!!$('.app .pyl-card.config')", 60s)) return false;
  // The first-run dialog keeps the defaults (local CSMS, 1.6).
  if (page(w, "return !$('.modal-mask') || click('.modal .pyl-btn.primary.block');") != true) {
    return false;
  }
  // The click only starts the close, so the mask has to be seen gone before the language check.
  if (!page_until(w, "!$('.modal-mask')")) return false;
  // The toggle is clicked only when the page is not in English yet. The wait after it confirms
  // that the toggle took effect.
  if (page(w, "return document.documentElement.lang === 'en' || click('.lang-toggle');") != true) {
    return false;
  }
  return page_until(w, "document.documentElement.lang === 'en'");
}

bool create_local_csms(shell::WebviewWindow& w, std::uint16_t port, const std::string& cp_id) {
  // `type` returns false when its field is missing, and `&&` stops at the first missing field.
  if (page(w, "return type('#cp-id', " + json(cp_id).dump() + ") && type('#port', " +
                  std::to_string(port) + ");") != true) {
    return false;
  }
  if (page(w, "return click('.pyl-card.config .pyl-btn.primary.block');") != true) return false;
  return pill_reads(w, "LISTENING", 30s);
}

// Gives an empty string when the pill is missing, because `text` then returns null.
std::string pill(shell::WebviewWindow& w) {
  const json t = page(w, "return text('.pyl-status .pyl-pill');");
  return t.is_string() ? t.get<std::string>() : "";
}

bool pill_reads(shell::WebviewWindow& w, const std::string& text, std::chrono::seconds limit) {
  return page_until(w, "text('.pyl-status .pyl-pill') === " + json(text).dump(), limit);
}

// The helper strips every non-digit, so a chip reading "1,234" gives 1234. A missing chip gives
// null, which becomes nullopt.
std::optional<long> count(shell::WebviewWindow& w) {
  const json n = page(w, "return count();");
  if (!n.is_number()) return std::nullopt;
  return n.get<long>();
}

std::string count_is(long n) { return "count() === " + std::to_string(n); }

// `byText` needs the whole trimmed text to match. `click` returns false when no button matches or
// the button is disabled.
std::string click_filter(const std::string& label) {
  return "return click(byText('button.pyl-filter', " + json(label).dump() + "));";
}

// Optional chaining makes a missing button read as not pressed.
std::string filter_pressed(const std::string& label) {
  return "byText('button.pyl-filter', " + json(label).dump() +
         ")?.getAttribute('aria-pressed') === 'true'";
}

// An empty text clears the search.
std::string search_for(const std::string& text) {
  return "return type('.pyl-search', " + json(text).dump() + ");";
}

std::string click_button(const std::string& label) {
  return "return click(byText('button', " + json(label).dump() + "));";
}

// Searches from the newest line. The close step in real_window sends this same script again, since
// a second click on the summary closes the line.
std::string open_line(const std::string& marker) {
  return "const line = lastLine(" + json(marker).dump() +
         "); return !!line && click(line.querySelector('.summary'));";
}

// Absent, hidden or not laid out bodies all give 0, which makes the expression false.
std::string line_body_shown(const std::string& marker) {
  return "(lastLine(" + json(marker).dump() + ")?.querySelector('.body')?.offsetHeight ?? 0) > 0";
}

}  // namespace pylonne::bench::page
