import { openUrl } from "../native.js";
import { writeClipboard } from "./clipboard.js";

// Opens a page in the system's browser. When the desktop cannot, the link goes
// to the clipboard and a notice says where it is; this never fails its caller.
// `notify(key, url)` shows the notice of dictionary key `key`.
export async function openExternal(url, notify) {
  try {
    await openUrl(url);
    return;
  } catch {
    // fall through to the clipboard
  }
  const copied = await writeClipboard(url);
  notify(copied ? "siteFail" : "siteFailNoCopy", url);
}
