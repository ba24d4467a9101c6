#pragma once
// What the bench does to the page and what it waits for, by the selectors
// that any form of the log keeps: `.pyl-log` (the scroller), `.pyl-line` (a
// line), `.pyl-line .summary` (opens it), the `.pyl-filter` buttons, the
// `.pyl-search` input and the count chip `.pyl-filter.count`.
//
// An action is a script that does one thing and returns at once. A wait is
// a script that resolves once the page shows the expected state and has then
// drawn a frame (an animation frame, then a task after it).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "page_host.hpp"

namespace pylonne::bench::page {

// The bench's page-side helpers followed by `body`.
std::string script(const std::string& body);
// A wait: resolves with true once `condition` (an expression) holds and a
// frame has been drawn after it, or with null after `limit`.
std::string wait_for(const std::string& condition, std::chrono::milliseconds limit);

// From a first start: the page rendered, its first-run dialog closed with the
// defaults and the page in English. False when any step did not happen.
bool prepare(shell::WebviewWindow& w);
// A local CSMS session made in the form on `port` for `cp_id`; true once the
// pill reads LISTENING.
bool create_local_csms(shell::WebviewWindow& w, std::uint16_t port, const std::string& cp_id);

std::string pill(shell::WebviewWindow& w);
bool pill_reads(shell::WebviewWindow& w, const std::string& text, std::chrono::seconds limit);
// The number on the count chip.
std::optional<long> count(shell::WebviewWindow& w);

// How often the page's timer and animation-frame callbacks have run so far.
inline constexpr const char* kTimersFired = "return { ...window.__benchTimers };";

// Expressions for wait_for.
std::string count_is(long n);
inline constexpr const char* kAtEnd = "atEnd()";
inline constexpr const char* kLineInView = "lineInView()";

// Actions.
std::string click_filter(const std::string& label);
std::string filter_pressed(const std::string& label);
std::string search_for(const std::string& text);
inline constexpr const char* kScrollToTop = "scroller().scrollTop = 0; return true;";
inline constexpr const char* kScrollToEnd = "scroller().scrollTop = scroller().scrollHeight; return true;";
inline constexpr const char* kLineAtTop = "scroller().scrollTop === 0 && lineAt(4)";
inline constexpr const char* kLineAtEnd = "atEnd() && lineInView()";
std::string click_button(const std::string& label);

// The last line whose text holds `marker`: clicks its summary.
std::string open_line(const std::string& marker);
// ... its body is laid out.
std::string line_body_shown(const std::string& marker);

// The report dialog.
inline constexpr const char* kReportShown = "!!$('.modal-mask .modal .report-preview')";
inline constexpr const char* kOpenPreview = "click('.report-preview summary'); return true;";
inline constexpr const char* kPreviewShown = "previewHeight() > 0";
inline constexpr const char* kCloseDialog = "click('.modal .skip'); return true;";
inline constexpr const char* kNoDialog = "!$('.modal-mask')";

}  // namespace pylonne::bench::page
