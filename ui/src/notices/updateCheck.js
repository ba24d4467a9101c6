import { PRODUCT_PAGE, UPDATE_MANIFEST } from "../site.js";

// Asks the maker's manifest for the newest version. Every failure reads like
// "no newer version": the user cannot act on a broken manifest anyway.
// Gives the download page when a different version is offered, else null.
export async function findUpdate(currentVersion, fetchFn = globalThis.fetch) {
  let manifest;
  try {
    const response = await fetchFn(UPDATE_MANIFEST, { cache: "no-store" });
    if (!response.ok) return null;
    manifest = await response.json();
  } catch {
    return null;
  }
  const version = manifest?.version;
  // A plain comparison of texts: an older version on offer is news too.
  if (typeof version !== "string" || version === "" || version === currentVersion) return null;
  const url = manifest.url;
  return typeof url === "string" && url !== "" ? url : PRODUCT_PAGE;
}
