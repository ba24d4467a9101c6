// The maker's web service. A reserved name that never resolves, so nothing in
// development or tests can reach a real host by accident.
export const MAKER_SITE = "https://brenwick.example";

export const MAKER_HOST = new URL(MAKER_SITE).host;

export function homePage(lang) {
  return `${MAKER_SITE}${lang === "zh" ? "/zh-cn/" : "/en/"}`;
}

export const PRODUCT_PAGE = `${MAKER_SITE}/en/pylonne/`;
export const DEMO_PAGE = `${MAKER_SITE}/en/demo/`;
export const UPDATE_MANIFEST = `${MAKER_SITE}/pylonne/version.json`;
export const LEADS_ENDPOINT = `${MAKER_SITE}/api/leads`;
