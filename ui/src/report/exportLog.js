import { exportFileName, exportText } from "./submission.js";

// Writes the page's frame list where the user points the save dialog.
// `frames()` gives the list at the moment of writing, which may be newer than
// the one of the click; a cancelled dialog ends without a notice.
export async function exportLog(frames, notices) {
  try {
    const { saveDialog, writeTextFile } = await import("./fileFacility.js");
    const path = await saveDialog({
      defaultPath: exportFileName(),
      filters: [{ name: "JSON", extensions: ["json"] }],
    });
    if (!path) return;
    await writeTextFile(path, exportText(frames()));
    notices.sayIn("日志已导出", "Log exported");
  } catch {
    notices.sayIn("导出失败，请检查文件权限", "Export failed");
  }
}
