// The page's three remembered choices, in one small record of local storage.
export const PREFS_KEY = "bwk_ocpp_wizard_v1";

const MODES = ["cp", "csms"];
const VERSIONS = ["1.6", "2.0.1"];
const LANGS = ["zh", "en"];

function storage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    // Some engines throw on access when storage is switched off.
    return null;
  }
}

export function readStoredText() {
  try {
    return storage()?.getItem(PREFS_KEY) ?? null;
  } catch {
    return null;
  }
}

// The first-run dialog opens only while nothing usable was ever stored.
export function needsWizard(text = readStoredText()) {
  return text === null || text === "";
}

// The members of a stored text that may be applied; each member counts on its
// own, and an unreadable record gives nothing.
export function parsePreferences(text) {
  if (text === null || text === undefined || text === "") return {};
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    return {};
  }
  if (value === null || typeof value !== "object" || Array.isArray(value)) return {};
  const out = {};
  if (MODES.includes(value.mode)) out.mode = value.mode;
  if (VERSIONS.includes(value.version)) out.version = value.version;
  if (LANGS.includes(value.lang)) out.lang = value.lang;
  return out;
}

export function preferencesText({ mode, version, lang }) {
  return JSON.stringify({ mode, version, lang });
}

// A refused write (storage off or full) only means the choice is not
// remembered; the page goes on.
export function storePreferences(record) {
  try {
    storage()?.setItem(PREFS_KEY, preferencesText(record));
    return true;
  } catch {
    return false;
  }
}
