import { dictionary } from "./dictionary.js";

// Only the first preferred language counts: a list that begins with en-US
// gives English even when Chinese follows.
export function detectLang(nav = globalThis.navigator) {
  let first = nav?.languages?.[0];
  if (!first) first = nav?.language;
  if (!first) first = "en";
  return String(first).toLowerCase().startsWith("zh") ? "zh" : "en";
}

export function otherLang(lang) {
  return lang === "zh" ? "en" : "zh";
}

// The document's language attribute for a page language.
export function documentLang(lang) {
  return lang === "zh" ? "zh-CN" : "en";
}

export function textsOf(lang) {
  return dictionary[lang] ?? dictionary.en;
}

// For the few texts that live in their region's code rather than the dictionary.
export function pick(lang, zh, en) {
  return lang === "zh" ? zh : en;
}
