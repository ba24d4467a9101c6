// The page side of the save dialog and the text-file writer. Only the log
// export needs them, so this module is loaded on demand and stays out of the
// script that every start has to read.
import { invoke } from "../native.js";

// The picked path, or null when the user cancelled.
export function saveDialog({ defaultPath, filters }) {
  return invoke("shell:save_dialog", { defaultPath, filters });
}

// Only a path picked in the save dialog during this run can be written.
export function writeTextFile(path, contents) {
  return invoke("shell:write_text_file", { path, contents });
}
