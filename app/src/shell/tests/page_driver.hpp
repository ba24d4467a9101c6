#pragma once
// What a window test does to a real page from its driver thread: run a script
// in the web view, read the clipboard back from GTK, resize the window, save
// a picture of the page. Each call hands its GTK and WebKit work to the main
// thread and waits a bounded time for the answer.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "ocpp/json.hpp"
#include "shell/webview_window.hpp"

namespace pylonne::shell::testing {

using namespace std::chrono_literals;

// Runs `body` as the body of an async function in the page's main world and
// gives its result (awaited) as JSON; undefined reads as null. A thrown error,
// a missing window or no answer within `limit` fails the test and gives nothing.
std::optional<ocpp::json> run_script(WebviewWindow& window, const std::string& body,
                                     std::chrono::milliseconds limit = 30s);

// Runs `body` until it gives a value other than null, false or an empty text,
// at most `limit`; the last value it gave.
ocpp::json wait_for_script(WebviewWindow& window, const std::string& body,
                           std::chrono::milliseconds limit = 20s);

// The text on the CLIPBOARD selection as GTK reads it; nothing when it holds none.
std::optional<std::string> clipboard_text();
// Puts `text` on the CLIPBOARD selection, so a later read shows who wrote last.
void set_clipboard_text(const std::string& text);

// Resizes the window's inner size and waits until the page has been laid out
// at that width.
bool resize_page(WebviewWindow& window, int width, int height);

// Saves what the web view shows as a PNG file.
bool save_snapshot(WebviewWindow& window, const std::filesystem::path& png);

// Runs `fn` on the main thread and waits for it, at most `limit`.
bool on_main(const std::function<void()>& fn, std::chrono::milliseconds limit = 10s);

// A TCP port on 127.0.0.1 that nothing listened on a moment ago.
int free_loopback_port();

}  // namespace pylonne::shell::testing
