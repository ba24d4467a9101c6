#pragma once
// The page facilities: the save dialog, the text-file writer and the URL
// opener. The dialog and the opener can be swapped (tests use doubles); the
// defaults are the desktop's own.
#include <functional>
#include <optional>
#include <string>
#include <vector>

typedef struct _GtkWindow GtkWindow;

namespace pylonne::shell {

enum class Facility { dialog, opener, fs };

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct SaveDialogRequest {
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;
};

// Runs on the main thread; calls `done` exactly once, with the picked path or
// nothing when the user cancelled.
using SaveDialogFn = std::function<void(GtkWindow* parent, const SaveDialogRequest& request,
                                        std::function<void(std::optional<std::string>)> done)>;
// Runs on the main thread; the launcher's error text, or nothing.
using OpenUriFn = std::function<std::optional<std::string>(const std::string& uri)>;

struct FacilityHooks {
  SaveDialogFn save_dialog;
  OpenUriFn open_uri;
};

FacilityHooks default_facility_hooks();

// Replaces the file as a whole: readers see the old or the new contents, never
// a part. The error text, or nothing.
std::optional<std::string> write_text_file_atomic(const std::string& path,
                                                  const std::string& contents);

}  // namespace pylonne::shell
